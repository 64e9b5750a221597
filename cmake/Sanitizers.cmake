# DEEPCUT_SANITIZE builds everything, JUCE included, with the sanitizers it names:
# "address,undefined" or "thread" (they cannot be combined). Off in the everyday build;
# scripts/sanitize builds each in a folder of its own and runs the suites.
set (DEEPCUT_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread; empty for none")

if (DEEPCUT_SANITIZE)
    # Frame pointers for whole stacks in the reports; an undefined-behaviour report stops the
    # program like the others do, so no report goes unnoticed.
    add_compile_options (-fsanitize=${DEEPCUT_SANITIZE} -fno-omit-frame-pointer)

    if (DEEPCUT_SANITIZE MATCHES "undefined")
        add_compile_options (-fno-sanitize-recover=undefined)
    endif()

    add_link_options (-fsanitize=${DEEPCUT_SANITIZE})
endif()

# DEEPCUT_BUILD_FUZZERS adds libFuzzer's coverage instrumentation to everything, JUCE included,
# so an input that reaches a new branch anywhere below a reader is kept and mutated further.
# Only the fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt); scripts/fuzz pairs this with
# DEEPCUT_SANITIZE=address,undefined, so an input that reads out of bounds stops at once.
if (DEEPCUT_BUILD_FUZZERS)
    if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message (FATAL_ERROR "DEEPCUT_BUILD_FUZZERS needs clang (libFuzzer); configure with CXX=clang++-14 CC=clang-14")
    endif()

    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
