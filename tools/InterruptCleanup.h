#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A render stopped with Ctrl-C (SIGINT), by `kill` (SIGTERM), by its terminal closing (SIGHUP) or
// by the reader of its messages going away (SIGPIPE) removes the temporary files of the outputs
// it was writing, whose targets stay as they were, and then ends as the signal would have. On
// Windows the same holds for Ctrl+C, Ctrl+Break and the console closing.
//
// InterruptCleanup.cpp keeps the files to remove; InterruptCleanupPosix.cpp and
// InterruptCleanupWindows.cpp hear the interruptions.
namespace InterruptCleanup
{
// Installs the handlers, and on Linux ignores SIGXFSZ so that a file size limit fails a write as
// a full disk does. Call once, on the main thread, before any thread is started.
void install();

// Runs on the calling thread with those signals held back, so that they are handled on
// another thread (the main one); the threads that render start inside one of these.
class ScopedSignalsHeld final
{
public:
    ScopedSignalsHeld();
    ~ScopedSignalsHeld();

private:
    struct Previous; // what was held back before, in the platform's terms
    std::unique_ptr<Previous> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedSignalsHeld)
};

// Registers a file for removal if a signal arrives while this object lives. Registered before the
// file is created, so there is no moment when it exists unregistered.
class ScopedRemoval final
{
public:
    explicit ScopedRemoval (const juce::File& file);
    ~ScopedRemoval();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (ScopedRemoval)
};

// For the platform's handler: removes every registered file with `removeFile` (which takes the
// path in UTF-8), taking no lock and allocating nothing, as a signal handler must.
void removeRegisteredFiles (void (*removeFile) (const char* path));
} // namespace InterruptCleanup
