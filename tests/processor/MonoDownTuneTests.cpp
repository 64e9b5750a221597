#include "ProcessorHarness.h"

#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
const double semitoneDown = Transposition::semitoneDownFactor;
const double rates[] = { 44100.0, 48000.0, 96000.0 };

// The chain with nothing but the down-tune, on the single-note engine.
struct MonoDownTuneOnly : ProcessorHarness
{
    explicit MonoDownTuneOnly (double sampleRate, int blockSize = 256)
        : ProcessorHarness (sampleRate, blockSize)
    {
        bypassEverything();
        set (ParameterIds::downTuneOn, 1.0f);
        set (ParameterIds::downTuneMono, 1.0f);
    }
};

// Sharpest edge in a signal: the largest third difference, which a smooth waveform keeps small
// and a discontinuity in value, slope or curvature makes large.
double sharpestEdge (const float* samples, size_t count)
{
    double largest = 0.0;

    for (size_t i = 3; i < count; ++i)
    {
        const auto x0 = (double) samples[i], x1 = (double) samples[i - 1], x2 = (double) samples[i - 2], x3 = (double) samples[i - 3];
        largest = std::max (largest, std::abs (x0 - 3.0 * x1 + 3.0 * x2 - x3));
    }

    return largest;
}

// First sample at which a signal reaches a tenth of its peak: where a pluck's attack is heard.
size_t onsetOf (const std::vector<float>& samples)
{
    const auto threshold = 0.1 * Measure::peak (samples.data(), samples.size());

    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs ((double) samples[i]) >= threshold)
            return i;

    return samples.size();
}
} // namespace

TEST (MonoDownTune, steadyBassTonesComeOutExactlyOneSemitoneLowerWithNothingBetweenTheHarmonics)
{
    int checked = 0;

    for (const auto rate : rates)
    {
        for (const auto fundamental : { 30.87, 41.2, 55.0, 82.4, 110.0, 196.0 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, tone at " + std::to_string (fundamental) + " Hz");
            MonoDownTuneOnly harness (rate);
            const auto output = harness.process (Signals::harmonicTone (fundamental, rate, (int) (3.5 * rate)));

            // A stretch of 1.5 s after the start has settled, across many joins.
            const auto* settled = output.data() + (size_t) (1.5 * rate);
            const auto length = (size_t) (1.5 * rate);
            const auto lowered = fundamental * semitoneDown;

            for (int k = 1; k <= 6; ++k)
            {
                const auto measured = Measure::partialFrequency (settled, length, rate, k * lowered, lowered);
                EXPECT_NEAR (Measure::cents (measured, k * lowered), 0.0, 0.5) << "harmonic " << k;
            }

            const auto offHarmonics = 10.0 * std::log10 (Measure::offHarmonicEnergy (settled, length, rate, lowered, 12));
            EXPECT_LE (offHarmonics, -40.0);
            ++checked;
        }
    }

    EXPECT_EQ (checked, 18);
}

TEST (MonoDownTune, pluckedNotesStayInTuneWithoutClicksAndTheirAttackIsOnTime)
{
    for (const auto rate : rates)
    {
        for (const auto fundamental : { 30.87, 41.2, 55.0, 73.42, 98.0, 196.0 }) // B0 E1 A1 D2 G2 G3
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, pluck at " + std::to_string (fundamental) + " Hz");
            const auto onset = (int) (0.25 * rate);
            const auto input = Signals::pluckedTone (fundamental, rate, (int) (2.0 * rate), onset);
            MonoDownTuneOnly harness (rate, 64);
            const auto output = harness.process (input);
            const auto lowered = fundamental * semitoneDown;

            // Pitch over the sustain.
            const auto* sustain = output.data() + onset + (size_t) (0.3 * rate);
            const auto measured = Measure::partialFrequency (sustain, (size_t) (1.2 * rate), rate, lowered, lowered);
            EXPECT_NEAR (Measure::cents (measured, lowered), 0.0, 1.0);

            // No edge in the output sharper than the sharpest the input has: the joins are smooth.
            const auto afterAttack = (size_t) onset + (size_t) (0.01 * rate);
            EXPECT_LE (sharpestEdge (output.data() + afterAttack, output.size() - afterAttack),
                       1.25 * sharpestEdge (input.data() + onset, input.size() - (size_t) onset));

            // The attack comes out within 5 ms, and where the reported latency says it does.
            const auto delayMs = ((double) onsetOf (output) - (double) onsetOf (input)) * 1000.0 / rate;
            EXPECT_LE (delayMs, 5.0);
            EXPECT_NEAR (delayMs, harness.readOuts().latencyMs.load(), 1.0);
        }
    }
}

