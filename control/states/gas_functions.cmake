# The functions that move gas: hose evacuation, bag evacuation, pump-back.
target_sources(zul_states PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/evac_hose.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/evac_bag.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pump_back.cpp)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_gas_functions.cpp)
  zul_add_gtest(gas_function_tests LABEL ctrl
    SOURCES tests/test_gas_functions.cpp
    LIBS zul_ui_handler zul_states zul_module_parent zul_adc_parent zul_testing)
endif()
