#include "processor/EqualiserCascade.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// The cascade must sound exactly like four of JUCE's filters in series, whatever the designs,
// the block sizes (a block's end snaps the states), and the switch to sample-by-sample
// processing while a band glides; quiet passages included, where the snapping matters.
TEST (EqualiserCascade, playsBitForBitAsFourJuceFiltersInSeries)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    constexpr double rate = 48000.0;
    testsupport::SeededRandom random (11);

    std::array<juce::dsp::IIR::Coefficients<float>, 4> designs;
    std::array<juce::dsp::IIR::Filter<float>, 4> filters;
    EqualiserCascade cascade;

    const auto design = [&] (bool glide)
    {
        const auto gain = [&]
        { return (float) juce::Decibels::decibelsToGain (random.uniform (-15.0, 15.0)); };
        designs[0] = Design::makeLowShelf (rate, 80.0f, 0.707f, gain());
        designs[1] = Design::makePeakFilter (rate, 300.0f, 0.8f, gain());
        designs[2] = Design::makePeakFilter (rate, 900.0f, 0.8f, gain());
        designs[3] = Design::makeHighShelf (rate, 3500.0f, 0.707f, gain());

        for (size_t band = 0; band < 4; ++band)
        {
            cascade.setCoefficients (band, designs[band]);

            if (glide)
                *filters[band].coefficients = designs[band];
            else
                filters[band].coefficients = new juce::dsp::IIR::Coefficients<float> (designs[band]);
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

        auto expected = input;
        auto actual = input;
        const auto gliding = round % 5 == 2;

        if (gliding)
        {
            for (size_t i = 0; i < blockSize; ++i)
            {
                design (true);

                for (auto& filter : filters)
                    expected[i] = filter.processSample (expected[i]);

                actual[i] = cascade.processSample (actual[i]);
            }
        }
        else
        {
            if (round % 7 == 0)
                design (true);

            float* channels[] = { expected.data() };
            juce::dsp::AudioBlock<float> block (channels, 1, blockSize);

            for (auto& filter : filters)
                filter.process (juce::dsp::ProcessContextReplacing<float> (block));

            cascade.process (actual.data(), blockSize);
        }

        ASSERT_EQ (actual, expected) << "block " << blockNumber;
        ++blockNumber;
    }
}
