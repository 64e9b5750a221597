#include "ProcessorHarness.h"

#include "processor/TunerCorrelation.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// The note the tuner display names for a frequency: the nearest equal-tempered one.
int nearestMidiNote (double frequencyHz) { return (int) std::lround (12.0 * std::log2 (frequencyHz / 440.0) + 69.0); }

const char* noteName (int midiNote)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names[((midiNote % 12) + 12) % 12];
}

// Feeds a signal with the tuner on and returns the reading after every block.
std::vector<float> readings (ProcessorHarness& harness, const std::vector<float>& input)
{
    std::vector<float> result;
    for (size_t start = 0; start + (size_t) harness.block <= input.size(); start += (size_t) harness.block)
    {
        harness.processBlock (input.data() + start, harness.block);
        result.push_back (harness.readOuts().tunerFrequencyHz.load());
    }
    return result;
}

struct TunerOn : ProcessorHarness
{
    explicit TunerOn (double sampleRate = 48000.0, int blockSize = 256)
        : ProcessorHarness (sampleRate, blockSize)
    {
        set (ParameterIds::tunerOn, 1.0f);
    }
};

// A plucked string: a sharp attack, harmonics that die away faster than the fundamental.
std::vector<float> pluck (double fundamentalHz, double rate, double seconds, float peak = 0.7f)
{
    const auto numSamples = (int) (rate * seconds);
    std::vector<float> samples ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / rate;
        double value = 0.0;

        for (int k = 1; k <= 10; ++k)
            value += std::sin (Signals::twoPi * k * fundamentalHz * t) / k * std::exp (-t * (0.8 + 0.9 * k));

        const auto attack = std::min (1.0, t / 0.002);
        samples[(size_t) i] = (float) ((double) peak * 0.5 * attack * value);
    }

    return samples;
}
} // namespace

TEST (Tuner, silenceQuietSignalsAndDcReadZero)
{
    const std::pair<const char*, std::vector<float>> cases[] = {
        { "silence", std::vector<float> (48000, 0.0f) },
        { "under the level gate", Signals::sine (55.0, 48000.0, 48000, 0.0006f) }, // 0.00042 RMS
        { "DC", std::vector<float> (48000, 0.5f) },
    };

    for (const auto& [name, input] : cases)
    {
        SCOPED_TRACE (name);
        TunerOn harness;
        const auto values = readings (harness, input);
        ASSERT_FALSE (values.empty());

        for (auto value : values)
            ASSERT_EQ (value, 0.0f);
    }

    TunerOn harness;
    const auto justAbove = readings (harness, Signals::sine (55.0, 48000.0, 48000, 0.0008f)); // 0.00057 RMS
    EXPECT_GT (justAbove.back(), 0.0f);
}

// Low sines read within a hundredth of a hertz at every analysis, and repeated analyses keep the
// value. At 192 kHz the ring spans as much time as at 48 kHz: the low B and E strings read as
// exactly.
TEST (Tuner, findsLowSinesWithinAHundredthOfAHertzAndHoldsThem)
{
    struct Row
    {
        double rate;
        int blockSize;
        double frequencyHz;
        int seconds;
        int leastAnalyses;
    };

    const Row rows[] = {
        { 48000.0, 256, 55.0, 3, 200 },
        { 48000.0, 256, 41.2, 3, 200 },
        { 192000.0, 512, 30.87, 1, 100 },
        { 192000.0, 512, 41.2, 1, 100 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.frequencyHz) + " Hz at " + std::to_string ((int) row.rate));
        TunerOn harness (row.rate, row.blockSize);
        const auto values = readings (harness, Signals::sine (row.frequencyHz, row.rate, (int) row.rate * row.seconds, 0.5f));
        int analysed = 0;

        for (auto value : values)
        {
            if (value == 0.0f)
                continue;

            ++analysed;
            ASSERT_NEAR (value, row.frequencyHz, 0.01);
        }

        EXPECT_GT (analysed, row.leastAnalyses) << "repeated analyses keep the value";
    }
}

