#pragma once

#include <juce_core/juce_core.h>

// A small file read whole, or why it was not: how the state, the settings and the presets are
// read, with one policy for all of them.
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

    // Reads `file` whole if it is a regular file of at most `maximumBytes`. The size is checked before
    // anything is read and again while reading, and only a regular file is ever opened, so a device
    // (/dev/zero), a pipe or a file that grows while it is read can neither block the program nor
    // fill its memory. Symbolic links are followed. Any thread but the audio thread.
    static SmallFile read (const juce::File& file, size_t maximumBytes);
};
