#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce
{
// JUCE's own message dispatch (juce_events). The build forbids modal loops, so tests that need
// timers and posted messages to run turn the message loop through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace MessagePump
{
// Dispatches the message thread's messages for a while, or until `done` returns true.
template <typename Predicate>
inline bool runUntil (Predicate done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return done();
}

inline void run (int milliseconds)
{
    runUntil ([]
              { return false; },
              milliseconds);
}
} // namespace MessagePump
