# GoogleTest from Debian's googletest/libgtest-dev; each suite is one executable whose
# tests CTest discovers, so a failure names the behaviour that broke.
enable_testing()
find_package (GTest REQUIRED)
include (GoogleTest)

set (DEEPCUT_TEST_NO_DISPLAY ":4095")

# deepcut_add_test_suite (name SOURCES ... LIBRARIES ...)
function (deepcut_add_test_suite name)
    cmake_parse_arguments (ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest deepcut_test_support)
    deepcut_set_warnings (${name})
    # The suites draw into images and never need a display. A display that does not exist keeps
    # JUCE from connecting to :0, which may be a desktop's, or an end-to-end test's own Xvfb that
    # goes away under a suite running beside it.
    gtest_discover_tests (${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "DISPLAY=${DEEPCUT_TEST_NO_DISPLAY}")
endfunction()
