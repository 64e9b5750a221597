#include "processor/Tuner.h"

#include "support/AllocationCounter.h"
#include "support/Measure.h"
#include "support/Signals.h"
#include "support/TunerReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace TunerReadings;

const double everyRate[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
} // namespace

// Every semitone of the bass's range, as a sine, a steady harmonic tone and a plucked note that
// dies away, for a second: from the second reading on, every reading names the note and is
// within a cent of it. (The first may be pulled by the attack; after it, what the player sees
// while tuning must be right.)
TEST (TunerDetector, readsEverySemitoneFromLowBToG3WithinOneCent)
{
    for (const auto rate : everyRate)
    {
        for (const auto& kind : toneKinds)
        {
            for (int midiNote = lowB; midiNote <= highG; ++midiNote)
            {
                SCOPED_TRACE (std::string (kind.name) + " " + noteLabel (midiNote) + " at " + std::to_string ((int) rate));
                const auto readings = readingPerAnalysis (rate, kind.make (noteHz (midiNote), rate, (int) rate));
                ASSERT_GE (readings.size(), 9u);

                int missing = 0, wrongNote = 0;
                double worstHere = 0.0;

                for (size_t i = 1; i < readings.size(); ++i)
                {
                    if (readings[i] <= 0.0f)
                        ++missing;
                    else if (nearestNote (readings[i]) != midiNote)
                        ++wrongNote;
                    else if (const auto cents = Measure::cents (readings[i], noteHz (midiNote)); std::abs (cents) > std::abs (worstHere))
                        worstHere = cents;
                }

                EXPECT_EQ (missing, 0);
                EXPECT_EQ (wrongNote, 0);
                EXPECT_LE (std::abs (worstHere), 1.0);
            }
        }
    }
}

// A new note plucked while the previous string still rings, 20 dB below the new note as it
// starts: the display names the new note at the first analysis that sees it, not after a walk
// through the notes between, and keeps naming it.
TEST (TunerDetector, namesANewNotePluckedOverTheRingingStringWithinAThirdOfASecond)
{
    struct Change
    {
        int from, to;
    };

    const Change changes[] = {
        { lowE, openA },
        { openA, lowE },
        { lowB, lowE },
        { lowE, lowB },
        { openA, openD },
        { openD, openG },
        { openG, openD },
        { lowE, lowE + 1 },
        { openG, highG },
        { highG, openG },
    };

    constexpr int block = 64;
    constexpr double newNoteAt = 0.5, watchedFor = 0.8;

    for (const auto rate : everyRate)
    {
        for (const auto& change : changes)
        {
            SCOPED_TRACE (noteLabel (change.from) + " to " + noteLabel (change.to) + " at " + std::to_string ((int) rate));
            const auto numSamples = (int) (rate * (newNoteAt + watchedFor + 0.1));
            const auto onset = (int) (rate * newNoteAt);
            const auto readings = readingsOfANewNoteOverARingingString (change.from, change.to, rate, numSamples, onset, block);

            const auto onsetBlock = (size_t) onset / block;
            const auto lastBlock = (size_t) ((double) onset + rate * watchedFor) / block;
            ASSERT_LT (lastBlock, readings.size());
            ASSERT_GT (readings[onsetBlock - 1], 0.0f);
            ASSERT_EQ (nearestNote (readings[onsetBlock - 1]), change.from) << "the ringing string is read before the pluck";

            auto named = onsetBlock;
            while (named <= lastBlock && ! (readings[named] > 0.0f && nearestNote (readings[named]) == change.to))
                ++named;

            const auto seconds = (double) ((named + 1) * block - (size_t) onset) / rate;
            EXPECT_LE (seconds, 0.3);

            for (auto b = named; b <= lastBlock; ++b)
                ASSERT_TRUE (readings[b] > 0.0f && nearestNote (readings[b]) == change.to) << "block " << b << " reads " << readings[b];
        }
    }
}

