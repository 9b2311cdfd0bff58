# zul_mod: the module manager on the multiplexed module line.
set(ZUL_MOD_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(zul_modules STATIC
  ${ZUL_MOD_DIR}/mux_control.cpp
  ${ZUL_MOD_DIR}/zul_modules.cpp
  ${ZUL_MOD_DIR}/zul_mod_service.cpp)
target_include_directories(zul_modules PUBLIC ${ZUL_MOD_DIR})
target_link_libraries(zul_modules PUBLIC zul_module_parent zul_uart zul_gpio zul_common tav_err zul_env)

add_executable(zul_mod ${ZUL_MOD_DIR}/zul_mod_main.cpp)
target_link_libraries(zul_mod PRIVATE zul_modules)

zul_add_gtest(zul_mod_tests LABEL mod
  SOURCES ${ZUL_MOD_DIR}/tests/test_mux.cpp ${ZUL_MOD_DIR}/tests/test_zul_modules.cpp
          ${ZUL_MOD_DIR}/tests/test_zul_mod_service.cpp
  LIBS zul_modules)
target_include_directories(zul_mod_tests PRIVATE ${ZUL_MOD_DIR}/tests ${ZUL_MOD_DIR}/../tests)

# Against the simulated modules (not part of the board build).
if(NOT ZUL_BOARD_ONLY)
  zul_add_gtest(zul_mod_sim_tests LABEL mod
    SOURCES ${ZUL_MOD_DIR}/tests/test_zul_mod_sim.cpp
    LIBS zul_modules zul_sim_modules)
  add_dependencies(zul_mod_sim_tests zul_mod)
  target_compile_definitions(zul_mod_sim_tests PRIVATE ZUL_MOD_BINARY="$<TARGET_FILE:zul_mod>")
endif()
