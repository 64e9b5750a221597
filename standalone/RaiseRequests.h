#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Lets a second start of the program bring the running window to the front. On Linux JUCE's
// single-instance check stops the second process but tells the first nothing, so the running
// copy listens on a named pipe of its own user's, and the second writes one byte into it.
//
// The pipe is opened for reading and writing by its listener, so it never sees an end of file,
// and without blocking by the sender, who finds no pipe, or nobody listening, at once. A second
// process never waits and never writes into anything but a pipe.
class RaiseRequests final
{
public:
    // Listens until destroyed; `onRaiseRequested` runs on the message thread.
    explicit RaiseRequests (std::function<void()> onRaiseRequested);
    ~RaiseRequests();

    // From the second process: asks the running copy to come to the front. Returns whether a
    // listening copy of this user's got the request.
    static bool askRunningInstance();

    // $XDG_RUNTIME_DIR/orvane-deepcut.raise, or /tmp/orvane-deepcut-<uid>.raise without it.
    static juce::File pipePath();

    RaiseRequests (const RaiseRequests&) = delete;
    RaiseRequests& operator= (const RaiseRequests&) = delete;

private:
    std::function<void()> onRaise;
    juce::File path;
    int descriptor = -1;
};