// E1 and A1 ringing together at the same level, steady and plucked, in tune and a little apart:
// the reading names one of them or there is none, never a note in between.
TEST (TunerDetector, twoStringsRingingTogetherReadOneOfThemOrNothing)
{
    constexpr int block = 64;

    for (const auto rate : everyRate)
    {
        for (const auto& kind : { toneKinds[1], toneKinds[2] })
        {
            for (const auto detuneCents : { -8.0, 0.0, 9.0 })
            {
                SCOPED_TRACE (std::string (kind.name) + " A " + std::to_string (detuneCents) + " ct at " + std::to_string ((int) rate));
                const auto numSamples = (int) (rate * 3.0);
                const auto both = mix (kind.make (noteHz (lowE), rate, numSamples),
                                       kind.make (noteHz (openA) * std::pow (2.0, detuneCents / 1200.0), rate, numSamples));
                ASSERT_GT (rms (both, (size_t) numSamples - 4096, (size_t) numSamples), 0.01) << "far above the level gate to the end";

                int other = 0;

                for (const auto reading : freshTunerReadings (rate, both, block))
                    if (reading > 0.0f && nearestNote (reading) != lowE && nearestNote (reading) != openA)
                        ++other;

                EXPECT_EQ (other, 0);
            }
        }
    }
}

// Two neighbouring strings (a fourth apart, as a bass is tuned) plucked together, at the same
// level and one 4 dB under the other: whichever the reading named, the other string would pull it
// off by cents ("A -11" flickering with "E +13"), so from the second analysis on there is none
// and the display shows "--" until one string rings on its own.
TEST (TunerDetector, twoStringsPluckedTogetherAtASimilarLevelGiveNoReading)
{
    struct Pair
    {
        int lower, upper;
    };

    const Pair pairs[] = { { lowB, lowE }, { lowE, openA }, { openA, openD }, { openD, openG } };
    int analyses = 0;

    for (const auto rate : everyRate)
    {
        for (const auto& pair : pairs)
        {
            for (const auto upperGain : { 1.0, std::pow (10.0, -4.0 / 20.0), std::pow (10.0, 4.0 / 20.0) })
            {
                SCOPED_TRACE (noteLabel (pair.lower) + " + " + noteLabel (pair.upper) + " x" + std::to_string (upperGain) + " at " + std::to_string ((int) rate));
                const auto numSamples = (int) rate;
                const auto both = mix (Signals::pluckedTone (noteHz (pair.lower), rate, numSamples),
                                       Signals::pluckedTone (noteHz (pair.upper), rate, numSamples),
                                       upperGain);
                const auto readings = readingPerAnalysis (rate, both);
                ASSERT_GE (readings.size(), 9u);

                for (size_t i = 1; i < readings.size(); ++i, ++analyses)
                    EXPECT_EQ (readings[i], 0.0f) << "analysis " << i << " reads " << noteLabel (nearestNote (readings[i]));
            }
        }
    }

    EXPECT_GT (analyses, 600);
}

// A loud tone just below the decimated rate would fold down onto A1 beside a low E without the
// low-pass in front of the decimation.
TEST (TunerDetector, contentAboveTheDecimatedBandDoesNotFoldIntoTheReading)
{
    for (const auto rate : everyRate)
    {
        SCOPED_TRACE (rate);
        const auto numSamples = (int) rate;
        const auto foldsOntoA = rate / Tuner::decimationFor (rate) - noteHz (openA);
        const auto input = mix (Signals::harmonicTone (noteHz (lowE), rate, numSamples), Signals::sine (foldsOntoA, rate, numSamples, 0.3f));
        const auto readings = readingPerAnalysis (rate, input);
        ASSERT_GE (readings.size(), 9u);

        for (size_t i = 1; i < readings.size(); ++i)
        {
            ASSERT_GT (readings[i], 0.0f) << i;
            EXPECT_NEAR (Measure::cents (readings[i], noteHz (lowE)), 0.0, 1.0) << i;
        }
    }
}

