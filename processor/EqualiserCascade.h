#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

// The equaliser's four second-order sections in series, run in one pass: each sample goes
// through all four before the next one starts, so the processor works on the four recursions at
// once instead of waiting on each in turn over the whole block. The arithmetic is that of JUCE's
// IIR filter (transposed direct form II; the states snapped to zero at the end of each block),
// so the output is the same, bit for bit, as four such filters run one after another.
//
// Audio thread, except where said; nothing allocates.
class EqualiserCascade final
{
public:
    static constexpr std::size_t sectionCount = 4;

    // Takes a section's coefficients as JUCE designs and normalises them (b0, b1, b2, a1, a2);
    // the running state is kept, so a new design carries on from the sound before it.
    void setCoefficients (std::size_t section, const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept;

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
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float state1 = 0.0f, state2 = 0.0f;

        float process (float input) noexcept
        {
            const auto output = (b0 * input) + state1;
            state1 = (b1 * input) - (a1 * output) + state2;
            state2 = (b2 * input) - (a2 * output);
            return output;
        }
    };

    std::array<Section, sectionCount> sections;
};
