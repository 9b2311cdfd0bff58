# GPIO lines over libgpiod, or over the simulated chips when ZUL_GPIO_SIM is set.
add_library(zul_gpio STATIC gpio_control.cpp gpio_sim.cpp)
target_include_directories(zul_gpio PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zul_gpio PUBLIC PkgConfig::GPIOD tav_err zul_env)

zul_add_gtest(gpio_tests LABEL shared
  SOURCES tests/test_gpio_lines.cpp tests/test_gpio_sim.cpp tests/test_gpio_tool.cpp
  LIBS zul_gpio)
# The tool test runs the built tool (through the emulator in a cross build).
add_dependencies(gpio_tests zul_gpio_sim)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" zul_gpio_emulator)
target_compile_definitions(gpio_tests PRIVATE
  ZUL_GPIO_SIM_TOOL="$<TARGET_FILE:zul_gpio_sim>"
  ZUL_TOOL_EMULATOR="${zul_gpio_emulator}")
