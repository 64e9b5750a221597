#pragma once

#include <juce_core/juce_core.h>

// A small file read whole, or why it was not: how the state, the settings, the presets and the
// render tool's --state are read, with one policy for all of them.
struct SmallFile
{
    enum class Status
    {
        read, // `data` holds the whole file (possibly empty)
        missing, // nothing at the path
        notARegularFile, // a folder, or a device, pipe or socket where they are not accepted: never read
        tooLarge, // larger than the limit: never read past it
        unreadable // exists but could not be opened or read
    };

    // What a file may be. The program's own files must be regular files: a pipe or a device in
    // their place would hold up or flood the start. A file a player names to a tool may also be a
    // pipe or a device (a shell's process substitution hands over a pipe); it is read up to the
    // limit and no further.
    enum class Accepts
    {
        regularFilesOnly,
        streamsToo
    };

    Status status = Status::missing;
    juce::MemoryBlock data;
    juce::String problem; // when not read, why, in words for a message ("it is a folder")

    // Reads `file` whole if it holds at most `maximumBytes`. A regular file's size is checked before
    // anything is read and again while reading, so that neither a file that grows while it is read
    // nor a stream that never ends can fill the program's memory; without streams, only a regular
    // file is ever opened, and opening never waits. Symbolic links are followed. Any thread but
    // the audio thread.
    static SmallFile read (const juce::File& file, size_t maximumBytes, Accepts accepts = Accepts::regularFilesOnly);
};
