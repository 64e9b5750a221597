#pragma once

#include <juce_core/juce_core.h>

// Where the program keeps what it saves for the player: the desktop app its state, settings and
// presets; the render tool finds the player's presets there too.
namespace AppFolders
{
inline constexpr const char* applicationFolderName = "Orvane Audio";
inline constexpr const char* presetFolderName = "Presets";

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute path, else
// ~/.config (the freedesktop base-directory rules; JUCE itself ignores the variable); on Windows
// the roaming application-data folder, %APPDATA%.
juce::File userConfig();

// The application's folder inside it, "Orvane Audio". Not created here.
juce::File application();

// The player's presets, "Presets" inside the application's folder. Not created here.
juce::File presets();
} // namespace AppFolders
