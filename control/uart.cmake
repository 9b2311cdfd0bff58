# The time-limited serial port shared by the controller's consoles and the module line.
add_library(zul_uart STATIC ${CMAKE_CURRENT_LIST_DIR}/uart.cpp)
target_include_directories(zul_uart PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_uart PUBLIC tav_err Boost::headers Threads::Threads)

zul_add_gtest(uart_tests LABEL shared
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_uart.cpp
  LIBS zul_uart)
