#include "ShifterTestAccess.h"
#include "pitchshift/Transposition.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using Access = SpectralPitchShifterTestAccess;
using Shifter = SpectralPitchShifter;

constexpr int bands = 320;
const float semitoneDown = Transposition::semitoneDownFactor;

// One step's spectral processing on hand-made spectra, after a normal configure.
class SpectralProcessingTest : public ::testing::Test
{
protected:
    void SetUp() override { prepare (semitoneDown); }

    void prepare (float factor)
    {
        shifter.seedRandom (99);
        shifter.configure();
        shifter.setTransposeFactor (factor);
        ASSERT_EQ (Access::bandCount (shifter), bands);
    }

    static std::vector<ComplexFloat> randomSpectrum (std::uint32_t seed, float low, float high)
    {
        testsupport::SeededRandom random (seed);
        std::vector<ComplexFloat> spectrum (bands);

        for (auto& bin : spectrum)
        {
            const double magnitude = random.uniform (static_cast<double> (low), static_cast<double> (high));
            const double phase = random.uniform (0.0, 6.283185307179586);
            bin = { static_cast<float> (magnitude * std::cos (phase)), static_cast<float> (magnitude * std::sin (phase)) };
        }

        return spectrum;
    }

    void run (const std::vector<ComplexFloat>& spectrum, float timeFactor = 1.0f)
    {
        Access::processSpectrum (shifter, spectrum, timeFactor);
    }

    const std::vector<FrequencyMap::MapPoint>& map() const { return Access::frequencyMap (shifter).getPoints(); }
    const std::vector<FrequencyMap::Peak>& peaks() const { return Access::frequencyMap (shifter).getPeaks(); }

    Shifter shifter;
};
} // namespace

TEST_F (SpectralProcessingTest, anAllZeroFrameGivesExactlyZeroOutputs)
{
    // A busy frame first, so that outputs, predictions and previous inputs are all non-zero.
    run (randomSpectrum (1, 0.1f, 1.0f));
    ASSERT_FALSE (peaks().empty());

    run (std::vector<ComplexFloat> (bands));

    EXPECT_TRUE (peaks().empty());

    for (int b = 0; b < bands; ++b)
    {
        const auto band = Access::bands (shifter)[static_cast<std::size_t> (b)];
        ASSERT_EQ (band.output.real, 0.0f) << "band " << b;
        ASSERT_EQ (band.output.imag, 0.0f) << "band " << b;
    }
}

TEST_F (SpectralProcessingTest, readsOutsideTheBandRangeGiveZero)
{
    struct Case
    {
        const char* name;
        float factor;
        int peakBand;
    };

    // Transposed down, the top output bands read above band 319: from band 160 down an octave,
    // from band 302 a semitone down.
    for (const Case& row : { Case { "octave down", 0.5f, 250 }, Case { "semitone down", semitoneDown, 20 } })
    {
        SCOPED_TRACE (row.name);
        prepare (row.factor);

        auto spectrum = randomSpectrum (2, 0.01f, 0.03f);
        spectrum[static_cast<std::size_t> (row.peakBand)] = { 1.0f, 0.0f };
        run (spectrum);

        int outsideReads = 0, insideReads = 0;

        for (int b = 0; b < bands; ++b)
        {
            const float position = map()[static_cast<std::size_t> (b)].inputBin;
            const auto prediction = Access::predictions (shifter)[static_cast<std::size_t> (b)];
            const auto output = Access::bands (shifter)[static_cast<std::size_t> (b)].output;

            if (position >= static_cast<float> (bands) || position <= -1.0f)
            {
                ++outsideReads;
                ASSERT_EQ (prediction.energy, 0.0f) << "band " << b << " reads " << position;
                ASSERT_TRUE (prediction.input.real == 0.0f && prediction.input.imag == 0.0f) << "band " << b;
                ASSERT_TRUE (output.real == 0.0f && output.imag == 0.0f) << "band " << b;
            }
            else if (position >= 0.0f && position <= static_cast<float> (bands - 1))
            {
                ++insideReads;
                ASSERT_GT (prediction.energy, 0.0f) << "band " << b << " reads " << position;
            }
        }

        EXPECT_GT (outsideReads, 10);
        EXPECT_GT (insideReads, 100);
    }
}

