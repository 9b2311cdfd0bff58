# The service console: the interpreter, the command tables and their handlers.
add_library(zul_console STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../command_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_tables.cpp)
target_include_directories(zul_console PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_console PUBLIC zul_uart tav_err zul_states zul_ctrl_cfg zul_ctrl_gpio
  zul_module_control zul_adc_control zul_common zul_env nlohmann_json::nlohmann_json Boost::headers)

# The service engineer's way to set new access codes.
add_executable(zul_console_codes ${CMAKE_CURRENT_LIST_DIR}/zul_console_codes.cpp)
target_include_directories(zul_console_codes PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_console_codes PRIVATE tav_cfg zul_env nlohmann_json::nlohmann_json)

foreach(t console_parser console_handlers console_transcript)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/test_${t}.cpp)
    zul_add_gtest(${t}_tests LABEL console
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_${t}.cpp
      LIBS zul_ctrl_main zul_console zul_module_parent zul_adc_parent zul_testing)
  endif()
endforeach()
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" zul_console_emulator)
target_compile_definitions(console_handlers_tests PRIVATE
  ZUL_CONSOLE_CODES_TOOL="$<TARGET_FILE:zul_console_codes>"
  ZUL_SYSTEMCTL_STANDIN="${CMAKE_SOURCE_DIR}/sim/board/systemctl"
  ZUL_TOOL_EMULATOR="${zul_console_emulator}")
