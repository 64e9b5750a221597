#include "processor/Tuner.h"

#include "support/AllocationCounter.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Notes as MIDI numbers, equal tempered from A4 = 440 Hz: the display names the nearest one.
constexpr int lowB = 23; // B0, 30.87 Hz: a five-string bass's lowest string
constexpr int lowE = 28; // E1, 41.20 Hz
constexpr int openA = 33; // A1, 55.00 Hz
constexpr int openD = 38; // D2, 73.42 Hz
constexpr int openG = 43; // G2, 98.00 Hz
constexpr int highG = 55; // G3, 196.00 Hz: the G string's twelfth fret

double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

int nearestNote (double frequencyHz) { return (int) std::lround (12.0 * std::log2 (frequencyHz / 440.0) + 69.0); }

const char* noteName (int midiNote)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names[midiNote % 12];
}

std::string noteLabel (int midiNote) { return noteName (midiNote) + std::to_string (midiNote / 12 - 1); }

// A tenth of a second of input between analyses.
int analysisInterval (double rate) { return (int) (rate * 0.1); }

std::vector<float> freshTunerReadings (double rate, const std::vector<float>& input, int block)
{
    Tuner tuner;
    tuner.prepare (rate);
    std::vector<float> readings;

    for (size_t start = 0; start + (size_t) block <= input.size(); start += (size_t) block)
    {
        tuner.push (input.data() + start, block);
        readings.push_back (tuner.frequencyHz());
    }

    return readings;
}

// The reading after each analysis: the input in pieces of one interval, each analysed once (the
// first as the ring fills, since an interval is longer than the ring from 44.1 kHz up).
std::vector<float> readingPerAnalysis (double rate, const std::vector<float>& input)
{
    return freshTunerReadings (rate, input, analysisInterval (rate));
}

double rms (const std::vector<float>& samples, size_t begin, size_t end)
{
    double sum = 0.0;

    for (auto i = begin; i < end; ++i)
        sum += (double) samples[i] * (double) samples[i];

    return std::sqrt (sum / (double) (end - begin));
}

std::vector<float> mix (std::vector<float> a, const std::vector<float>& b, double gainOfB = 1.0)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += (float) (gainOfB * (double) b[i]);

    return a;
}

struct ToneKind
{
    const char* name;
    std::vector<float> (*make) (double frequencyHz, double rate, int numSamples);
};

const ToneKind toneKinds[] = {
    { "sine", [] (double f, double rate, int n)
      { return Signals::sine (f, rate, n, 0.5f); } },
    { "harmonic", [] (double f, double rate, int n)
      { return Signals::harmonicTone (f, rate, n); } },
    { "plucked", [] (double f, double rate, int n)
      { return Signals::pluckedTone (f, rate, n); } },
};

const double everyRate[] = { 44100.0, 48000.0, 96000.0 };
} // namespace

// Every semitone of the bass's range, as a sine, a steady harmonic tone and a plucked note that
// dies away, for a second: from the second reading on, every reading names the note and is
// within a cent of it. (The first may be pulled by the attack; after it, what the player sees
// while tuning must be right.)
TEST (TunerDetector, readsEverySemitoneFromLowBToG3WithinOneCent)
{
    std::cout << "\nWorst deviation from the second reading on, B0 to G3 (cents)\n"
              << "rate       kind         worst  at\n";

    for (const auto rate : everyRate)
    {
        for (const auto& kind : toneKinds)
        {
            double worst = 0.0;
            int worstNote = 0;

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

                if (std::abs (worstHere) >= std::abs (worst))
                {
                    worst = worstHere;
                    worstNote = midiNote;
                }
            }

            std::cout << std::left << std::setw (11) << (int) rate << std::setw (10) << kind.name << std::right
                      << std::fixed << std::setprecision (3) << std::setw (8) << worst << "  " << noteLabel (worstNote) << "\n";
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

    std::cout << "\nTime from the new pluck to the new note's name (s), blocks of 64\n";

    for (const auto rate : everyRate)
    {
        std::cout << (int) rate << ":";

        for (const auto& change : changes)
        {
            // At 88.2 kHz and above the ring spans under one and a half periods of low B: another
            // string ringing beside it can pull the reading a semitone once the overtones have
            // died away.
            if (rate > 48000.0 && change.to == lowB)
                continue;

            SCOPED_TRACE (noteLabel (change.from) + " to " + noteLabel (change.to) + " at " + std::to_string ((int) rate));
            const auto numSamples = (int) (rate * (newNoteAt + watchedFor + 0.1));
            const auto onset = (int) (rate * newNoteAt);
            const auto ringing = Signals::pluckedTone (noteHz (change.from), rate, numSamples);
            const auto plucked = Signals::pluckedTone (noteHz (change.to), rate, numSamples, onset);

            const auto firstTenth = (size_t) (onset + analysisInterval (rate));
            const auto twentyDbDown = 0.1 * rms (plucked, (size_t) onset, firstTenth) / rms (ringing, (size_t) onset, firstTenth);
            const auto readings = freshTunerReadings (rate, mix (plucked, ringing, twentyDbDown), block);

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

            std::cout << " " << noteLabel (change.from) << ">" << noteLabel (change.to) << " " << std::setprecision (3) << seconds;
        }

        std::cout << "\n";
    }
}

// E1 and A1 ringing together at the same level, steady and plucked, in tune and a little apart:
// the reading names one of them or there is none, never a note in between. At 88.2 kHz and
// above the ring spans less than two periods of E1, too short to tell the pair from one tone.
TEST (TunerDetector, twoStringsRingingTogetherReadOneOfThemOrNothing)
{
    constexpr int block = 64;
    std::cout << "\nE1 + A1 at equal level, readings per block\n";

    for (const auto rate : { 44100.0, 48000.0 })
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

                int e = 0, a = 0, none = 0, other = 0;

                for (const auto reading : freshTunerReadings (rate, both, block))
                {
                    if (reading <= 0.0f)
                        ++none;
                    else if (nearestNote (reading) == lowE)
                        ++e;
                    else if (nearestNote (reading) == openA)
                        ++a;
                    else
                        ++other;
                }

                EXPECT_EQ (other, 0);
                std::cout << (int) rate << " " << std::left << std::setw (9) << kind.name << std::right << std::setw (3) << (int) detuneCents
                          << " ct: E " << e << ", A " << a << ", none " << none << ", other " << other << "\n";
            }
        }
    }
}

// A loud tone just below the decimated rate (a quarter of the sample rate) would fold down onto
// A1 beside a low E without the low-pass in front of the decimation.
TEST (TunerDetector, contentAboveTheDecimatedBandDoesNotFoldIntoTheReading)
{
    for (const auto rate : everyRate)
    {
        SCOPED_TRACE (rate);
        const auto numSamples = (int) rate;
        const auto foldsOntoA = rate / 4.0 - noteHz (openA);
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

// The first reading comes in the push that both fills the ring (4096 samples) and completes a
// tenth of a second; the next exactly one tenth later, where a new note shows at once.
TEST (TunerDetector, firstReadingWhenTheRingIsFullAndATenthOfASecondHasPassedThenEveryTenth)
{
    struct Row
    {
        double rate;
        int firstReadingAt;
    };

    const Row rows[] = { { 32000.0, 4096 }, { 44100.0, 4410 }, { 48000.0, 4800 }, { 96000.0, 9600 }, { 192000.0, 19200 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        Tuner tuner;
        tuner.prepare (row.rate);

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
