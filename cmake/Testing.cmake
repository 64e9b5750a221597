# GoogleTest from Debian's googletest/libgtest-dev; each suite is one executable whose
# tests CTest discovers, so a failure names the behaviour that broke.
enable_testing()
find_package (GTest REQUIRED)
include (GoogleTest)

# deepcut_add_test_suite (name SOURCES ... LIBRARIES ...)
function (deepcut_add_test_suite name)
    cmake_parse_arguments (ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest deepcut_test_support)
    deepcut_set_warnings (${name})
    gtest_discover_tests (${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "DEEPCUT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
