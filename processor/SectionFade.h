#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// How long a switched section fades and a moved setting glides, so that no footswitch, preset or
// controller steps the waveform. A linear change between two signals adds at most their gap
// divided by the ramp's length in samples to a sample-to-sample step; the largest gap is two
// amplitudes (the section's input and output in opposite phase), and a sine's own largest step
// is 2 pi f amplitudes over the rate, so the fade adds no more than the note itself moves once
// it lasts 1 / (pi f): 10.3 ms for a five-string's low B at 30.9 Hz, the lowest note the tuner
// hears. 12 ms keeps a margin over that and still feels immediate under a foot.
constexpr double changeRampSeconds = 0.012;

// A setting that glides to a new value over changeRampSeconds. Linear, and exactly at its target
// at the end of the ramp, so a setting held still gives the same samples as a constant.
using GlidingValue = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// A section's switch as the player hears it: a linear crossfade between what enters the section
// and what leaves it (the two are the same signal with a different colour, so a linear fade keeps
// the level where an equal-power one would swell). At rest it plays the section alone, or skips
// it: a section that rests off costs nothing. Audio thread only, but for prepare().
class SectionFade final
{
public:
    void prepare (double sampleRate, bool on) noexcept
    {
        share.reset (sampleRate, changeRampSeconds);
        restAt (on);
    }

    // Jumps to the switch's position without a fade: for a strip nobody has heard yet.
    void restAt (bool on) noexcept { share.setCurrentAndTargetValue (on ? 1.0f : 0.0f); }

    // Starts a fade towards the switch's position, unless it is already there or on its way.
    void moveTo (bool on) noexcept { share.setTargetValue (on ? 1.0f : 0.0f); }

    bool isFading() const noexcept { return share.isSmoothing(); }
    bool restsOff() const noexcept { return ! isFading() && share.getCurrentValue() == 0.0f; }

    // Writes into `out` the section's input `dry` faded towards its output `wet`, advancing the
    // fade by `numSamples`. `out` may be either of the two. Written so that a fade that ends
    // within the samples gives the output (or the input) exactly from there on.
    void mix (const float* dry, const float* wet, float* out, int numSamples) noexcept
    {
        for (auto i = 0; i < numSamples; ++i)
        {
            const auto wetShare = share.getNextValue();
            out[i] = dry[i] * (1.0f - wetShare) + wet[i] * wetShare;
        }
    }

private:
    GlidingValue share;
};
