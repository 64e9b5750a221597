/*
 * Checks when SpectralPitchShifter runs its spectral steps as samples arrive in blocks, by reading
 * its internal state through the test access struct. Every test prepares a shifter the same way
 * and feeds seeded noise or silence, mostly through processInBlocks, whose callback inspects the
 * shifter after each block. The tests expect steps at multiples of 144 samples from the first
 * sample whatever the block size, output identical to one-sample processing, a copy-through bypass
 * after a run of silence that clears the bands but keeps the predictions, and a second configure
 * that clears bands and rings but keeps predictions and input offset.
 */
#include "ShifterTestAccess.h"
#include "pitchshift/Transposition.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Access = SpectralPitchShifterTestAccess;

// Samples between steps; the expected latencies are two hops each and four in all.
constexpr int hop = 144;
// The all-ones value samplesSinceStep holds when a step is due at the next processed sample, as
// the tests read it after configure and during the bypass.
constexpr std::uint64_t stepDue = ~std::uint64_t { 0 };

void prepare (SpectralPitchShifter& shifter)
{
    // A fixed seed makes the jittered strides repeat, so two shifters fed the same input can be
    // compared sample for sample.
    shifter.seedRandom (1234);
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
}

std::vector<float> noise (std::size_t count, std::uint32_t seed, float level = 0.5f)
{
    // The same seed gives the same samples, uniform in [-level, level].
    testsupport::SeededRandom random (seed);
    return random.uniformFloats (count, -level, level);
}

// Processes one block in place of the processor.
std::vector<float> processBlock (SpectralPitchShifter& shifter, const float* input, int count)
{
    // The clamp keeps a negative count from turning into a huge size_t length.
    std::vector<float> output (static_cast<std::size_t> (std::max (0, count)));
    shifter.process (input, output.data(), count);
    return output;
}

std::vector<float> processBlock (SpectralPitchShifter& shifter, const std::vector<float>& input)
{
    return processBlock (shifter, input.data(), static_cast<int> (input.size()));
}

// Processes `input` in blocks of `blockSize`, calling `afterBlock` with the end of each block
// (in samples from the start).
std::vector<float> processInBlocks (SpectralPitchShifter& shifter, const std::vector<float>& input, int blockSize, const std::function<void (std::size_t)>& afterBlock = {})
{
    std::vector<float> output;

    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t> (blockSize))
    {
        // The last block may be short: 1000 samples in blocks of 256 go as 256, 256, 256 and 232,
        // and the callback then sees 1000.
        const auto count = std::min (static_cast<std::size_t> (blockSize), input.size() - start);
        const auto block = processBlock (shifter, input.data() + start, static_cast<int> (count));
        output.insert (output.end(), block.begin(), block.end());

        if (afterBlock)
            afterBlock (start + count);
    }

    return output;
}

bool allBandsZero (const SpectralPitchShifter& shifter)
{
    const auto isZero = [] (ComplexFloat value)
    { return value.real == 0.0f && value.imag == 0.0f; };

    // Each band's current and previous spectrum, output and energy must all be exactly zero.
    const auto bands = Access::bands (shifter);
    return std::all_of (bands.begin(), bands.end(), [&] (const Access::Band& band)
                        { return isZero (band.input) && isZero (band.prevInput) && isZero (band.output) && band.inputEnergy == 0.0f; });
}

bool samePredictions (const std::vector<Access::Prediction>& a, const std::vector<Access::Prediction>& b)
{
    // The four-iterator std::equal also returns false when the two vectors differ in length;
    // energies and spectra are compared exactly.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
                       { return x.energy == y.energy && x.input.real == y.input.real && x.input.imag == y.input.imag; });
}
} // namespace

TEST (SpectralPitchShifterScheduling, reportsLatenciesOf288SamplesEachAnd576InAll)
{
    SpectralPitchShifter shifter;
    prepare (shifter);

    EXPECT_EQ (shifter.inputLatency(), 288);
    EXPECT_EQ (shifter.outputLatency(), 288);
    EXPECT_EQ (shifter.latencySamples(), 576);
}

