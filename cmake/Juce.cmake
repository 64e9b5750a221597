# JUCE 7.0.5 from Debian's juce-modules-source. The package's version file accepts only an
# exact match, so no version is asked for.
find_package (JUCE CONFIG REQUIRED)

# The modules compile once, into this static library; the app, tools, tests and benchmarks
# all link it. The modules are linked PRIVATE (linking them PUBLIC would compile every module
# again inside every executable), and the library re-exports their include directories and
# compile definitions, its own JUCE_* settings included, as its interface.
add_library (deepcut_juce STATIC)

target_link_libraries (deepcut_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp)

# Debian's JUCE uses the system's libpng and libjpeg instead of bundled copies; on Windows, the
# ones scripts/build-windows cross-builds.
if (WIN32)
    include (cmake/JuceWindows.cmake)
else()
    target_link_libraries (deepcut_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# Every JUCE_* setting of the project lives here and nowhere else.
target_compile_definitions (deepcut_juce
    PUBLIC
        # Debian strips the bundled FLAC and Vorbis sources; WAV needs neither.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # JACK next to ALSA; JUCE loads libjack at run time (PipeWire desktops serve it too).
        # Windows' device types are set in cmake/JuceWindows.cmake.
        $<$<NOT:$<BOOL:${WIN32}>>:JUCE_JACK=1>
        $<$<NOT:$<BOOL:${WIN32}>>:JUCE_ALSA=1>
        JUCE_JACK_CLIENT_NAME="${DEEPCUT_PRODUCT_NAME}"
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_APPLICATION_NAME_STRING="${DEEPCUT_PRODUCT_NAME}"
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

get_target_property (deepcut_juce_own_definitions deepcut_juce COMPILE_DEFINITIONS)

set_target_properties (deepcut_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Consumers see JUCE's headers as system headers, so our -Werror never fires inside them.
target_include_directories (deepcut_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:deepcut_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions (deepcut_juce INTERFACE
    $<TARGET_PROPERTY:deepcut_juce,COMPILE_DEFINITIONS>)
