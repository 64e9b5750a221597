/*
 * Normalises each section's design by a0 and runs the four sections from bass to treble. It runs
 * them either over a whole block on local copies or one sample at a time on the stored sections.
 */
#include "processor/EqualiserCascade.h"

void EqualiserCascade::setCoefficients (std::size_t section, const std::array<double, 6>& design) noexcept
{
    // As JUCE's Coefficients normalise: one division, then products.
    const auto a0Inverse = 1.0 / design[3];
    auto& target = sections[section];
    target.b0 = design[0] * a0Inverse;
    target.b1 = design[1] * a0Inverse;
    target.b2 = design[2] * a0Inverse;
    target.a1 = design[4] * a0Inverse;
    target.a2 = design[5] * a0Inverse;
}

void EqualiserCascade::reset() noexcept
{
    for (auto& section : sections)
        section.state1 = section.state2 = 0.0;
}

void EqualiserCascade::process (float* samples, std::size_t numSamples) noexcept
{
    // The sections as locals, so that the compiler keeps their states in registers.
    auto bass = sections[0], lowMid = sections[1], middle = sections[2], treble = sections[3];

    for (std::size_t i = 0; i < numSamples; ++i)
        samples[i] = (float) treble.process (middle.process (lowMid.process (bass.process ((double) samples[i]))));

    // The copies hold the updated states, and writing them back keeps the next block continuous
    // with this one.
    sections = { bass, lowMid, middle, treble };

    for (auto& section : sections)
    {
        // Snapping very small states to zero at the block's end keeps a decaying tail out of the
        // denormal range.
        juce::dsp::util::snapToZero (section.state1);
        juce::dsp::util::snapToZero (section.state2);
    }
}

float EqualiserCascade::processSample (float sample) noexcept
{
    auto value = (double) sample;

    for (auto& section : sections)
        value = section.process (value);

    return (float) value;
}
