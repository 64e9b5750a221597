#include "pitchshift/MonoPitchShifter.h"
#include "pitchshift/Transposition.h"
#include "support/AllocationCounter.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace
{
const float semitoneDown = Transposition::semitoneDownFactor;
const double shiftRatio = static_cast<double> (Transposition::semitoneDownFactor);

constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

struct Note
{
    const char* name;
    double hz;
};

constexpr Note steadyNotes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 }, { "E2", 82.4 }, { "A2", 110.0 }, { "G3", 196.0 } };
constexpr Note pluckedNotes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 }, { "D2", 73.42 }, { "G2", 98.0 }, { "G3", 196.0 } };

// Renderings use blocks of 256 samples unless a test is about block sizes.
constexpr int defaultBlockSize = 256;

int samplesIn (double seconds, double sampleRate)
{
    return static_cast<int> (std::lround (seconds * sampleRate));
}

// What the shifter produced, with what its delay did between blocks.
struct Rendering
{
    std::vector<float> output;
    double largestDelay = 0.0;
    int joins = 0; // times the delay fell by more than a sample between blocks
    int latency = 0;
    int delayBound = 0;
};

// Runs `input` through a freshly prepared shifter at a semitone down, in blocks of the sizes
// given (repeated until the input is used up).
Rendering render (const std::vector<float>& input, double sampleRate, const std::vector<int>& blockSizes = { defaultBlockSize })
{
    MonoPitchShifter shifter;
    shifter.prepare (sampleRate);
    shifter.setTransposeFactor (semitoneDown);

    Rendering result;
    result.output.assign (input.size(), 0.0f);
    result.latency = shifter.latencySamples();
    result.delayBound = shifter.maximumDelaySamples();
    double previousDelay = shifter.currentDelaySamples();
    std::size_t done = 0;

    for (std::size_t call = 0; done < input.size(); ++call)
    {
        const auto count = std::min (static_cast<std::size_t> (blockSizes[call % blockSizes.size()]), input.size() - done);
        shifter.process (input.data() + done, result.output.data() + done, static_cast<int> (count));
        done += count;

        const double delay = shifter.currentDelaySamples();
        result.largestDelay = std::max (result.largestDelay, delay);
        result.joins += delay < previousDelay - 1.0 ? 1 : 0;
        previousDelay = delay;
    }

    return result;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float value)
                        { return std::isfinite (value); });
}

double decibels (double energyRatio)
{
    return 10.0 * std::log10 (std::max (energyRatio, 1.0e-30));
}

double meanSquare (const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;

    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);

    return sum / static_cast<double> (to - from);
}

// A click is a burst of high frequencies that the input did not have. The third difference
// (a high-pass rising 18 dB per octave, so that a bass note's own partials barely register)
// of each 2 ms of output is compared with the largest third difference of the input the
// output can have been read from: this frame and the delay bound before it. A slowed copy of
// the input, however it is joined, stays near or below 1: reading slower lowers every
// frequency, though a sharp corner of the input (an attack's) read between samples can come
// out a little higher. A step or a kink at a join reads well above 10. An allowance of
// -100 dBFS keeps rounding noise in near-silence from counting.
constexpr double clickLimit = 1.25;

double clickRatio (const std::vector<float>& input, const std::vector<float>& output, double sampleRate, int delayBound)
{
    constexpr double allowance = 1.0e-5;
    const auto frame = static_cast<std::size_t> (samplesIn (0.002, sampleRate));
    const auto frames = output.size() / frame;

    // Largest third difference per frame, reading zeros before the signal starts.
    const auto frameMaxima = [frame, frames] (const std::vector<float>& signal)
    {
        std::vector<double> maxima (frames, 0.0);
        const auto at = [&signal] (std::size_t i, std::size_t back)
        { return i >= back ? static_cast<double> (signal[i - back]) : 0.0; };

        for (std::size_t i = 0; i < frames * frame; ++i)
        {
            const double third = at (i, 0) - 3.0 * at (i, 1) + 3.0 * at (i, 2) - at (i, 3);
            maxima[i / frame] = std::max (maxima[i / frame], std::abs (third));
        }

        return maxima;
    };

    const auto inputMaxima = frameMaxima (input);
    const auto outputMaxima = frameMaxima (output);
    const auto reachFrames = static_cast<std::size_t> (delayBound) / frame + 2;
    double worst = 0.0;

    for (std::size_t f = 0; f < frames; ++f)
    {
        double source = 0.0;

        for (std::size_t g = f >= reachFrames ? f - reachFrames : 0; g <= f; ++g)
            source = std::max (source, inputMaxima[g]);

        worst = std::max (worst, outputMaxima[f] / (source + allowance));
    }

    return worst;
}

