# Run by `cmake --install <build> --component plugins`, with DEEPCUT_BUNDLES set to the VST3 and
# the LV2 bundle: copies them where hosts look for the user installing them, ~/.vst3 and ~/.lv2
# (under DESTDIR, if set, as every install rule is).
if ("$ENV{HOME}" STREQUAL "")
    message (FATAL_ERROR "HOME is not set: there is no user folder to install the plugins in")
endif()

list (GET DEEPCUT_BUNDLES 0 vst3Bundle)
list (GET DEEPCUT_BUNDLES 1 lv2Bundle)

file (INSTALL "${vst3Bundle}" DESTINATION "$ENV{HOME}/.vst3" USE_SOURCE_PERMISSIONS)
file (INSTALL "${lv2Bundle}" DESTINATION "$ENV{HOME}/.lv2" USE_SOURCE_PERMISSIONS)
