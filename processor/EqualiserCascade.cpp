#include "processor/EqualiserCascade.h"

void EqualiserCascade::setCoefficients (std::size_t section, const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
{
    // Second order: five raw coefficients, normalised by a0.
    jassert (coefficients.getFilterOrder() == 2);
    const auto* raw = coefficients.getRawCoefficients();
    auto& target = sections[section];
    target.b0 = raw[0];
    target.b1 = raw[1];
    target.b2 = raw[2];
    target.a1 = raw[3];
    target.a2 = raw[4];
}

void EqualiserCascade::reset() noexcept
{
    for (auto& section : sections)
        section.state1 = section.state2 = 0.0f;
}

void EqualiserCascade::process (float* samples, std::size_t numSamples) noexcept
{
    // The sections as locals, so that the compiler keeps their states in registers.
    auto bass = sections[0], lowMid = sections[1], middle = sections[2], treble = sections[3];

    for (std::size_t i = 0; i < numSamples; ++i)
        samples[i] = treble.process (middle.process (lowMid.process (bass.process (samples[i]))));

    sections = { bass, lowMid, middle, treble };

    for (auto& section : sections)
    {
        juce::dsp::util::snapToZero (section.state1);
        juce::dsp::util::snapToZero (section.state2);
    }
}

float EqualiserCascade::processSample (float sample) noexcept
{
    for (auto& section : sections)
        sample = section.process (sample);

    return sample;
}
