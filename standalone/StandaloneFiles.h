#pragma once

#include "resources/Product.h"

#include <juce_core/juce_core.h>

// Where the application keeps its two files. They are read through SmallFile and replaced through
// AtomicFileWriter.
namespace StandaloneFiles
{
inline constexpr const char* folderName = "Orvane Audio";
inline constexpr const char* stateFileName = "OrvaneDeepcut.state";
inline constexpr const char* applicationName = Product::name;
inline constexpr const char* settingsSuffix = ".settings";
// An unreadable file is kept under its own name with this added, beside the new one.
inline constexpr const char* unusableSuffix = ".unusable";

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute path, else
// ~/.config (the freedesktop base-directory rules; JUCE itself ignores the variable).
juce::File getUserConfigFolder();

// The application's folder inside it, "Orvane Audio". Not created here.
juce::File getApplicationFolder();

// Where an unusable `file` is kept: "NAME.unusable" beside it.
juce::File unusableCopyOf (const juce::File& file);

} // namespace StandaloneFiles
