#include "processor/EqualiserCascade.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using Design = juce::dsp::IIR::ArrayCoefficients<double>;
constexpr double rate = 48000.0;

// The equaliser's four bands at the gains given.
std::array<std::array<double, 6>, 4> bandDesigns (const std::array<double, 4>& gains)
{
    return { Design::makeLowShelf (rate, 80.0, 0.707, gains[0]), Design::makePeakFilter (rate, 300.0, 0.8, gains[1]), Design::makePeakFilter (rate, 900.0, 0.8, gains[2]), Design::makeHighShelf (rate, 3500.0, 0.707, gains[3]) };
}
} // namespace

// The cascade must sound exactly like four of JUCE's filters of doubles in series, rounded to
// float at the end, whatever the designs, the block sizes (a block's end snaps the states), and
// the switch to sample-by-sample processing while a band glides; quiet passages included, where
// the snapping matters.
TEST (EqualiserCascade, playsBitForBitAsFourJuceFiltersOfDoublesInSeries)
{
    testsupport::SeededRandom random (11);

    std::array<juce::dsp::IIR::Filter<double>, 4> filters;
    EqualiserCascade cascade;

    const auto design = [&] (bool glide)
    {
        const auto gain = [&]
        { return juce::Decibels::decibelsToGain (random.uniform (-15.0, 15.0)); };
        const auto designs = bandDesigns ({ gain(), gain(), gain(), gain() });

        for (size_t band = 0; band < 4; ++band)
        {
            cascade.setCoefficients (band, designs[band]);

            if (glide)
                *filters[band].coefficients = designs[band];
            else
                filters[band].coefficients = new juce::dsp::IIR::Coefficients<double> (designs[band]);
        }
    };

    design (false);

    for (auto& filter : filters)
        filter.reset();

    cascade.reset();

    const int blockSizes[] = { 1, 64, 256, 17, 1024, 5 };
    int blockNumber = 0;

    for (int round = 0; round < 40; ++round)
    {
        const auto blockSize = (size_t) blockSizes[(size_t) round % std::size (blockSizes)];
        // Loud blocks, then a run of them at a level whose states fall below the snap.
        const auto level = round >= 20 && round < 32 ? 1.0e-9 : 0.5;
        std::vector<float> input (blockSize);

        for (auto& sample : input)
            sample = (float) random.uniform (-level, level);

        std::vector<double> reference (input.begin(), input.end());
        auto actual = input;
        const auto gliding = round % 5 == 2;

        if (gliding)
        {
            for (size_t i = 0; i < blockSize; ++i)
            {
                design (true);

                for (auto& filter : filters)
                    reference[i] = filter.processSample (reference[i]);

                actual[i] = cascade.processSample (actual[i]);
            }
        }
        else
        {
            if (round % 7 == 0)
                design (true);

            double* channels[] = { reference.data() };
            juce::dsp::AudioBlock<double> block (channels, 1, blockSize);

            for (auto& filter : filters)
                filter.process (juce::dsp::ProcessContextReplacing<double> (block));

            cascade.process (actual.data(), blockSize);
        }

        const std::vector<float> expected (reference.begin(), reference.end());
        ASSERT_EQ (actual, expected) << "block " << blockNumber;
        ++blockNumber;
    }
}

// A change of one rounding step at the input (another compiler's library rounding a tanh the
// other way, upstream) must stay about that size at the output, not grow with the bass shelf's
// sensitivity: in float, a +4 dB shelf at 80 Hz turned such changes into ones two hundred times
// larger. The bound is the equaliser's largest gain (+15 dB, 5.6 times) with room, plus the
// output's own rounding to float (two steps at its peak).
TEST (EqualiserCascade, aChangeOfOneRoundingStepAtItsInputStaysThatSmallAtItsOutput)
{
    testsupport::SeededRandom random (5);
    const auto gain = juce::Decibels::decibelsToGain (15.0);

    for (const auto& gains : { std::array<double, 4> { gain, 1.0, 1.0, 1.0 }, std::array<double, 4> { gain, gain, gain, gain } })
    {
        EqualiserCascade plain, nudged;
        const auto designs = bandDesigns (gains);

        for (size_t band = 0; band < 4; ++band)
        {
            plain.setCoefficients (band, designs[band]);
            nudged.setCoefficients (band, designs[band]);
        }

        // A low E's harmonics at about -12 dBFS, and the same a rounding step away.
        std::vector<float> input (48000), nudgedInput (input.size());
        float largestInputChange = 0.0f;

        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto t = (double) i / rate;
            input[i] = (float) (0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * t)
                                + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 82.4 * t) + random.uniform (-0.01, 0.01));
            nudgedInput[i] = std::nextafter (input[i], random.uniform (0.0, 1.0) < 0.5 ? -1.0f : 1.0f);
            largestInputChange = std::max (largestInputChange, std::abs (nudgedInput[i] - input[i]));
        }

        plain.process (input.data(), input.size());
        nudged.process (nudgedInput.data(), nudgedInput.size());

        // Both are outputs now.
        float largestOutputChange = 0.0f, peak = 0.0f;

        for (size_t i = 0; i < input.size(); ++i)
        {
            largestOutputChange = std::max (largestOutputChange, std::abs (nudgedInput[i] - input[i]));
            peak = std::max (peak, std::abs (input[i]));
        }

        const auto outputStep = std::nextafter (peak, 2.0f * peak) - peak;
        EXPECT_LE (largestOutputChange, 8.0f * largestInputChange + 2.0f * outputStep);
    }
}
