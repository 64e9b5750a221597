#pragma once

#include <juce_core/juce_core.h>

struct ChannelStripReadOuts;

// The line that tells the player how late the bass comes out: what the chain delays it by now
// (nothing with the down-tune off) and, when a program plays it on an audio device, that device's
// own input and output latency, which is most of what a player feels:
// "LATENCY 12.0 ms + DEVICE 10.7 ms".
namespace LatencyLine
{
// The line for a chain figure and a device figure; a negative device figure (no device, or a
// host that does not say) leaves the device part out.
juce::String text (double chainLatencyMs, double deviceLatencyMs);

// The line the read-outs give. Message thread.
juce::String text (const ChannelStripReadOuts& readOuts);
} // namespace LatencyLine
