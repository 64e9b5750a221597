#include "standalone/RaiseRequests.h"

// On Windows JUCE's own single-instance check does this job: the second process sends the running
// copy a message, which arrives there as anotherInstanceStarted() and brings its window to the
// front. Nothing more listens here.
RaiseRequests::RaiseRequests (std::function<void()> onRaiseRequested)
    : onRaise (std::move (onRaiseRequested))
{
}

RaiseRequests::~RaiseRequests() = default;

bool RaiseRequests::askRunningInstance()
{
    // JUCE has already sent the request, before this process gave up starting.
    return true;
}

juce::File RaiseRequests::pipePath()
{
    return {};
}
