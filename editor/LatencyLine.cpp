/*
 * Formats the latency line from two millisecond figures, either passed in directly or loaded from
 * the strip's read-outs.
 */
#include "editor/LatencyLine.h"

#include "processor/ChannelStrip.h"

namespace LatencyLine
{
juce::String text (double chainLatencyMs, double deviceLatencyMs)
{
    // A negative chain figure shows as 0.0; both figures get one decimal, so 12.04 reads "12.0".
    auto line = "LATENCY " + juce::String (juce::jmax (0.0, chainLatencyMs), 1) + " ms";

    if (deviceLatencyMs >= 0.0)
        line << " + DEVICE " << juce::String (deviceLatencyMs, 1) << " ms";

    return line;
}

juce::String text (const ChannelStripReadOuts& readOuts)
{
    return text (readOuts.latencyMs.load (std::memory_order_relaxed), readOuts.deviceLatencyMs.load (std::memory_order_relaxed));
}
} // namespace LatencyLine
