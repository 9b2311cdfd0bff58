# zul_add_gtest(<target> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One GoogleTest binary; every test case runs in its own process through ctest,
# so singletons and process-wide tables start fresh in each.
function(zul_add_gtest target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zul_testing GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()

# zul_add_qtest(<target> LABEL <label> SOURCES <files...> LIBS <libs...>)
# One QtTest binary, run offscreen with a fixed time zone and locale (the caller
# has found Qt6 with its Test component).
function(zul_add_qtest target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Test zul_qt_testing)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ZUL_QT_TEST_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=C.UTF-8")
endfunction()
