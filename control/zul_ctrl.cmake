# zul_ctrl: the service console, the start-up and control loop, and the program.
include(${CMAKE_CURRENT_LIST_DIR}/console/console.cmake)

add_library(zul_ctrl_main STATIC ${CMAKE_CURRENT_LIST_DIR}/ctrl_main.cpp)
target_include_directories(zul_ctrl_main PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_ctrl_main PUBLIC zul_ui_handler zul_run_samples_ui_link zul_console zul_states zul_ctrl_gpio zul_module_control
  zul_adc_control zul_ctrl_cfg zul_uart zul_common tav_err tav_shm zul_env Boost::headers)

add_executable(zul_ctrl ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zul_ctrl PRIVATE zul_ctrl_main)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/test_ctrl_main.cpp)
  zul_add_gtest(ctrl_main_tests LABEL ctrl
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_ctrl_main.cpp
    LIBS zul_ctrl_main zul_module_parent zul_adc_parent)
endif()