// First sample from `from` at which the signal reaches `level`.
std::size_t firstReaching (const std::vector<float>& samples, double level, std::size_t from = 0)
{
    for (std::size_t i = from; i < samples.size(); ++i)
        if (static_cast<double> (std::abs (samples[i])) >= level)
            return i;

    return samples.size();
}

double milliseconds (double samples, double sampleRate)
{
    return 1000.0 * samples / sampleRate;
}
} // namespace

//==============================================================================
TEST (MonoPitchShifterSound, steadyHarmonicTonesComeOutASemitoneLowerWithEveryHarmonicInTune)
{
    // Two and a half seconds of each tone; the last 1.5 s are measured, past the first join.
    constexpr double lengthSeconds = 2.5;
    constexpr double steadyFromSeconds = 1.0;
    int rows = 0;

    for (const double sampleRate : sampleRates)
    {
        for (const auto& note : steadyNotes)
        {
            SCOPED_TRACE (testing::Message() << note.name << " at " << sampleRate << " Hz");
            const auto input = Signals::harmonicTone (note.hz, sampleRate, samplesIn (lengthSeconds, sampleRate));
            const auto rendering = render (input, sampleRate);

            const auto from = static_cast<std::size_t> (samplesIn (steadyFromSeconds, sampleRate));
            const float* steady = rendering.output.data() + from;
            const auto count = rendering.output.size() - from;
            const double fundamental = note.hz * shiftRatio;

            double worstCents = 0.0;

            for (int k = 1; k <= 6; ++k)
            {
                const double measured = Measure::partialFrequency (steady, count, sampleRate, k * fundamental, fundamental);
                const double cents = Measure::cents (measured, k * fundamental);
                EXPECT_NEAR (cents, 0.0, 0.5) << "harmonic " << k;
                worstCents = std::abs (cents) > std::abs (worstCents) ? cents : worstCents;
            }

            const double offHarmonic = decibels (Measure::offHarmonicEnergy (steady, count, sampleRate, fundamental, 12));
            EXPECT_LE (offHarmonic, -40.0);
            EXPECT_GE (rendering.joins, 1) << "the measured stretch must hold joins";
            ++rows;
        }
    }

    EXPECT_EQ (rows, 18);
}

//==============================================================================
// Plucked notes: two seconds each, the attack 50 ms in, rendered once for every test below.
class MonoPitchShifterPlucks : public ::testing::Test
{
protected:
    static constexpr double lengthSeconds = 2.0;
    static constexpr double onsetSeconds = 0.05;

    struct Pluck
    {
        std::vector<float> input;
        Rendering rendering;
    };

    static const Pluck& pluck (double sampleRate, const Note& note)
    {
        static std::map<std::pair<double, double>, Pluck> cache;
        auto& entry = cache[{ sampleRate, note.hz }];

        if (entry.input.empty())
        {
            entry.input = Signals::pluckedTone (note.hz, sampleRate, samplesIn (lengthSeconds, sampleRate), samplesIn (onsetSeconds, sampleRate));
            entry.rendering = render (entry.input, sampleRate);
        }

        return entry;
    }
};

TEST_F (MonoPitchShifterPlucks, pluckedNotesHoldTheirPitchThroughTheSustain)
{
    // Three stretches of 0.6 s from 0.15 s after the attack: decaying, with joins inside.
    constexpr double stretchSeconds = 0.6;
    constexpr double stretchStarts[] = { 0.2, 0.8, 1.4 };

    for (const double sampleRate : sampleRates)
    {
        for (const auto& note : pluckedNotes)
        {
            SCOPED_TRACE (testing::Message() << note.name << " at " << sampleRate << " Hz");
            const auto& [input, rendering] = pluck (sampleRate, note);
            const double fundamental = note.hz * shiftRatio;
            double worstCents = 0.0;

            for (const double start : stretchStarts)
            {
                const float* stretch = rendering.output.data() + samplesIn (start, sampleRate);
                const double measured = Measure::partialFrequency (stretch, static_cast<std::size_t> (samplesIn (stretchSeconds, sampleRate)), sampleRate, fundamental, fundamental);
                const double cents = Measure::cents (measured, fundamental);
                EXPECT_NEAR (cents, 0.0, 1.0) << "stretch from " << start << " s";
                worstCents = std::abs (cents) > std::abs (worstCents) ? cents : worstCents;
            }

            EXPECT_GE (rendering.joins, 2);
        }
    }
}