// The steady pass across frequency, written out as a sum over neighbours: each neighbour's output
// turned by the band's prediction times the conjugate of the neighbour's, lower neighbours
// already replaced, upper ones not yet; a band whose sum is too quiet takes its own input's
// phase. The frames rise gently from near-silence, so the lowest bands take that way out and the
// first bands above them are related to them with comparable weight.
TEST_F (SpectralProcessingTest, theSteadyPassAcrossFrequencyEqualsTheNeighbourSumWrittenOut)
{
    constexpr int stride = 4;

    const auto risingSpectrum = [] (std::uint32_t seed)
    {
        auto spectrum = randomSpectrum (seed, 0.7f, 1.0f);

        for (int b = 0; b < bands; ++b)
            spectrum[static_cast<std::size_t> (b)] = spectrum[static_cast<std::size_t> (b)] * std::min (1.0f, 1e-4f * std::pow (10.0f, 0.025f * static_cast<float> (b)));

        return spectrum;
    };

    run (risingSpectrum (5));
    const auto spectrum = risingSpectrum (6);
    Access::predictAlongTime (shifter, spectrum);
    const auto predicted = Access::bands (shifter); // outputs as predicted along time
    const auto& predictions = Access::predictions (shifter);

    std::vector<ComplexFloat> expected (bands);
    int quietBands = 0;

    for (int b = 0; b < bands; ++b)
    {
        const auto at = [&] (int n)
        { return predicted[static_cast<std::size_t> (n)].output; };
        const auto done = [&] (int n)
        { return expected[static_cast<std::size_t> (n)]; };
        const ComplexFloat own = at (b);
        ComplexFloat sum;

        for (int n : { b - 1, b - stride })
            if (n >= 0)
                sum = sum + done (n) * (own * conjugate (at (n)));

        for (int n : { b + 1, b + stride })
            if (n < bands)
                sum = sum + at (n) * conjugate (at (n) * conjugate (own));

        const auto& prediction = predictions[static_cast<std::size_t> (b)];
        float sumEnergy = squaredMagnitude (sum);

        if (sumEnergy <= 1e-15f)
        {
            ++quietBands;
            sum = prediction.input;
            sumEnergy = squaredMagnitude (prediction.input) + 1e-15f;
        }

        expected[static_cast<std::size_t> (b)] = sum * std::sqrt (prediction.energy / sumEnergy);
    }

    ASSERT_GT (quietBands, 5);
    ASSERT_LT (quietBands, 100);

    Access::predictAcrossFrequencySteadily (shifter);

    for (int b = 0; b < bands; ++b)
    {
        const auto got = Access::bands (shifter)[static_cast<std::size_t> (b)].output;
        const auto& want = expected[static_cast<std::size_t> (b)];
        const float scale = std::sqrt (squaredMagnitude (want)) + 1e-12f;
        ASSERT_NEAR (got.real, want.real, 1e-4f * scale) << "band " << b;
        ASSERT_NEAR (got.imag, want.imag, 1e-4f * scale) << "band " << b;
    }
}

TEST_F (SpectralProcessingTest, largeTimeFactorsDrawStridesUniformlyFromFourMinusTheFactorUpToTheFactor)
{
    constexpr int draws = 20000;
    float lowest = 1e9f, highest = -1e9f;
    double sum = 0.0;

    for (int i = 0; i < draws; ++i)
    {
        const float stride = Access::drawStride (shifter, 144.0f);
        ASSERT_GE (stride, -140.0f);
        ASSERT_LT (stride, 144.0f);
        lowest = std::min (lowest, stride);
        highest = std::max (highest, stride);
        sum += static_cast<double> (stride);
    }

    // Uniform over [-140, 144): both ends reached, mean 2 (standard error 0.6).
    EXPECT_LT (lowest, -139.0f);
    EXPECT_GT (highest, 143.0f);
    EXPECT_NEAR (sum / draws, 2.0, 3.0);
}

TEST (SpectralPitchShifterJitter, theFirstStepAfterConstructionJittersEveryStrideAndSteadyStepsDrawNothing)
{
    constexpr std::uint32_t seed = 2024;
    Shifter shifter;
    shifter.seedRandom (seed);
    shifter.configure();
    shifter.setTransposeFactor (semitoneDown);

    testsupport::SeededRandom random (3);
    const auto input = random.uniformFloats (145, -0.5f, 0.5f);
    std::vector<float> output (input.size());

    // The first step sees an input advance of one sample: time factor 144, strides in
    // [-140, 144), two draws for each band that has both neighbours, one at either end.
    shifter.process (input.data(), output.data(), 1);
    ASSERT_EQ (Access::timeFactor (shifter), 144.0f);

    std::mt19937 expected (seed);
    expected.discard (2 * (bands - 1));
    EXPECT_TRUE (Access::random (shifter) == expected);

    // The next step, 144 samples on, is in steady state.
    shifter.process (input.data() + 1, output.data() + 1, 144);
    ASSERT_EQ (Access::timeFactor (shifter), 1.0f);
    EXPECT_TRUE (Access::random (shifter) == expected);
}