TEST (SpectralPitchShifterScheduling, oneSampleBlocksShowAStepAtEvery144thSampleFromTheFirst)
{
    SpectralPitchShifter shifter;
    prepare (shifter);
    const auto input = noise (1000, 1);
    std::vector<std::size_t> stepSamples;

    processInBlocks (shifter, input, 1, [&] (std::size_t end)
                     {
        // The block is one sample long, so a count of 1 means the step ran at that sample, whose
        // index is end - 1.
        if (Access::samplesSinceStep (shifter) == 1) // a step ran at this block's only sample
            stepSamples.push_back (end - 1);

        if (end == 1)
        {
            // The first step: the input moved by one sample, so the previous frame is re-analysed
            // and the neighbour strides are jittered.
            EXPECT_TRUE (Access::reanalysePrev (shifter));
            // The factor is the hop over how far the input moved since the previous step's frame:
            // 144 / 1.
            EXPECT_EQ (Access::timeFactor (shifter), 144.0f);
        }
        else if (end == hop + 1)
        {
            EXPECT_FALSE (Access::reanalysePrev (shifter));
            // At sample 144 the input has moved exactly one hop, so 144 / 144 = 1 and the previous
            // frame is kept.
            EXPECT_EQ (Access::timeFactor (shifter), 1.0f);
        } });

    // Seven steps fit in 1000 samples; the next would fall at 1008.
    const std::vector<std::size_t> expected { 0, 144, 288, 432, 576, 720, 864 };
    EXPECT_EQ (stepSamples, expected);
}

TEST (SpectralPitchShifterScheduling, with256SampleBlocksStepsFallAt0And144ThenAt32And176)
{
    SpectralPitchShifter shifter;
    prepare (shifter);
    const auto input = noise (512, 2);

    // After a block, samplesSinceStep counts from the block's last step to its end, and
    // prevInputOffset holds that step relative to the next block.
    processBlock (shifter, input.data(), 256);
    // The first block's steps fall at 0 and 144; from 144 to the block's end is 112 samples, and
    // that step lies 112 before the next block.
    EXPECT_EQ (Access::samplesSinceStep (shifter), 256u - 144u);
    EXPECT_EQ (Access::prevInputOffset (shifter), 144 - 256);

    processBlock (shifter, input.data() + 256, 256);
    // The second block's steps fall at 288 and 432, that is 32 and 176 within the block, so 80
    // samples remain after the last.
    EXPECT_EQ (Access::samplesSinceStep (shifter), 256u - 176u);
    EXPECT_EQ (Access::prevInputOffset (shifter), 176 - 256);
    EXPECT_EQ (Access::timeFactor (shifter), 1.0f) << "the input moved by exactly one hop";
}

