# The ADC service zul_adc: the conversion chain, the MCP3424 channels, the service loop.
add_library(zul_mcp3424_conv STATIC ${CMAKE_CURRENT_LIST_DIR}/mcp3424_conv.cpp)
target_include_directories(zul_mcp3424_conv PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_library(zul_mcp3424 STATIC ${CMAKE_CURRENT_LIST_DIR}/mcp3424.cpp ${CMAKE_CURRENT_LIST_DIR}/zul_adc_service.cpp)
target_include_directories(zul_mcp3424 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_mcp3424 PUBLIC zul_mcp3424_conv zul_adc_parent zul_data zul_common tav_err tav_shm zul_env)

add_executable(zul_adc ${CMAKE_CURRENT_LIST_DIR}/zul_adc_main.cpp)
target_link_libraries(zul_adc PRIVATE zul_mcp3424)

zul_add_gtest(adc_conv_tests LABEL adc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_mcp3424_conv.cpp
  LIBS zul_mcp3424_conv)

zul_add_gtest(mcp3424_tests LABEL adc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_mcp3424.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/test_zul_adc_service.cpp
  LIBS zul_mcp3424)

# zul_adc as a process against the simulated converter (not in the board build).
if(NOT ZUL_BOARD_ONLY)
  zul_add_gtest(zul_adc_process_tests LABEL adc
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_zul_adc_process.cpp
    LIBS zul_mcp3424 zul_sim_adc_lib)
  target_compile_definitions(zul_adc_process_tests PRIVATE ZUL_ADC_BIN="$<TARGET_FILE:zul_adc>")
  add_dependencies(zul_adc_process_tests zul_adc)
endif()
