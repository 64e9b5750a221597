#include "pitchshift/AttackDetector.h"
#include "pitchshift/MirroredRing.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

int samplesIn (double seconds)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

// The samples at which the detector fires over `signal`, following the note's period (in
// samples, 0 for none) from `periodFrom` on, as the shifter drives it: every sample written to
// the history first, the envelopes flushed every eighth sample.
std::vector<int> firings (const std::vector<float>& signal, double period, int periodFrom = 0)
{
    AttackDetector detector;
    detector.prepare (sampleRate);
    MirroredRing history;
    history.prepare (samplesIn (0.1));
    std::vector<int> fired;

    for (int i = 0; i < static_cast<int> (signal.size()); ++i)
    {
        const float sample = signal[static_cast<std::size_t> (i)];
        history.write (sample);

        if (i == periodFrom)
            detector.followPeriod (period);

        if (detector.detect (sample, history))
            fired.push_back (i);

        if (i % 8 == 7)
            detector.flushDenormals();
    }

    return fired;
}

std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];

    return a;
}

const int length = samplesIn (1.2);
const double e1Period = sampleRate / 41.2;

// A1 plucked 0.8 s into a ringing E1, and E1 plucked again over itself.
const int secondPluck = samplesIn (0.8);
std::vector<float> a1OverE1() { return sum (Signals::pluckedTone (41.2, sampleRate, length, 0, 12, 0.35f), Signals::pluckedTone (55.0, sampleRate, length, secondPluck, 12, 0.5f)); }
std::vector<float> e1OverE1() { return sum (Signals::pluckedTone (41.2, sampleRate, length, 0, 12, 0.35f), Signals::pluckedTone (41.2, sampleRate, length, secondPluck, 12, 0.35f)); }

// A quiet pluck, then a loud one `gapSeconds` later.
std::vector<float> quietThenLoud (double gapSeconds)
{
    return sum (Signals::pluckedTone (55.0, sampleRate, length, samplesIn (0.1), 12, 0.02f), Signals::pluckedTone (98.0, sampleRate, length, samplesIn (0.1 + gapSeconds), 12, 0.5f));
}
} // namespace

TEST (AttackDetector, firesWithinAMillisecondOfEachPluckAndNowhereElse)
{
    // The shifter's delay at an attack leaves the detector a millisecond to notice it. The period
    // is told from 0.2 s on, as the period search would have found it by then.
    struct Case
    {
        const char* name;
        std::vector<float> input;
        double period;
        std::vector<int> plucks; // where each note starts
    };

    const Case cases[] = {
        { "a pluck out of silence", Signals::pluckedTone (41.2, sampleRate, length, samplesIn (0.1)), e1Period, { samplesIn (0.1) } },
        { "a steady tone from the first sample", Signals::harmonicTone (55.0, sampleRate, length), sampleRate / 55.0, { 0 } },
        { "noise from the first sample", Signals::noise (length, 0.3f, 4), 0.0, { 0 } },
        { "A1 plucked over a ringing E1", a1OverE1(), e1Period, { 0, secondPluck } },
        { "E1 plucked again over itself", e1OverE1(), e1Period, { 0, secondPluck } },
        // At most once every 50 ms: the loud pluck goes unheard 30 ms after the quiet one.
        { "a loud pluck 30 ms after a quiet one", quietThenLoud (0.03), 0.0, { samplesIn (0.1) } },
        { "a loud pluck 70 ms after a quiet one", quietThenLoud (0.07), 0.0, { samplesIn (0.1), samplesIn (0.17) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fired = firings (c.input, c.period, samplesIn (0.2));
        ASSERT_EQ (fired.size(), c.plucks.size());

        for (std::size_t k = 0; k < fired.size(); ++k)
        {
            EXPECT_GE (fired[k], c.plucks[k]) << "pluck " << k;
            EXPECT_LE (fired[k], c.plucks[k] + samplesIn (0.001)) << "pluck " << k;
        }
    }
}

TEST (AttackDetector, aPluckOverARingingNoteIsHeardOnTimeOnlyThroughItsPeriod)
{
    // Without the period, only the high frequencies can tell, and the ringing note's keep the
    // reference up: the second pluck is heard late, or not at all.
    for (const auto& input : { a1OverE1(), e1OverE1() })
    {
        const auto withPeriod = firings (input, e1Period, samplesIn (0.2));
        const auto without = firings (input, 0.0);
        ASSERT_EQ (withPeriod.size(), 2u);
        EXPECT_LE (withPeriod[1], secondPluck + samplesIn (0.001));
        EXPECT_TRUE (without.size() < 2 || without[1] > secondPluck + samplesIn (0.01)) << "the fixture's second pluck is hard to hear";
    }
}
