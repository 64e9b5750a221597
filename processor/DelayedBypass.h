#pragma once

#include "processor/SectionFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The host's Bypass as a player expects it: the dry bass on every output, held back by the
// latency the plugin reports, so that a host compensating that latency keeps the bypassed track
// in time with the others, and faded in and out like every other switch. It hears every block's
// input, bypassed or not, so the delayed dry bass is there the moment Bypass is pressed.
//
// Lifecycle: prepare() (allocates), then per block remember() before the strip overwrites the
// input and play() after it, on the audio thread, which never allocates, locks or waits.
class DelayedBypass final
{
public:
    // `longestDelay` is the most the latency can be, `maximumBlockSize` the longest block.
    void prepare (double sampleRate, int maximumBlockSize, int longestDelay);

    // Keeps the block's input, channel 0, before the strip plays it. At most the prepared block.
    void remember (const float* input, int numSamples) noexcept;

    // Fades the processed block (channel 0) towards the remembered input delayed by `delay`
    // samples, or back, and copies channel 0 to the others when it is heard. `delay` at most the
    // prepared longest delay.
    void play (juce::AudioBuffer<float>& buffer, bool bypassed, int delay) noexcept;

    // How long a block may be.
    int maximumBlockSize() const noexcept { return blockCapacity; }

private:
    std::vector<float> history; // the input, as a ring
    int writePosition = 0; // where the next block's input goes
    int blockStart = 0; // where the remembered block begins in the ring
    int blockCapacity = 0;
    SectionFade fade;
    bool heard = false; // a block has been played since the last preparation
};