TEST (Tuner, switchingOffClearsTheReadingAtOnceAndOnStartsAFreshFill)
{
    TunerOn harness (48000.0, 64);
    const auto tone = Signals::sine (55.0, 48000.0, 48000, 0.5f);
    readings (harness, tone);
    ASSERT_GT (harness.readOuts().tunerFrequencyHz.load(), 0.0f);

    harness.set (ParameterIds::tunerOn, 0.0f);
    harness.processBlock (tone.data(), 64);
    EXPECT_EQ (harness.readOuts().tunerFrequencyHz.load(), 0.0f) << "same block";

    // On again: nothing until both a full ring (4096) and the 0.1 s counter (4800 samples).
    harness.set (ParameterIds::tunerOn, 1.0f);
    int samples = 0;
    while (harness.readOuts().tunerFrequencyHz.load() == 0.0f && samples < 48000)
    {
        harness.processBlock (tone.data() + samples, 64);
        samples += 64;
    }

    EXPECT_EQ (samples, 4800);
}

TEST (Tuner, analysesEveryTenthOfASecondAtEverySampleRate)
{
    struct Row
    {
        double rate;
        int interval; // samples between analyses: the rate times 0.1
        double toneHz; // the lowest detectable note: the decimated rate over the longest lag
        double tolerance;
    };

    // Every rate analyses 1024 samples at 11.025 or 12 kHz, so the longest lag is 367 or 400.
    const Row rows[] = {
        { 44100.0, 4410, 11025.0 / 367, 1.0e-3 },
        { 48000.0, 4800, 12000.0 / 400, 1.0e-3 },
        { 88200.0, 8820, 11025.0 / 367, 1.0e-3 },
        { 96000.0, 9600, 12000.0 / 400, 1.0e-3 },
        { 176400.0, 17640, 11025.0 / 367, 1.0e-3 },
        { 192000.0, 19200, 12000.0 / 400, 1.0e-3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        TunerOn harness (row.rate, 1);

        const auto tone = Signals::sine (row.toneHz, row.rate, row.interval * 4, 0.5f);
        auto firstReadingAt = -1;

        for (int i = 0; i < (int) tone.size() && firstReadingAt < 0; ++i)
        {
            harness.processBlock (&tone[(size_t) i], 1);
            if (harness.readOuts().tunerFrequencyHz.load() != 0.0f)
                firstReadingAt = i + 1;
        }

        EXPECT_EQ (firstReadingAt, row.interval);
        const auto first = harness.readOuts().tunerFrequencyHz.load();
        EXPECT_NEAR (first, row.toneHz, row.tolerance);

        // The next analysis comes exactly one interval later: a new note shows up there.
        const auto next = Signals::sine (80.0, row.rate, row.interval, 0.5f);
        for (int i = 0; i < row.interval - 1; ++i)
        {
            harness.processBlock (&next[(size_t) i], 1);
            ASSERT_EQ (harness.readOuts().tunerFrequencyHz.load(), first) << i;
        }

        harness.processBlock (&next.back(), 1);
        EXPECT_NE (harness.readOuts().tunerFrequencyHz.load(), first);
    }
}

TEST (Tuner, readsTheInputBeforeTheDownTune)
{
    std::vector<float> withDownTune[2];

    for (int downTune = 0; downTune < 2; ++downTune)
    {
        TunerOn harness;
        harness.set (ParameterIds::downTuneOn, (float) downTune);
        withDownTune[downTune] = readings (harness, Signals::harmonicTone (55.0, 48000.0, 96000));
    }

    EXPECT_EQ (withDownTune[0], withDownTune[1]);
    EXPECT_GT (withDownTune[1].back(), 0.0f);
}

TEST (Tuner, theVectorisedCorrelationIsBitIdenticalToThePlainLoops)
{
    std::mt19937 random (5);
    std::normal_distribution<float> gaussian (0.0f, 0.3f);

    std::vector<std::vector<float>> windows;
    for (int w = 0; w < 4; ++w)
    {
        std::vector<float> noise (TunerCorrelation::size);
        for (auto& value : noise)
            value = gaussian (random);
        windows.push_back (noise);
    }
    windows.push_back (Signals::harmonicTone (41.2, 12000.0, TunerCorrelation::size));
    windows.push_back (Signals::sine (187.3, 12000.0, TunerCorrelation::size, 0.01f));

    const std::pair<int, int> lagRanges[] = { { 55, 367 }, { 60, 400 }, { 240, 1022 }, { 1, 9 }, { 1000, 1022 }, { 7, 7 } };

    for (size_t w = 0; w < windows.size(); ++w)
    {
        std::vector<float> padded (windows[w]);
        padded.resize (TunerCorrelation::size + TunerCorrelation::padding, 0.0f);

        for (const auto& [minLag, maxLag] : lagRanges)
        {
            SCOPED_TRACE ("window " + std::to_string (w) + ", lags " + std::to_string (minLag) + ".." + std::to_string (maxLag));
            const auto count = (size_t) (maxLag - minLag + 1);
            std::vector<float> plain (count, -2.0f), fast (count, -3.0f), narrow (count, -4.0f);
            TunerCorrelation::correlatePlain (padded.data(), minLag, maxLag, plain.data());
            TunerCorrelation::correlate (padded.data(), minLag, maxLag, fast.data());
            TunerCorrelation::correlateNarrow (padded.data(), minLag, maxLag, narrow.data());

            for (size_t i = 0; i < plain.size(); ++i)
            {
                ASSERT_EQ (std::memcmp (&plain[i], &fast[i], sizeof (float)), 0) << "lag " << minLag + (int) i << ": " << plain[i] << " vs " << fast[i];
                ASSERT_EQ (std::memcmp (&plain[i], &narrow[i], sizeof (float)), 0) << "lag " << minLag + (int) i << ": " << plain[i] << " vs " << narrow[i];
            }
        }
    }
}

// Plucked notes on every semitone of a five-string bass's range, through the whole processor:
// the display names a note without its octave, so that is what must be right, within a second of
// the pluck and without a jump to another name while the note rings. The detector's accuracy in
// cents is checked on the tuner itself.
TEST (Tuner, namesEveryPluckedSemitoneFromLowBToG3WithoutAJump)
{
    int checkedNotes = 0;

    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (int midi = 23; midi <= 55; ++midi) // B0 .. G3
        {
            SCOPED_TRACE (std::string (noteName (midi)) + std::to_string (midi / 12 - 1) + " at " + std::to_string (rate));
            const auto trueHz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
            TunerOn harness (rate, 256);
            const auto values = readings (harness, pluck (trueHz, rate, 4.0));
            const auto blockSeconds = 256.0 / rate;
            const auto pitchClass = midi % 12;

            double firstRight = -1.0;
            int jumps = 0, ringingBlocks = 0;

            for (size_t b = 0; b < values.size(); ++b)
            {
                if (values[b] <= 0.0f)
                    continue;

                const auto shownClass = nearestMidiNote (values[b]) % 12;
                ++ringingBlocks;

                if (shownClass == pitchClass && firstRight < 0.0)
                    firstRight = (double) (b + 1) * blockSeconds;
                else if (firstRight >= 0.0 && shownClass != pitchClass)
                    ++jumps;
            }

            EXPECT_GE (firstRight, 0.0);
            EXPECT_LE (firstRight, 1.0);
            EXPECT_EQ (jumps, 0);
            EXPECT_GT (ringingBlocks, 100);
            ++checkedNotes;
        }
    }

    EXPECT_EQ (checkedNotes, 66);
}
