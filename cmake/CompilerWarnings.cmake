# deepcut_set_warnings (target): strict warnings, as errors, for the project's own sources.
# JUCE's headers come in as system includes (cmake/Juce.cmake), so they never trip these.
function (deepcut_set_warnings target)
    target_compile_options (${target} PRIVATE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
        -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
        -Werror)

    # GCC 12 sees a variable in <regex> as maybe uninitialised once AddressSanitizer instruments
    # it, which it is not; in those builds it stays a warning.
    if (DEEPCUT_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options (${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
endfunction()
