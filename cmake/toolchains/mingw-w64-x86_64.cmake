# Cross-building for 64-bit Windows from Debian with MinGW-w64 (the POSIX-threads variant, which
# std::thread and std::mutex need). The target's libraries (zlib, and the libpng and libjpeg that
# scripts/build-windows builds) are found under the MinGW root only; programs, such as JUCE's
# juceaide, run on the host.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (mingw_prefix x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set (CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set (CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
