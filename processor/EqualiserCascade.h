#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

// The equaliser's four second-order sections in series, run in one pass: each sample goes
// through all four before the next one starts, so the processor works on the four recursions at
// once instead of waiting on each in turn over the whole block. The arithmetic is that of JUCE's
// IIR filter (transposed direct form II; the states snapped to zero at the end of each block),
// in double precision, so the output is the same, bit for bit, as four such filters of doubles
// run one after another, rounded to float at the end.
//
// Double, because the bass shelf's poles sit close to 1 (80 Hz at 48 kHz and above): in float,
// its coefficients and states turned a change of one rounding step at its input into one two
// hundred times larger at its output. That was rounding noise in the bass, and it let two
// builds whose libraries round differently (Linux's and Windows') drift apart audibly far.
//
// Audio thread, except where said; nothing allocates.
class EqualiserCascade final
{
public:
    static constexpr std::size_t sectionCount = 4;

    // Takes a section's design as JUCE's ArrayCoefficients make it (b0, b1, b2, a0, a1, a2) and
    // normalises it by a0, as JUCE's filter coefficients do; the running state is kept, so a new
    // design carries on from the sound before it.
    void setCoefficients (std::size_t section, const std::array<double, 6>& design) noexcept;

    // Silence in every section's state.
    void reset() noexcept;

    // The block through all four sections, in place.
    void process (float* samples, std::size_t numSamples) noexcept;

    // One sample through all four sections, for a block whose coefficients change at every
    // sample. The states are not snapped: process() snaps them at its next block.
    float processSample (float sample) noexcept;

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double state1 = 0.0, state2 = 0.0;

        double process (double input) noexcept
        {
            const auto output = (b0 * input) + state1;
            state1 = (b1 * input) - (a1 * output) + state2;
            state2 = (b2 * input) - (a2 * output);
            return output;
        }
    };

    std::array<Section, sectionCount> sections;
};