// Broadband noise 10 dB below a note: the periodicity is weaker, not ambiguous, and the note
// still reads, within two cents.
TEST (TunerDetector, aNoteInNoiseStillReads)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto midiNote : { lowB, lowE, openA, openD, openG, highG })
        {
            SCOPED_TRACE (noteLabel (midiNote) + " at " + std::to_string ((int) rate));
            const auto numSamples = (int) rate;
            const auto tone = Signals::harmonicTone (noteHz (midiNote), rate, numSamples);
            const auto noise = Signals::noise (numSamples, 1.0f, (std::uint32_t) midiNote);
            const auto tenDbDown = std::pow (10.0, -10.0 / 20.0) * rms (tone, 0, tone.size()) / rms (noise, 0, noise.size());
            const auto readings = readingPerAnalysis (rate, mix (tone, noise, tenDbDown));
            ASSERT_GE (readings.size(), 9u);

            for (size_t i = 1; i < readings.size(); ++i)
            {
                ASSERT_GT (readings[i], 0.0f) << i;
                EXPECT_NEAR (Measure::cents (readings[i], noteHz (midiNote)), 0.0, 2.0) << i;
            }
        }
    }
}

TEST (TunerDetector, silenceQuietInputAndDcReadZeroAndANoteOnDcReadsTheNote)
{
    constexpr double rate = 48000.0;
    const std::vector<float> dc (48000, 0.5f);

    const std::pair<const char*, std::vector<float>> nothing[] = {
        { "silence", std::vector<float> (48000, 0.0f) },
        { "under the level gate", Signals::sine (55.0, rate, 48000, 0.0006f) }, // 0.00042 RMS
        { "DC", dc },
    };

    for (const auto& [name, input] : nothing)
    {
        SCOPED_TRACE (name);
        const auto readings = freshTunerReadings (rate, input, 256);
        ASSERT_FALSE (readings.empty());

        for (auto reading : readings)
            ASSERT_EQ (reading, 0.0f);
    }

    const auto justAbove = freshTunerReadings (rate, Signals::sine (55.0, rate, 48000, 0.0008f), 256); // 0.00057 RMS
    EXPECT_NEAR (justAbove.back(), 55.0f, 0.05f);

    const auto onDc = freshTunerReadings (rate, mix (dc, Signals::sine (55.0, rate, 48000, 0.1f)), 256);
    EXPECT_NEAR (onDc.back(), 55.0f, 0.05f);
}