TEST_F (MonoPitchShifterPlucks, joinsInPluckedNotesAddNoClick)
{
    for (const double sampleRate : sampleRates)
    {
        for (const auto& note : pluckedNotes)
        {
            SCOPED_TRACE (testing::Message() << note.name << " at " << sampleRate << " Hz");
            const auto& [input, rendering] = pluck (sampleRate, note);
            const double ratio = clickRatio (input, rendering.output, sampleRate, rendering.delayBound);

            EXPECT_LE (ratio, clickLimit);
        }
    }
}

TEST_F (MonoPitchShifterPlucks, theClickMeasureCatchesAJoinWithoutACrossfade)
{
    // The E1 output with a third of a period cut out in the middle of its sustain: the kind
    // of join the shifter must never make.
    constexpr double sampleRate = 48000.0;
    const auto& [input, rendering] = pluck (sampleRate, pluckedNotes[1]);
    auto spliced = rendering.output;
    const auto at = static_cast<std::ptrdiff_t> (samplesIn (1.0, sampleRate));
    const auto cut = static_cast<std::ptrdiff_t> (sampleRate / (pluckedNotes[1].hz * shiftRatio) / 3.0);
    spliced.erase (spliced.begin() + at, spliced.begin() + at + cut);

    const double joined = clickRatio (input, rendering.output, sampleRate, rendering.delayBound);
    const double splicedRatio = clickRatio (input, spliced, sampleRate, rendering.delayBound);
    EXPECT_LE (joined, clickLimit);
    EXPECT_GT (splicedRatio, 10.0);
}

TEST_F (MonoPitchShifterPlucks, anAttackComesOutAtTheReportedLatency)
{
    for (const double sampleRate : sampleRates)
    {
        for (const auto& note : pluckedNotes)
        {
            SCOPED_TRACE (testing::Message() << note.name << " at " << sampleRate << " Hz");
            const auto& [input, rendering] = pluck (sampleRate, note);

            // Where each first reaches half its peak; the output's peak is the input's, give or
            // take what the interpolator makes of the waveform's corners.
            const auto inputAttack = firstReaching (input, 0.5 * Measure::peak (input.data(), input.size()));
            const auto outputAttack = firstReaching (rendering.output, 0.5 * Measure::peak (rendering.output.data(), rendering.output.size()));
            ASSERT_GE (inputAttack, static_cast<std::size_t> (samplesIn (onsetSeconds, sampleRate))) << "the fixture's attack";
            ASSERT_LE (inputAttack, static_cast<std::size_t> (samplesIn (onsetSeconds + 0.01, sampleRate))) << "the fixture's attack";

            const double delayMs = milliseconds (static_cast<double> (outputAttack) - static_cast<double> (inputAttack), sampleRate);
            const double latencyMs = milliseconds (rendering.latency, sampleRate);
            EXPECT_LE (delayMs, 5.0);
            EXPECT_NEAR (delayMs, latencyMs, 1.0);
        }
    }
}

