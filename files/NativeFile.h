#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

// The few calls of the operating system that the file layer (AtomicFileWriter, SmallFile) makes,
// behind one small interface. NativeFilePosix.cpp implements it for Linux and NativeFileWindows.cpp
// for Windows; nothing above this changes.
//
// Failures are told in words by lastError(), read straight after the call that failed, on the
// same thread.
namespace NativeFile
{
enum class Kind
{
    missing, // nothing at the path, or a folder on the way is missing
    regularFile,
    folder,
    other, // a device, a pipe, a socket, or (not followed) a link
    unknown // it could not be looked at: see lastError()
};

// What is at `file`: through symbolic links, or the link itself when `followLinks` is false.
Kind kindOf (const juce::File& file, bool followLinks);

// An open file, closed when the handle is destroyed. Move-only.
class Handle final
{
public:
    Handle() noexcept = default;
    ~Handle() { close(); }

    Handle (Handle&& other) noexcept
        : native (std::exchange (other.native, -1)) {}

    Handle& operator= (Handle&& other) noexcept
    {
        if (this != &other)
        {
            close();
            native = std::exchange (other.native, -1);
        }

        return *this;
    }

    // Opens `file` to read. Without waiting, opening a pipe does not wait for a writer and reading
    // it does not wait for data: for the program's own files, which a pipe must never hold up.
    // A tool reading a pipe the user named waits.
    enum class Waiting
    {
        never,
        forData
    };
    static Handle openToRead (const juce::File& file, Waiting waiting);

    // Creates `file`, or truncates the regular file there, to write. Never follows a link at the
    // path and never waits for a pipe's reader.
    static Handle createToWrite (const juce::File& file);

    bool isOpen() const noexcept;

    // What the open file is, and its size in bytes (-1 when it cannot be told).
    Kind kind() const;
    juce::int64 size() const;

    // Reads up to `numBytes`: how many were read, 0 at the end, -1 on a failure.
    juce::int64 read (void* destination, size_t numBytes);

    // Reads up to `numBytes` from `position` on, with read()'s answers. Where read() goes on from
    // afterwards is not defined: use one way of reading per handle.
    juce::int64 readAt (juce::int64 position, void* destination, size_t numBytes);

    // Which file this is, on which disk: two names of one file (a hard link) give the same.
    struct Identity
    {
        juce::uint64 volume = 0, file = 0;

        bool operator== (const Identity& other) const noexcept { return volume == other.volume && file == other.file; }
        bool operator!= (const Identity& other) const noexcept { return ! operator== (other); }
    };

    // False when it cannot be told.
    bool identify (Identity& identity) const;

    // Writes all of `numBytes` (a full disk fails here) and moves the position.
    bool write (const void* data, size_t numBytes);
    bool seek (juce::int64 position);

    // Flushes what was written down to the disk.
    bool syncToDisk();

    // Closes the file; false when closing reported a failure (a write the system had deferred).
    bool close();

private:
    // A POSIX file descriptor or a Windows HANDLE, as an integer; -1 when closed, which is also
    // Windows' INVALID_HANDLE_VALUE.
    using Native = std::intptr_t;

    explicit Handle (Native nativeFile) noexcept
        : native (nativeFile) {}

    Native native = -1;

    JUCE_DECLARE_NON_COPYABLE (Handle)
};

// A file found in a folder, with what the folder's listing tells of it.
struct FoundFile
{
    juce::File file;
    juce::int64 modifiedMs = 0; // 0 when it could not be looked at
    juce::int64 size = 0;
};

// The entries of `folder` whose names end in `suffix` (ASCII, compared without case), folders
// left out, through links; in no particular order. A name that is not well-formed UTF-8 is left
// out too: no file of this program's makes one, JUCE's file classes could not name it, and JUCE's
// own listing converts such a name past the end of its buffer.
std::vector<FoundFile> filesIn (const juce::File& folder, const char* suffix);

// Renames `from` over `to` in one step: a reader sees the old `to` or the new one, never neither.
bool replace (const juce::File& from, const juce::File& to);

// Removes a file (not a folder).
bool remove (const juce::File& file);

// Which file is at `file`'s path, through links; false when nothing is or it cannot be told.
bool identify (const juce::File& file, Handle::Identity& identity);

// Makes the entries of `folder` (a rename into it) durable; best effort.
void syncFolder (const juce::File& folder);

// Words for the last failure on this thread ("No space left on device").
juce::String lastError();
} // namespace NativeFile
