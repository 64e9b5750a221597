# The one switch between the platforms' own code: a subsystem with calls of the operating system
# keeps them in <Name>Posix.cpp and <Name>Windows.cpp, and its CMakeLists.txt compiles
# <Name>${DEEPCUT_PLATFORM}.cpp.
if (WIN32)
    set (DEEPCUT_PLATFORM Windows)

    # The programs' icon and version, in a resource script that windres compiles into the app.
    # JUCE's juceaide (the host's) makes the .ico from the product's PNG.
    get_target_property (deepcut_juceaide juce::juceaide IMPORTED_LOCATION)
    set (DEEPCUT_WINDOWS_ICON ${CMAKE_BINARY_DIR}/generated/windows/OrvaneDeepcut.ico)
    file (MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/windows)
    execute_process (COMMAND ${deepcut_juceaide} winicon ${DEEPCUT_WINDOWS_ICON} ${PROJECT_SOURCE_DIR}/resources/orvane-deepcut.png
                     RESULT_VARIABLE icon_result)

    if (NOT icon_result EQUAL 0)
        message (FATAL_ERROR "juceaide could not make the Windows icon")
    endif()

    set (DEEPCUT_WINDOWS_RESOURCE_SCRIPT ${CMAKE_BINARY_DIR}/generated/windows/OrvaneDeepcut.rc)
    configure_file (${PROJECT_SOURCE_DIR}/windows/OrvaneDeepcut.rc.in ${DEEPCUT_WINDOWS_RESOURCE_SCRIPT} @ONLY)
else()
    set (DEEPCUT_PLATFORM Posix)
endif()