TEST (MonoPitchShifterSound, aPluckOverAStillRingingNoteComesOutAtTheReportedLatency)
{
    // An E1 rings on; A1 is plucked over it at a moment when the delay has drifted at least
    // 5 ms above its minimum, so the attack is on time only if the delay goes back for it.
    for (const double sampleRate : sampleRates)
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz");
        const int length = samplesIn (2.0, sampleRate);
        auto input = Signals::pluckedTone (41.2, sampleRate, length, 0, 12, 0.35f);

        // The first block boundary after 0.6 s at which the delay has drifted far enough.
        MonoPitchShifter probe;
        probe.prepare (sampleRate);
        probe.setTransposeFactor (semitoneDown);
        std::vector<float> scratch (defaultBlockSize);
        int onset = 0;

        for (int done = 0; onset == 0 && done + defaultBlockSize <= length; done += defaultBlockSize)
        {
            probe.process (input.data() + done, scratch.data(), defaultBlockSize);
            const bool drifted = probe.currentDelaySamples() >= probe.latencySamples() + 0.005 * sampleRate;
            onset = done >= samplesIn (0.6, sampleRate) && drifted ? done + defaultBlockSize : 0;
        }

        ASSERT_GT (onset, 0) << "the delay never drifted 5 ms";

        const auto newNote = Signals::pluckedTone (55.0, sampleRate, length, onset, 12, 0.5f);

        for (int i = 0; i < length; ++i)
            input[static_cast<std::size_t> (i)] += newNote[static_cast<std::size_t> (i)];

        // The ringing note stays below half the new note's peak, so the first sample reaching it
        // belongs to the new attack.
        const double level = 0.5 * 0.5;
        const auto inputAttack = firstReaching (input, level, static_cast<std::size_t> (onset) - 1);
        ASSERT_LT (Measure::peak (input.data() + onset - samplesIn (0.1, sampleRate), static_cast<std::size_t> (samplesIn (0.1, sampleRate))), level);

        const auto rendering = render (input, sampleRate);
        const auto outputAttack = firstReaching (rendering.output, level, static_cast<std::size_t> (onset) - 1);
        const double delayMs = milliseconds (static_cast<double> (outputAttack) - static_cast<double> (inputAttack), sampleRate);

        EXPECT_NEAR (delayMs, milliseconds (rendering.latency, sampleRate), 1.0);
    }
}

//==============================================================================
TEST (MonoPitchShifterSound, twoNotesAtOnceStayFiniteAndNoLouderThanTheInput)
{
    // Both notes at half the usual peak. Not a single note's job: its residual off the two
    // harmonic series is reported, not held to a mark.
    const std::pair<Note, Note> pairs[] = { { { "E1", 41.2 }, { "B1", 61.74 } }, { { "E1", 41.2 }, { "G#2", 103.83 } } };

    for (const double sampleRate : sampleRates)
    {
        for (const auto& [low, high] : pairs)
        {
            SCOPED_TRACE (testing::Message() << low.name << " with " << high.name << " at " << sampleRate << " Hz");
            const int length = samplesIn (3.0, sampleRate);
            auto input = Signals::harmonicTone (low.hz, sampleRate, length, 12, 0.25f);
            const auto upper = Signals::harmonicTone (high.hz, sampleRate, length, 12, 0.25f);

            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] += upper[i];

            const auto rendering = render (input, sampleRate);
            ASSERT_TRUE (allFinite (rendering.output));

            const auto from = static_cast<std::size_t> (samplesIn (0.5, sampleRate));
            const double gainDb = decibels (meanSquare (rendering.output, from, input.size()) / meanSquare (input, from, input.size()));
            const double peakDb = 20.0 * std::log10 (Measure::peak (rendering.output.data(), input.size()) / Measure::peak (input.data(), input.size()));
            EXPECT_LE (gainDb, 1.0);
            EXPECT_LE (peakDb, 1.0);
        }
    }
}