TEST (SpectralPitchShifterScheduling, stepsStay144SamplesApartAcrossBlocksOfAnySize)
{
    for (int blockSize : { 256, 32, 100, 7, 1000 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        SpectralPitchShifter shifter;
        prepare (shifter);
        const auto input = noise (4000, 3);
        int blocksChecked = 0;

        processInBlocks (shifter, input, blockSize, [&] (std::size_t end)
                         {
            // Steps belong at 0, 144, 288, ... counted from the first sample.
            const std::size_t lastStep = (end - 1) / hop * hop;
            // For a block ending at 300, lastStep is 299 / 144 * 144 = 288, so samplesSinceStep
            // must be 12 and prevInputOffset -12.
            ASSERT_EQ (Access::samplesSinceStep (shifter), end - lastStep) << "block ending at " << end;
            ASSERT_EQ (Access::prevInputOffset (shifter), static_cast<int> (lastStep) - static_cast<int> (end)) << "block ending at " << end;

            // Only the first step, at sample 0, has a factor other than 1.
            if (lastStep > 0)
            {
                ASSERT_EQ (Access::timeFactor (shifter), 1.0f) << "block ending at " << end;
            }

            ++blocksChecked; });

        EXPECT_GT (blocksChecked, 3);
    }
}

TEST (SpectralPitchShifterScheduling, outputIsTheSameSampleForSampleWhateverTheBlockSize)
{
    const auto input = noise (3000, 4);
    SpectralPitchShifter reference;
    prepare (reference);
    // One-sample blocks give the reference every other block size must reproduce exactly.
    const auto expected = processInBlocks (reference, input, 1);

    for (int blockSize : { 256, 32, 100, 7, 1000 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        SpectralPitchShifter shifter;
        prepare (shifter);
        const auto output = processInBlocks (shifter, input, blockSize);

        ASSERT_EQ (output.size(), expected.size());
        const auto mismatch = std::mismatch (output.begin(), output.end(), expected.begin());
        EXPECT_EQ (mismatch.first, output.end()) << "first difference at sample " << (mismatch.first - output.begin());
    }
}

TEST (SpectralPitchShifterScheduling, afterTwoFramesOfSilenceAFurtherSilentBlockIsCopiedThroughAndClearsTheBands)
{
    SpectralPitchShifter shifter;
    prepare (shifter);
    processInBlocks (shifter, noise (10 * 256, 5), 256);

    // Silent by the shifter's measure (block energy 2.6e-16), yet every sample is non-zero, so
    // a copy is told apart from processed output.
    std::vector<float> quiet (256);
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = (i % 2 == 0 ? 1e-9f : -1e-9f);

    // Five blocks take the silence count from 0 to 1280; each is still processed.
    for (int block = 0; block < 5; ++block)
    {
        SCOPED_TRACE ("silent block " + std::to_string (block));
        // The shifter's output differs from the input, which shows the block was processed rather
        // than copied.
        EXPECT_NE (processBlock (shifter, quiet), quiet);
        EXPECT_TRUE (Access::hadInput (shifter));
    }

    // Taken before the bypass, to show the bypass leaves the predictions alone.
    const auto predictionsBefore = Access::predictions (shifter);

    for (int block = 5; block < 7; ++block)
    {
        SCOPED_TRACE ("silent block " + std::to_string (block));
        // Bypassed: the output is the input, bit for bit.
        EXPECT_EQ (processBlock (shifter, quiet), quiet);
        EXPECT_FALSE (Access::hadInput (shifter));
        EXPECT_TRUE (allBandsZero (shifter));
        EXPECT_EQ (Access::samplesSinceStep (shifter), stepDue);
    }

    EXPECT_TRUE (samePredictions (Access::predictions (shifter), predictionsBefore)) << "the bypass clears only the bands";

    // Sound returns: a step runs at the first sample. The last processed block ended at 3840
    // and its last step was at 3744, so the input has moved by 96 samples since.
    const auto sound = noise (1, 6);
    // Ten noise blocks and five quiet ones end at 3840; 3840 - 3744 = 96, so the factor is 144 /
    // 96 = 1.5 and the previous frame must be analysed again.
    processBlock (shifter, sound);

    EXPECT_TRUE (Access::hadInput (shifter));
    EXPECT_EQ (Access::silenceCounter (shifter), 0u);
    EXPECT_EQ (Access::samplesSinceStep (shifter), 1u);
    EXPECT_TRUE (Access::reanalysePrev (shifter));
    EXPECT_EQ (Access::timeFactor (shifter), 144.0f / 96.0f);
}

TEST (SpectralPitchShifterScheduling, aBlockWithEnergyOfAtLeast1em15IsNotSilent)
{
    // One-sample blocks whose single square lands either side of the threshold.
    const float threshold = 1e-15f;
    // Starts at the square root and steps down until the square falls below the threshold;
    // belowThreshold is then the largest such float found.
    float atThreshold = std::sqrt (threshold);

    while (atThreshold * atThreshold >= threshold)
        atThreshold = std::nextafter (atThreshold, 0.0f);

    const float belowThreshold = atThreshold;

    // Then steps up to the first float whose square reaches the threshold.
    while (atThreshold * atThreshold < threshold)
        atThreshold = std::nextafter (atThreshold, 1.0f);

    struct Case
    {
        const char* name;
        float sample;
        bool silent;
    };

    for (const Case& row : { Case { "just below", belowThreshold, true }, Case { "at or above", atThreshold, false } })
    {
        SCOPED_TRACE (row.name);
        SpectralPitchShifter shifter;
        prepare (shifter);
        // Six silent blocks: the sixth starts the bypass.
        processInBlocks (shifter, std::vector<float> (6 * 256, 0.0f), 256);
        ASSERT_FALSE (Access::hadInput (shifter));

        const std::vector<float> block { row.sample };
        const auto output = processBlock (shifter, block);

        if (row.silent)
        {
            EXPECT_EQ (output, block) << "still bypassed: copied through";
            EXPECT_FALSE (Access::hadInput (shifter));
            // Still bypassed, a step stays due.
            EXPECT_EQ (Access::samplesSinceStep (shifter), stepDue);
        }
        else
        {
            EXPECT_EQ (Access::silenceCounter (shifter), 0u);
            EXPECT_TRUE (Access::hadInput (shifter));
            // The silence count restarts and processing resumes with a step at the block's only
            // sample.
            EXPECT_EQ (Access::samplesSinceStep (shifter), 1u) << "processed, with a step at its first sample";
        }
    }
}

TEST (SpectralPitchShifterScheduling, aSecondConfigureKeepsThePredictionsButClearsBandsRingsAndWindowSum)
{
    SpectralPitchShifter shifter;
    prepare (shifter);
    // The extra 50 samples leave the input offset mid-hop, so keeping it is a real check.
    processInBlocks (shifter, noise (20 * 256 + 50, 7), 256);

    const auto predictionsBefore = Access::predictions (shifter);
    const auto prevInputOffsetBefore = Access::prevInputOffset (shifter);
    ASSERT_FALSE (allBandsZero (shifter));

    shifter.configure();

    EXPECT_TRUE (samePredictions (Access::predictions (shifter), predictionsBefore));
    EXPECT_TRUE (allBandsZero (shifter));
    EXPECT_EQ (Access::samplesSinceStep (shifter), stepDue);
    EXPECT_EQ (Access::prevInputOffset (shifter), prevInputOffsetBefore) << "configure leaves the input offset alone";

    SpectralPitchShifter fresh;
    prepare (fresh);
    // The window sum is reset to the same prefilled state as a newly prepared shifter.
    EXPECT_EQ (Access::transform (shifter).getWindowSum(), Access::transform (fresh).getWindowSum());

    // The input ring holds nothing: both frames analyse to silence. The output ring holds
    // nothing: every position reads zero.
    ShortTimeTransform rings = Access::transform (shifter);
    int positionsRead = 0;

    for (int samplesInPast : { 0, hop })
    {
        // Offsets 0 and hop analyse the newest frame and the one a hop earlier.
        rings.analyse (samplesInPast);
        const ComplexFloat* bins = rings.getSpectrum();

        for (int k = 0; k < rings.getBandCount(); ++k)
            ASSERT_TRUE (bins[k].real == 0.0f && bins[k].imag == 0.0f) << "bin " << k;
    }

    // 576 positions span the whole latency.
    for (int i = 0; i < 576; ++i, ++positionsRead)
    {
        ASSERT_EQ (rings.readOutput(), 0.0f) << "position " << i;
        rings.advanceOutput (1);
    }

    EXPECT_EQ (positionsRead, 576);
}

TEST (SpectralPitchShifterScheduling, everyOutputSampleIsWrittenWhateverTheBlockSize)
{
    // From a single sample to more than the history holds (a frame and a hop, 720 samples).
    for (bool bypassed : { false, true })
    {
        for (int blockSize : { 1, 150, 256, 1000 })
        {
            SCOPED_TRACE (std::string (bypassed ? "bypassed, " : "processing, ") + "blocks of " + std::to_string (blockSize));
            SpectralPitchShifter shifter;
            prepare (shifter);
            // Eight silent blocks of 256 put the shifter into the bypass; noise keeps it
            // processing.
            processInBlocks (shifter, bypassed ? std::vector<float> (2048, 0.0f) : noise (2048, 8), 256);
            ASSERT_EQ (Access::hadInput (shifter), ! bypassed);

            const auto input = bypassed ? std::vector<float> (1000, 0.0f) : noise (1000, 9);
            // NaN fill marks any sample the shifter fails to write.
            std::vector<float> output (static_cast<std::size_t> (blockSize), std::numeric_limits<float>::quiet_NaN());
            // Block sizes up to 1000 exceed the 720 samples of history, so a block must be handled
            // in parts.
            shifter.process (input.data(), output.data(), blockSize);

            EXPECT_TRUE (std::none_of (output.begin(), output.end(), [] (float x)
                                       { return std::isnan (x); }));
        }
    }
}
