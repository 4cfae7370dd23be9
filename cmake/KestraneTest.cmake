# kestrane_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS unit|x11|net ...] [TIMING filter]
#               [PROPERTIES ctest properties...])
# A GoogleTest program registered with ctest. Tests labelled "unit" run again
# under AddressSanitizer, those labelled "threads" (whose code runs threads of its
# own, or the ticker as a program) under ThreadSanitizer; every test runs with a
# private X server available, and every test process with a temporary HOME and XDG
# directories of its own.
# ctest -L takes a regular expression, so -L unit selects every label with "unit" in it.
# TIMING names (as a --gtest_filter) the tests whose result depends on getting the
# CPU in time: they take the label "timing" besides and run alone, never beside
# other tests.
include(GoogleTest)
find_package(GTest REQUIRED)
function(kestrane_test name)
  cmake_parse_arguments(T "" "TIMING" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KESTRANE_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KESTRANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                        CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/private-home)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Discovered tests take one label only (a list loses its separators on the way),
  # so the labels are joined: "unit-net" is still selected by "ctest -L unit".
  string(JOIN "-" labels ${T_LABELS})
  if(T_TIMING)
    gtest_discover_tests(${name} TEST_FILTER "-${T_TIMING}" PROPERTIES LABELS "${labels}" ${T_PROPERTIES}
                         DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
    gtest_discover_tests(${name} TEST_FILTER "${T_TIMING}" PROPERTIES LABELS "${labels}-timing" RUN_SERIAL TRUE
                         ${T_PROPERTIES} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${T_PROPERTIES} DISCOVERY_TIMEOUT 60
                         DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