//==============================================================================
TEST (MonoPitchShifterSound, silenceANoteCutShortADcOffsetNoiseJumpsOfNoteAndBrokenSamplesStayCleanAndBounded)
{
    for (const double sampleRate : sampleRates)
    {
        const int length = samplesIn (2.0, sampleRate);
        const auto pluckAt = samplesIn (0.05, sampleRate);

        const std::vector<float> silence (static_cast<std::size_t> (length), 0.0f);

        // E1 damped 0.5 s after its attack, within 2 ms as a palm mute does.
        auto cutShort = Signals::pluckedTone (41.2, sampleRate, length, pluckAt);
        const auto dampAt = static_cast<std::size_t> (pluckAt + samplesIn (0.5, sampleRate));
        const auto dampLength = static_cast<std::size_t> (samplesIn (0.002, sampleRate));
        const auto cutAt = dampAt + dampLength;

        for (std::size_t i = dampAt; i < cutShort.size(); ++i)
            cutShort[i] *= i < cutAt ? static_cast<float> (cutAt - i) / static_cast<float> (dampLength) : 0.0f;

        // An E1 pluck riding on a DC offset of a fifth of full scale from the first sample.
        constexpr float offset = 0.2f;
        auto withOffset = Signals::pluckedTone (41.2, sampleRate, length, pluckAt);

        for (auto& sample : withOffset)
            sample += offset;

        // B0, then G3, then B0, each a whole number of its periods long so that they meet at
        // zero crossings: abrupt, but with no step in the input itself.
        std::vector<float> jumps;

        for (const auto& [hz, periods] : { std::pair { 30.87, 31 }, std::pair { 196.0, 196 }, std::pair { 30.87, 31 } })
        {
            const auto part = Signals::harmonicTone (hz, sampleRate, samplesIn (periods / hz, sampleRate));
            jumps.insert (jumps.end(), part.begin(), part.end());
        }

        // No period at all: the delay must still come back by itself.
        const auto noise = Signals::noise (length, 0.3f, 7);

        // A pluck with a few samples that are not numbers, as a faulty source might send.
        auto broken = Signals::pluckedTone (41.2, sampleRate, length, pluckAt);
        broken[static_cast<std::size_t> (samplesIn (0.3, sampleRate))] = std::numeric_limits<float>::quiet_NaN();
        broken[static_cast<std::size_t> (samplesIn (0.6, sampleRate))] = std::numeric_limits<float>::infinity();
        broken[static_cast<std::size_t> (samplesIn (0.9, sampleRate))] = -std::numeric_limits<float>::infinity();

        const std::pair<const char*, const std::vector<float>*> cases[] = {
            { "silence", &silence },
            { "a note cut short", &cutShort },
            { "a DC offset", &withOffset },
            { "B0 to G3 and back", &jumps },
            { "noise", &noise },
            { "samples that are not numbers", &broken }
        };

        for (const auto& [name, input] : cases)
        {
            SCOPED_TRACE (testing::Message() << name << " at " << sampleRate << " Hz");
            const auto rendering = render (*input, sampleRate);

            ASSERT_TRUE (allFinite (rendering.output));
            EXPECT_LE (rendering.largestDelay, rendering.delayBound);
            EXPECT_LE (milliseconds (rendering.delayBound, sampleRate), 70.0);

            // The click measure reads what does not count as a number as silence, as the shifter does.
            auto heard = *input;
            std::replace_if (
                heard.begin(),
                heard.end(),
                [] (float value)
                { return ! std::isfinite (value); },
                0.0f);
            const double ratio = clickRatio (heard, rendering.output, sampleRate, rendering.delayBound);
            EXPECT_LE (ratio, clickLimit);
        }

        // What each case must also leave behind: silence stays exactly silent, a cut note
        // falls exactly silent once the delay has passed the cut, the offset comes through.
        EXPECT_EQ (Measure::peak (render (silence, sampleRate).output.data(), silence.size()), 0.0);

        const auto cutRendering = render (cutShort, sampleRate);
        const auto silentFrom = cutAt + static_cast<std::size_t> (cutRendering.delayBound);
        EXPECT_EQ (Measure::peak (cutRendering.output.data() + silentFrom, cutShort.size() - silentFrom), 0.0);

        const auto offsetRendering = render (withOffset, sampleRate);
        const auto tail = static_cast<std::size_t> (samplesIn (0.1, sampleRate));
        double outputMean = 0.0, inputMean = 0.0;

        for (std::size_t i = withOffset.size() - tail; i < withOffset.size(); ++i)
        {
            outputMean += static_cast<double> (offsetRendering.output[i]) / static_cast<double> (tail);
            inputMean += static_cast<double> (withOffset[i]) / static_cast<double> (tail);
        }

        EXPECT_NEAR (outputMean, inputMean, 0.01) << sampleRate << " Hz";
    }
}

TEST (MonoPitchShifterSound, atAFactorOfOneTheInputComesOutUnchangedLatencySamplesLater)
{
    for (const double sampleRate : sampleRates)
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz");
        auto input = Signals::pluckedTone (55.0, sampleRate, samplesIn (1.0, sampleRate), samplesIn (0.1, sampleRate));
        const auto noise = Signals::noise (static_cast<int> (input.size()), 0.05f, 3);

        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] += noise[i];

        MonoPitchShifter shifter;
        shifter.prepare (sampleRate);
        shifter.setTransposeFactor (1.0f);
        std::vector<float> output (input.size());
        shifter.process (input.data(), output.data(), static_cast<int> (input.size()));

        const auto latency = static_cast<std::size_t> (shifter.latencySamples());
        ASSERT_GT (latency, 0u);
        int mismatches = 0;

        for (std::size_t i = 0; i < output.size(); ++i)
            mismatches += output[i] != (i >= latency ? input[i - latency] : 0.0f) ? 1 : 0;

        EXPECT_EQ (mismatches, 0);
        EXPECT_LE (milliseconds (static_cast<double> (latency), sampleRate), 2.0);
    }
}

