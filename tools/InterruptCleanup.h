#pragma once

#include <juce_core/juce_core.h>

#include <signal.h>

// A render stopped with Ctrl-C (SIGINT), by `kill` (SIGTERM), by its terminal closing (SIGHUP) or
// by the reader of its messages going away (SIGPIPE) removes the temporary files of the outputs
// it was writing, whose targets stay as they were, and then ends as the signal would have.
namespace InterruptCleanup
{
// Installs the handlers, and ignores SIGXFSZ so that a file size limit fails a write as a full
// disk does. Call once, on the main thread, before any thread is started.
void install();

// Runs on the calling thread with those signals held back, so that they are handled on
// another thread (the main one); the threads that render start inside one of these.
class ScopedSignalsHeld final
{
public:
    ScopedSignalsHeld();
    ~ScopedSignalsHeld();

private:
    sigset_t previous;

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
} // namespace InterruptCleanup
