#pragma once

#include <juce_core/juce_core.h>

// Where the application keeps its two files, and how it reads them. They are replaced through
// AtomicFileWriter.
namespace StandaloneFiles
{
inline constexpr const char* folderName = "Orvane Audio";
inline constexpr const char* stateFileName = "OrvaneDeepcut.state";
inline constexpr const char* applicationName = "Orvane Deepcut";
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

//==============================================================================
// A small file read whole, or why it was not.
struct SmallFile
{
    enum class Status
    {
        read, // `data` holds the whole file (possibly empty)
        missing, // nothing at the path
        notARegularFile, // a folder, a device, a pipe or a socket: never opened
        tooLarge, // larger than the limit: never read
        unreadable // exists but could not be opened or read
    };

    Status status = Status::missing;
    juce::MemoryBlock data;
};

// Reads `file` whole if it is a regular file of at most `maximumBytes`. The size is checked before
// anything is read and again while reading, and only a regular file is ever opened, so a device
// (/dev/zero), a pipe or a file that grows while it is read can neither block the program nor
// fill its memory. Symbolic links are followed. Any thread but the audio thread.
SmallFile readSmallFile (const juce::File& file, size_t maximumBytes);

} // namespace StandaloneFiles