//==============================================================================
TEST (MonoPitchShifterBlocks, theOutputIsTheSameForEveryWayOfCuttingTheInputIntoBlocks)
{
    // A pluck, a jump of notes, noise and silence: every path the shifter takes.
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << sampleRate << " Hz");
        auto input = Signals::pluckedTone (41.2, sampleRate, samplesIn (1.0, sampleRate), samplesIn (0.02, sampleRate));

        for (const auto& part : { Signals::harmonicTone (196.0, sampleRate, samplesIn (0.4, sampleRate)),
                                  Signals::noise (samplesIn (0.3, sampleRate), 0.2f, 11),
                                  std::vector<float> (static_cast<std::size_t> (samplesIn (0.2, sampleRate)), 0.0f),
                                  Signals::pluckedTone (98.0, sampleRate, samplesIn (0.6, sampleRate)) })
            input.insert (input.end(), part.begin(), part.end());

        // One call for everything, beyond the prepared block size.
        const auto whole = render (input, sampleRate, { static_cast<int> (input.size()) });

        const std::vector<std::vector<int>> cuttings = { { 1 }, { 64 }, { 480 }, { 4096 }, { 1, 7, 300, 0, 1024, 13, 512, 2, 999 } };

        for (const auto& blockSizes : cuttings)
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << blockSizes.front() << (blockSizes.size() > 1 ? " and others" : ""));
            const auto cut = render (input, sampleRate, blockSizes);
            EXPECT_GE (cut.joins, blockSizes.front() == 4096 ? 1 : 4) << "joins were made";
            int mismatches = 0;

            for (std::size_t i = 0; i < input.size(); ++i)
                mismatches += cut.output[i] != whole.output[i] ? 1 : 0;

            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (MonoPitchShifterAllocation, processingAllocatesNothingAfterPrepare)
{
    constexpr double sampleRate = 48000.0;
    MonoPitchShifter shifter;
    shifter.prepare (sampleRate);
    shifter.setTransposeFactor (semitoneDown);

    // Every path: attacks out of silence and over a ringing note, period searches and joins,
    // the fallback jump on noise, silence, empty calls and calls beyond the prepared size.
    auto sound = Signals::pluckedTone (41.2, sampleRate, samplesIn (1.5, sampleRate), 100);
    const auto second = Signals::pluckedTone (98.0, sampleRate, static_cast<int> (sound.size()), samplesIn (1.0, sampleRate));

    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] += second[i];

    const auto noise = Signals::noise (samplesIn (1.0, sampleRate), 0.3f, 5);
    const std::vector<float> silence (static_cast<std::size_t> (samplesIn (0.5, sampleRate)), 0.0f);
    std::vector<float> output (sound.size());

    const std::pair<const std::vector<float>*, int> calls[] = {
        { &silence, 256 },
        { &sound, 1 },
        { &sound, 64 },
        { &sound, 0 },
        { &sound, 5000 },
        { &noise, 480 },
        { &silence, 4096 },
        { &sound, 512 }
    };

    const auto play = [&] (const std::vector<float>& signal, int blockSize)
    {
        for (std::size_t done = 0; done < signal.size();)
        {
            const auto count = std::min (static_cast<std::size_t> (blockSize), signal.size() - done);
            shifter.process (signal.data() + done, output.data(), static_cast<int> (count));
            done += blockSize == 0 ? signal.size() : count;
        }
    };

    std::size_t allocations = 0;
    int callsMade = 0;
    double largestDelay = 0.0;
    {
        AllocationCounter::ScopedAllocationCount counter;

        for (const auto& [signal, blockSize] : calls)
        {
            play (*signal, blockSize);
            largestDelay = std::max (largestDelay, shifter.currentDelaySamples());
            ++callsMade;
        }

        shifter.reset();
        shifter.setTransposeFactor (1.0f);
        play (sound, 256);
        allocations = counter.count();
    }

    EXPECT_EQ (callsMade, static_cast<int> (std::size (calls)));
    EXPECT_GT (largestDelay, shifter.latencySamples() + 0.01 * sampleRate) << "the delay drifted, so joins were made";
    EXPECT_EQ (allocations, 0u);
}
