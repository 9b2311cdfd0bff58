# The controller's named GPIO lines.
add_library(zul_ctrl_gpio STATIC ${CMAKE_CURRENT_SOURCE_DIR}/ctrl_gpio.cpp)
target_include_directories(zul_ctrl_gpio PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zul_ctrl_gpio PUBLIC zul_gpio tav_err)

zul_add_gtest(ctrl_gpio_tests LABEL ctrl
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_ctrl_gpio.cpp
  LIBS zul_ctrl_gpio)
