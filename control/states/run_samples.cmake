# The sample run, its results tracker and its test log: part of the state machine.
target_sources(zul_states PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/sample_results.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_log.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/run_samples.cpp)
target_link_libraries(zul_states PUBLIC zul_common tav_cfg nlohmann_json::nlohmann_json)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_test_log.cpp)
  zul_add_gtest(test_log_tests LABEL ctrl
    SOURCES tests/test_test_log.cpp
    LIBS zul_states zul_testing)
  target_compile_definitions(test_log_tests PRIVATE
    TEST_LOG_GOLDEN="${CMAKE_CURRENT_SOURCE_DIR}/tests/test_test_log_golden.json")
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_sample_results.cpp)
  zul_add_gtest(sample_results_tests LABEL ctrl
    SOURCES tests/test_sample_results.cpp
    LIBS zul_states zul_module_parent zul_adc_parent zul_testing)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_run_samples.cpp)
  zul_add_gtest(run_samples_tests LABEL ctrl
    SOURCES tests/test_run_samples.cpp
    LIBS zul_ui_handler zul_run_samples_ui_link zul_states zul_module_parent zul_adc_parent zul_testing)
endif()

# The UI command handler's link to the sample run (zul_ctrl installs it at start-up).
add_library(zul_run_samples_ui_link STATIC ${CMAKE_CURRENT_SOURCE_DIR}/run_samples_ui_link.cpp)
target_include_directories(zul_run_samples_ui_link PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zul_run_samples_ui_link PUBLIC zul_states zul_ui_run_link)
