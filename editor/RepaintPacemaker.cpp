#include "editor/RepaintPacemaker.h"

#include <algorithm>

namespace
{
constexpr int ticksPerSecond = 30;
// A display's blanks come 50 or more times a second: a tenth of a second without one is none.
constexpr int ticksBeforePacing = 3;
} // namespace

RepaintPacemaker::RepaintPacemaker (juce::Component& componentToPace)
    : component (componentToPace)
{
    startTimerHz (ticksPerSecond);
}

RepaintPacemaker::~RepaintPacemaker()
{
    listenTo (nullptr);
}

void RepaintPacemaker::onVBlank()
{
    ticksWithoutBlank = 0;
}

void RepaintPacemaker::listenTo (juce::ComponentPeer* peer)
{
    if (peer == listenedPeer)
        return;

    // A peer that is gone (the window closed) has dropped its listeners with it; JUCE tells its
    // desktop, so a peer still listed is alive.
    if (listenedPeer != nullptr && juce::ComponentPeer::isValidPeer (listenedPeer))
        listenedPeer->removeVBlankListener (this);

    listenedPeer = peer;
    ticksWithoutBlank = 0;

    if (listenedPeer != nullptr)
        listenedPeer->addVBlankListener (this);
}

void RepaintPacemaker::timerCallback()
{
    auto* peer = component.getPeer();
    listenTo (peer);

    // Counted no further than needed, so a window open for years never overflows it.
    ticksWithoutBlank = std::min (ticksWithoutBlank + 1, ticksBeforePacing + 1);

    if (peer != nullptr && ticksWithoutBlank > ticksBeforePacing)
        peer->performAnyPendingRepaintsNow();
}
