#pragma once

#include <juce_core/juce_core.h>

// Where the application keeps its two files, and how it replaces them.
namespace StandaloneFiles
{
inline constexpr const char* folderName = "Orvane Audio";
inline constexpr const char* stateFileName = "OrvaneDeepcut.state";
inline constexpr const char* applicationName = "Orvane Deepcut";
inline constexpr const char* settingsSuffix = ".settings";

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute path, else
// ~/.config (the freedesktop base-directory rules; JUCE itself ignores the variable).
juce::File getUserConfigFolder();

// The application's folder inside it, "Orvane Audio". Not created here.
juce::File getApplicationFolder();

// Replaces the file's content with the bytes given, or leaves the old file exactly as it was.
// The bytes go to a hidden temporary file beside the target, which is flushed to the disk and
// checked for its full size before it is renamed over the target in one step. A write in place
// would truncate the old file first, and on a full disk leave it empty or cut short.
// Returns false, and removes the temporary file, when any step fails.
bool replaceFileContentSafely (const juce::File& target, const void* data, size_t numBytes);

// The temporary file that replaceFileContentSafely writes before the rename.
juce::File getTemporarySibling (const juce::File& target);
} // namespace StandaloneFiles
