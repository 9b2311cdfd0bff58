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
