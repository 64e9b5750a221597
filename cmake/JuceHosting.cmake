# Included once by each folder that hosts plugins (tests/plugin, tests/windows).
include_guard (GLOBAL)

# JUCE's plugin hosting, for the tests' host only: the modules as deepcut_juce compiled them, but
# for juce_audio_processors, compiled again here with VST3 and LV2 hosting on (the VST3 SDK and
# lilv come with it). The product's deepcut_juce stays as it is, and this costs one module's
# compilation, not all of JUCE's. Consumers link this library instead of deepcut_juce, never
# both: the two hold different builds of one module. (Object files end in .o, or .obj in a
# Windows build.)
get_target_property (deepcut_juce_modules juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set (deepcut_processors_module ${deepcut_juce_modules}/juce_audio_processors)

add_library (deepcut_juce_hosting STATIC
    ${deepcut_processors_module}/juce_audio_processors.cpp
    ${deepcut_processors_module}/juce_audio_processors_ara.cpp
    ${deepcut_processors_module}/juce_audio_processors_lv2_libs.cpp
    $<FILTER:$<TARGET_OBJECTS:deepcut_juce>,EXCLUDE,/juce_audio_processors/[^/]*\\.ob?j?$>)

get_target_property (deepcut_juce_links deepcut_juce INTERFACE_LINK_LIBRARIES)
target_link_libraries (deepcut_juce_hosting PUBLIC ${deepcut_juce_links})
target_include_directories (deepcut_juce_hosting SYSTEM PUBLIC
    $<TARGET_PROPERTY:deepcut_juce,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions (deepcut_juce_hosting PUBLIC
    $<TARGET_PROPERTY:deepcut_juce,INTERFACE_COMPILE_DEFINITIONS>
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

