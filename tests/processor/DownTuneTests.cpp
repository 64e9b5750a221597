#include "ProcessorHarness.h"

#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
const double semitoneDown = std::pow (2.0, -1.0 / 12.0);

// The chain with nothing but the down-tune, so what comes out is the shifter's sound.
struct DownTuneOnly : ProcessorHarness
{
    explicit DownTuneOnly (double sampleRate)
        : ProcessorHarness (sampleRate, 256)
    {
        bypassEverything();
        set (ParameterIds::downTuneOn, 1.0f);
    }
};

// Frequency of the strongest partial within a given distance of an expected one, over one
// second of settled output.
double partialFrequency (const std::vector<float>& output, double sampleRate, double expectedHz, double searchHz)
{
    const auto settled = (size_t) (1.5 * sampleRate);
    const auto length = (size_t) sampleRate;
    return Measure::strongestFrequency (output.data() + settled, length, sampleRate, expectedHz - searchHz, expectedHz + searchHz);
}

// Centre of a signal's energy in time, in samples.
double energyCentroid (const std::vector<float>& samples)
{
    double weighted = 0.0, total = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto energy = (double) samples[i] * (double) samples[i];
        weighted += energy * (double) i;
        total += energy;
    }
    return weighted / total;
}

std::vector<float> toneBurst (double frequencyHz, double sampleRate, int numSamples, int centre, double width)
{
    auto burst = Signals::sine (frequencyHz, sampleRate, numSamples, 0.5f);
    for (int i = 0; i < numSamples; ++i)
        burst[(size_t) i] *= (float) std::exp (-0.5 * std::pow ((i - centre) / width, 2.0));
    return burst;
}
} // namespace

TEST (DownTune, lowersASineByExactlyOneSemitone)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        DownTuneOnly harness (rate);
        const auto output = harness.process (Signals::sine (440.0, rate, (int) (3.5 * rate), 0.5f));
        const auto expected = 440.0 * semitoneDown;
        EXPECT_NEAR (Measure::cents (partialFrequency (output, rate, expected, 40.0), expected), 0.0, 1.0);
    }
}

// A tone's harmonics, 1/k in amplitude, each measured in the output as the strongest line near
// where it belongs. The shifter's bands are 75 Hz apart at 48 kHz (69 Hz at 44.1 kHz): from G3
// up the harmonics fall in bands of their own and each comes out within a fraction of a cent.
// On the E and A strings neighbouring harmonics share bands; the fundamental still comes out
// exact, but a band holding two harmonics moves as one, and the line of a weaker harmonic can
// lose to its stronger neighbour's modulation, several cents away: reported, held looser.
TEST (DownTune, lowersEveryHarmonicOfABassToneByOneSemitone)
{
    struct Row
    {
        double fundamentalHz;
        double worstCentsOfHarmonics;
    };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto& row : { Row { 82.4, 15.0 }, Row { 110.0, 15.0 }, Row { 196.0, 0.5 } })
        {
            DownTuneOnly harness (rate);
            const auto output = harness.process (Signals::harmonicTone (row.fundamentalHz, rate, (int) (3.5 * rate)));

            for (int k = 1; k <= 6; ++k)
            {
                SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (row.fundamentalHz) + " Hz, harmonic " + std::to_string (k));
                const auto expected = k * row.fundamentalHz * semitoneDown;
                const auto cents = Measure::cents (partialFrequency (output, rate, expected, 0.4 * row.fundamentalHz), expected);
                EXPECT_NEAR (cents, 0.0, k == 1 ? 0.5 : row.worstCentsOfHarmonics);
            }
        }
    }
}

// Below about 83 Hz one period no longer fits the shifter's 576-sample frame. The fundamental
// still comes out exact; how far the harmonics above it stray is a figure for the benchmarks
// (pitchshift_quality_bench), not a pass mark.
TEST (DownTune, keepsTheFundamentalOfTheLowestStringsExact)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto fundamental : { 41.2, 55.0 })
        {
            DownTuneOnly harness (rate);
            const auto output = harness.process (Signals::harmonicTone (fundamental, rate, (int) (3.5 * rate)));

            for (int k = 1; k <= 6; ++k)
            {
                const auto expected = k * fundamental * semitoneDown;
                const auto cents = Measure::cents (partialFrequency (output, rate, expected, 0.4 * fundamental), expected);
                EXPECT_TRUE (std::isfinite (cents));

                if (k == 1)
                {
                    EXPECT_NEAR (cents, 0.0, 0.5) << rate << " Hz, fundamental of " << fundamental << " Hz";
                }
            }
        }
    }
}

TEST (DownTune, delaysBy576SamplesOnlyWhileOnAndReportsWhatItDelays)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto input = toneBurst (220.0, rate, (int) rate, (int) (rate / 2), 1500.0);

        DownTuneOnly on (rate);
        // The centre of the burst's energy: a few samples of smearing, far less than the 144
        // samples between the shifter's steps, so the delay is 576 and not a step more or less.
        EXPECT_NEAR (energyCentroid (on.process (input)) - energyCentroid (input), 576.0, 10.0);
        EXPECT_NEAR (on.readOuts().latencyMs.load(), 576.0 * 1000.0 / rate, 1.0e-9);
        // A host is told at the next preparation, and by the processor's timer in between.
        on.driver.prepare (rate, 256);
        EXPECT_EQ (on.processor.getLatencySamples(), 576);

        DownTuneOnly off (rate);
        off.set (ParameterIds::downTuneOn, 0.0f);
        EXPECT_EQ (off.process (input), input) << "off: not delayed, not touched";
        EXPECT_EQ (off.readOuts().latencyMs.load(), 0.0) << "off: nothing is delayed";
        off.driver.prepare (rate, 256);
        EXPECT_EQ (off.processor.getLatencySamples(), 0);
    }

    DownTuneOnly at48k (48000.0);
    at48k.processBlock (nullptr, 256); // the read-out follows the switch from the next block
    EXPECT_DOUBLE_EQ (at48k.readOuts().latencyMs.load(), 12.0);
}

TEST (DownTune, aBlockLargerThanPreparedPassesUnshifted)
{
    ProcessorHarness harness (48000.0, 64);
    harness.bypassEverything();
    harness.set (ParameterIds::downTuneOn, 1.0f);

    const auto input = Signals::sine (440.0, 48000.0, 1000, 0.5f);
    const auto output = harness.processBlock (input.data(), 1000);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (output.getSample (0, i), input[(size_t) i]) << i;
}
