# JUCE on Windows, cross-built with MinGW-w64 (scripts/build-windows): Windows' own device types,
# ASIO when Steinberg's SDK is given, the image libraries built from Debian's sources, and the C
# and C++ runtimes linked in, so the programs import only Windows' own DLLs.

# Windows Audio (WASAPI: shared, exclusive and low latency) and DirectSound are Windows' own.
target_compile_definitions (deepcut_juce PUBLIC JUCE_WASAPI=1 JUCE_DIRECTSOUND=1)

# ASIO, which players with an audio interface expect, needs Steinberg's ASIO SDK: not in Debian,
# and never downloaded by this build. Given its folder, the ASIO device type is built in and the
# app prefers it at start.
set (DEEPCUT_ASIO_SDK "" CACHE PATH "Folder of Steinberg's ASIO SDK (enables ASIO on Windows)")

if (DEEPCUT_ASIO_SDK)
    if (NOT EXISTS "${DEEPCUT_ASIO_SDK}/common/iasiodrv.h")
        message (FATAL_ERROR "DEEPCUT_ASIO_SDK=${DEEPCUT_ASIO_SDK} holds no common/iasiodrv.h: not an ASIO SDK")
    endif()

    target_compile_definitions (deepcut_juce PUBLIC JUCE_ASIO=1)
    target_include_directories (deepcut_juce PRIVATE "${DEEPCUT_ASIO_SDK}/common")
    message (NOTICE "ASIO is on, from ${DEEPCUT_ASIO_SDK}")
else()
    target_compile_definitions (deepcut_juce PUBLIC JUCE_ASIO=0)
    message (NOTICE "ASIO is off: pass DEEPCUT_ASIO_SDK=<folder of Steinberg's ASIO SDK> to build it in")
endif()

set (DEEPCUT_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libpng and libjpeg (scripts/windows-deps)")

if (NOT EXISTS "${DEEPCUT_WINDOWS_DEPS}/lib/libpng16.a" OR NOT EXISTS "${DEEPCUT_WINDOWS_DEPS}/lib/libjpeg.a")
    message (FATAL_ERROR "No libpng and libjpeg for Windows under DEEPCUT_WINDOWS_DEPS='${DEEPCUT_WINDOWS_DEPS}': build with scripts/build-windows")
endif()

# windows/include holds a jpeglib.h in front of the real one (see there). The shim comes first.
target_include_directories (deepcut_juce PRIVATE
    ${PROJECT_SOURCE_DIR}/windows/include
    ${DEEPCUT_WINDOWS_DEPS}/include)
target_link_libraries (deepcut_juce PUBLIC
    ${DEEPCUT_WINDOWS_DEPS}/lib/libpng16.a
    ${DEEPCUT_WINDOWS_DEPS}/lib/libjpeg.a
    z)

# GCC's runtimes and winpthread linked in: nothing to ship beside the programs.
# Release programs are stripped of their symbols, a third of their size.
add_link_options (-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
