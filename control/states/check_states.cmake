# The leak check, drying, vessel test and SF6 zero calibration.
target_sources(zul_states PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/leak_check.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dry_system.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vessel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zero_sf6.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zero_sf6_history.cpp)
target_link_libraries(zul_states PUBLIC tav_cfg nlohmann_json::nlohmann_json)
# The UI handler's link to the SF6 zero travels with the sample run's.
target_sources(zul_run_samples_ui_link PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/zero_sf6_ui_link.cpp)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_leak_check.cpp)
  zul_add_gtest(check_states_tests LABEL ctrl
    SOURCES tests/test_leak_check.cpp tests/test_dry_system.cpp
      tests/test_vessel_test.cpp tests/test_zero_sf6.cpp
    LIBS zul_ui_handler zul_run_samples_ui_link zul_states zul_module_parent zul_adc_parent zul_testing)
endif()