// The first reading comes in the push that both fills the ring and completes a tenth of a
// second; the next exactly one tenth later, where a new note shows at once. The ring holds 4096
// samples up to 48 kHz and as much time above, so that it always spans two periods of low B.
TEST (TunerDetector, firstReadingWhenTheRingIsFullAndATenthOfASecondHasPassedThenEveryTenth)
{
    struct Row
    {
        double rate;
        int ringSize, firstReadingAt;
    };

    const Row rows[] = { { 32000.0, 4096, 4096 }, { 44100.0, 4096, 4410 }, { 48000.0, 4096, 4800 }, { 88200.0, 8192, 8820 }, { 96000.0, 8192, 9600 }, { 176400.0, 16384, 17640 }, { 192000.0, 16384, 19200 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        Tuner tuner;
        tuner.prepare (row.rate);
        EXPECT_EQ (tuner.ringSize(), row.ringSize);
        EXPECT_GE ((double) row.ringSize / row.rate, 2.0 / noteHz (lowB));

        const auto tone = Signals::harmonicTone (noteHz (openA), row.rate, row.firstReadingAt * 2);
        auto pushed = 0;

        while (tuner.frequencyHz() == 0.0f && pushed < (int) tone.size())
            tuner.push (&tone[(size_t) pushed++], 1);

        EXPECT_EQ (pushed, row.firstReadingAt);
        const auto first = tuner.frequencyHz();
        EXPECT_EQ (nearestNote (first), openA);

        const auto interval = analysisInterval (row.rate);
        const auto next = Signals::harmonicTone (noteHz (openD), row.rate, interval);

        for (int i = 0; i < interval - 1; ++i)
        {
            tuner.push (&next[(size_t) i], 1);
            ASSERT_EQ (tuner.frequencyHz(), first) << i;
        }

        tuner.push (&next.back(), 1);
        EXPECT_NE (tuner.frequencyHz(), first);
    }
}

// The count towards the next analysis starts again from zero, dropping what the analysing push
// brought beyond a tenth of a second: with blocks of 4000 samples at 48 kHz every second block
// is analysed, the first once the ring is full.
TEST (TunerDetector, theCountTowardsTheNextAnalysisRestartsFromZero)
{
    constexpr double rate = 48000.0;
    constexpr int block = 4000;
    const int notes[] = { lowE, openA, openD, openG, lowE + 8, openA + 8 };

    std::vector<float> input;
    for (const auto midiNote : notes)
    {
        const auto tone = Signals::harmonicTone (noteHz (midiNote), rate, block);
        input.insert (input.end(), tone.begin(), tone.end());
    }

    const auto readings = freshTunerReadings (rate, input, block);
    ASSERT_EQ (readings.size(), 6u);

    EXPECT_EQ (readings[0], 0.0f) << "the ring is not full yet";

    for (const size_t analysed : { 1u, 3u, 5u })
    {
        SCOPED_TRACE (analysed);
        ASSERT_GT (readings[analysed], 0.0f);
        EXPECT_EQ (nearestNote (readings[analysed]), notes[analysed]);
    }

    EXPECT_EQ (readings[2], readings[1]);
    EXPECT_EQ (readings[4], readings[3]);
}

// Off clears the reading at once; on again, nothing shows until a whole ring of new input has
// arrived and a tenth of a second has passed. A new preparation starts from nothing as well.
TEST (TunerDetector, switchingOffClearsTheReadingAndNeedsAFreshRingBeforeTheNext)
{
    constexpr double rate = 48000.0;
    Tuner tuner;
    tuner.prepare (rate);

    const auto tone = Signals::harmonicTone (noteHz (openA), rate, 48000);
    tuner.push (tone.data(), 24000);
    ASSERT_GT (tuner.frequencyHz(), 0.0f);

    tuner.switchOff();
    EXPECT_EQ (tuner.frequencyHz(), 0.0f);

    auto pushed = 0;
    while (tuner.frequencyHz() == 0.0f && pushed < 24000)
    {
        tuner.push (tone.data() + 24000 + pushed, 64);
        pushed += 64;
    }

    EXPECT_EQ (pushed, 4800) << "75 blocks of 64: the first that completes a tenth of a second";
    EXPECT_NEAR (Measure::cents (tuner.frequencyHz(), noteHz (openA)), 0.0, 1.0);

    tuner.prepare (96000.0);
    EXPECT_EQ (tuner.frequencyHz(), 0.0f);

    const auto faster = Signals::harmonicTone (noteHz (openA), 96000.0, 9600);
    tuner.push (faster.data(), 9599);
    EXPECT_EQ (tuner.frequencyHz(), 0.0f);
    tuner.push (&faster.back(), 1);
    EXPECT_GT (tuner.frequencyHz(), 0.0f);
}

TEST (TunerDetector, pushingAndAnalysingNeverAllocate)
{
    constexpr double rate = 48000.0;
    Tuner tuner;
    tuner.prepare (rate);

    const auto tone = Signals::pluckedTone (noteHz (lowE), rate, 96000);
    std::size_t allocations = 0;
    float lastReading = 0.0f;

    {
        AllocationCounter::ScopedAllocationCount counting;

        for (size_t start = 0; start + 64 <= tone.size(); start += 64)
        {
            tuner.push (tone.data() + start, 64);

            if (start == 48000)
                tuner.switchOff();
        }

        lastReading = tuner.frequencyHz();
        allocations = counting.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (lastReading, 0.0f) << "analyses ran while counting";
}

// A broken input sample (a NaN from a faulty device or plug-in) silences the reading only while
// it is in the ring: the low-pass in front of it does not keep it.
TEST (TunerDetector, aNonFiniteSampleIsForgottenOnceItLeavesTheRing)
{
    constexpr double rate = 48000.0;
    auto input = Signals::harmonicTone (noteHz (openA), rate, 48000);
    input[1000] = std::numeric_limits<float>::quiet_NaN();

    const auto readings = readingPerAnalysis (rate, input);
    ASSERT_GE (readings.size(), 9u);
    EXPECT_GT (readings.back(), 0.0f);
    EXPECT_NEAR (Measure::cents (readings.back(), noteHz (openA)), 0.0, 1.0);
}
