# The shared-memory parent of the ADC channels (server side in zul_adc, client side in zul_ctrl).
add_library(zul_adc_parent STATIC ${CMAKE_CURRENT_LIST_DIR}/zul_adc_parent.cpp)
target_include_directories(zul_adc_parent PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_adc_parent PUBLIC zul_common zul_data tav_cfg tav_shm tav_err)

zul_add_gtest(adc_parent_tests LABEL shared
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_adc_parent.cpp
  LIBS zul_adc_parent)
