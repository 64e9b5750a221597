#pragma once

#include "resources/Product.h"

#include <juce_core/juce_core.h>

// What the application calls its two files, in AppFolders::application(). They are read through
// SmallFile and replaced through AtomicFileWriter.
namespace StandaloneFiles
{
inline constexpr const char* stateFileName = "OrvaneDeepcut.state";
inline constexpr const char* applicationName = Product::name;
inline constexpr const char* settingsSuffix = ".settings";
// An unreadable file is kept under its own name with this added, beside the new one.
inline constexpr const char* unusableSuffix = ".unusable";

// Where an unusable `file` is kept: "NAME.unusable" beside it.
juce::File unusableCopyOf (const juce::File& file);

} // namespace StandaloneFiles
