#pragma once

#include "files/NativeFile.h"

#include <juce_core/juce_core.h>

#include <memory>

// Replaces a file whole or not at all. Everything is written to a hidden temporary file beside
// the target (".NAME.saving"), which commit() flushes to the disk, checks for its full size and
// renames over the target in one step: a reader sees the old file or the new one, never a part.
// A write in place would truncate the old file first, and on a full disk leave it empty or cut
// short. A writer destroyed without a successful commit removes its temporary file.
//
// The one way the program, its tools and its tests replace a file. Message thread or a tool's
// own thread; never the audio thread.
class AtomicFileWriter final
{
public:
    explicit AtomicFileWriter (const juce::File& target);
    ~AtomicFileWriter();

    // Whether the temporary file could be created. Something other than a regular file at the
    // temporary name (a folder, a device, a pipe) is left as it is, and the writer fails.
    bool openedOk() const noexcept;

    // Where the content goes; seekable, so a WAV writer can finish its header. Valid until
    // commit() or destruction. Writes after a failure keep failing.
    juce::OutputStream& getStream() noexcept;

    // Hands the stream to a writer that insists on owning it (a WAV writer); the writer must be
    // destroyed before commit().
    std::unique_ptr<juce::OutputStream> releaseStream() noexcept;

    // Flushes, syncs, checks and renames over the target. False, with the target untouched and
    // the temporary file removed, when any step failed. A target that exists and is not a
    // regular file (a folder, a device, a pipe) is never replaced.
    bool commit();

    // The first half of commit(): flushes, syncs and checks the temporary file, which stays until
    // commit() renames it or the writer is destroyed. A program that replaces several files at
    // once finishes every one of them before it commits any, so that a failure (a full disk)
    // leaves all the old files in place. False, with the temporary file removed, on failure.
    bool finish();

    // What went wrong, in words for a message ("No space left on device", "the temporary file
    // ... is a folder"), after a write, openedOk(), finish() or commit() has failed; empty before.
    juce::String failureReason() const;

    // The whole job for content that is already in memory.
    static bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

    // The temporary file written before the rename.
    static juce::File temporaryFileFor (const juce::File& target);

private:
    class TemporaryFileStream;

    // Notes the first failure; every later write fails too.
    void fail (const juce::String& reason);

    juce::File target, temporary;
    NativeFile::Handle file;
    bool failed = false;
    juce::String failureText; // what went wrong first, in words
    bool finishedOk = false;
    juce::int64 extent = 0; // the furthest byte written
    std::unique_ptr<juce::OutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};