TEST (MonoDownTune, twoNotesAtOnceStayFiniteAndNoLouderThanTheInput)
{
    for (const auto& [low, high] : { std::pair { 41.2, 61.74 }, std::pair { 41.2, 103.83 } }) // E1+B1, E1+G#2
    {
        SCOPED_TRACE (std::to_string (low) + " + " + std::to_string (high));
        const auto rate = 48000.0;
        auto input = Signals::harmonicTone (low, rate, (int) (3.0 * rate), 12, 0.3f);
        const auto upper = Signals::harmonicTone (high, rate, (int) (3.0 * rate), 12, 0.3f);

        for (size_t i = 0; i < input.size(); ++i)
            input[i] += upper[i];

        MonoDownTuneOnly harness (rate);
        const auto output = harness.process (input);

        for (auto sample : output)
            ASSERT_TRUE (std::isfinite (sample));

        const auto inputPeak = Measure::peak (input.data(), input.size());
        EXPECT_LE (Measure::decibels (Measure::peak (output.data(), output.size()) / inputPeak), 1.0);
    }
}

TEST (MonoDownTune, switchingEnginesWhileTheDownTuneIsOnGlidesWithoutAClick)
{
    const auto rate = 48000.0;
    const auto input = Signals::harmonicTone (55.0, rate, (int) (3.0 * rate));
    ProcessorHarness harness (rate, 64);
    harness.bypassEverything();
    harness.set (ParameterIds::downTuneOn, 1.0f);

    std::vector<float> output;
    const auto switchBlocks = { 1500, 1800 }; // MONO on at 2 s, off again at 2.4 s
    int block = 0;

    for (size_t start = 0; start + 64 <= input.size(); start += 64, ++block)
    {
        for (const auto at : switchBlocks)
            if (block == at)
                harness.set (ParameterIds::downTuneMono, at == 1500 ? 1.0f : 0.0f);

        const auto out = harness.processBlock (input.data() + start, 64);
        output.insert (output.end(), out.getReadPointer (0), out.getReadPointer (0) + 64);
    }

    // Around each switch, no edge sharper than the steady output's own; the level holds through
    // the glide, the engine coming in starting at once from the input it listened to; and the
    // note is in tune right after it.
    const auto steady = sharpestEdge (output.data() + (size_t) rate, (size_t) (0.9 * rate));
    const auto period = (size_t) std::lround (rate / (55.0 * semitoneDown));
    const auto levelDb = [&] (size_t start)
    { return Measure::decibels (Measure::rms (output.data() + start, period)); };
    const auto spectralDb = levelDb ((size_t) rate);
    const auto monoDb = levelDb ((size_t) (2.2 * rate));

    for (const auto at : switchBlocks)
    {
        SCOPED_TRACE (at);
        const auto switchSample = (size_t) at * 64;
        EXPECT_LE (sharpestEdge (output.data() + switchSample - 2400, 4800), 1.5 * steady);

        // The engines' outputs differ in delay, so a glide between them may dip a little where
        // their phases part, never by more than 3 dB.
        for (auto start = switchSample - period; start < switchSample + (size_t) (0.05 * rate); start += period / 8)
        {
            EXPECT_GE (levelDb (start), std::min (spectralDb, monoDb) - 3.0) << start;
            EXPECT_LE (levelDb (start), std::max (spectralDb, monoDb) + 1.0) << start;
        }

        const auto after = switchSample + (size_t) (0.025 * rate);
        const auto heard = Measure::refineFrequency (output.data() + after, (size_t) (0.2 * rate), rate, 55.0 * semitoneDown, 2.0);
        EXPECT_NEAR (Measure::cents (heard, 55.0 * semitoneDown), 0.0, 1.0);
    }
}

TEST (MonoDownTune, withMonoOffTheDownTuneIsTheSpectralEngineBitForBit)
{
    const auto rate = 48000.0;
    const auto input = Signals::pluckedTone (41.2, rate, (int) rate, 1000);

    ProcessorHarness harness (rate, 256);
    harness.bypassEverything();
    harness.set (ParameterIds::downTuneOn, 1.0f);
    const auto output = harness.process (input);

    SpectralPitchShifter shifter;
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    std::vector<float> expected (input.size());

    for (size_t start = 0; start < input.size(); start += 256)
        shifter.process (input.data() + start, expected.data() + start, (int) std::min<size_t> (256, input.size() - start));

    EXPECT_EQ (output, expected);
    EXPECT_NEAR (harness.readOuts().latencyMs.load(), 12.0, 1.0e-9);
}
