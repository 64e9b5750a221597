#include "ShifterTestAccess.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using Access = SpectralPitchShifterTestAccess;
using Shifter = SpectralPitchShifter;

constexpr int bands = 320;
const float semitoneDown = static_cast<float> (std::pow (2.0, static_cast<double> (-1.0f / 12.0f)));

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

    // A spectrum with the given band energies (real, non-negative amplitudes), zero elsewhere.
    static std::vector<ComplexFloat> withEnergies (const std::map<int, float>& energies, float floor = 0.0f)
    {
        std::vector<ComplexFloat> spectrum (bands, ComplexFloat { std::sqrt (floor), 0.0f });

        for (const auto& [band, energy] : energies)
            spectrum[static_cast<std::size_t> (band)] = { std::sqrt (energy), 0.0f };

        return spectrum;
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

    // Where a partial at `centre` (input bands) should land: the same frequency, (centre + 1/2)
    // / 640 cycles per sample, times the factor, back in band units.
    static double expectedOutput (double centre, double factor) { return (centre + 0.5) * factor - 0.5; }

    // Where output band b reads when the whole spectrum is transposed: the input position whose
    // frequency times the factor is band b's.
    static double transposedPosition (int b, double factor) { return (b + 0.5) / factor - 0.5; }

    const std::vector<Shifter::MapPoint>& map() const { return Access::outputMap (shifter); }
    const std::vector<Shifter::Peak>& peaks() const { return Access::peaks (shifter); }

    Shifter shifter;
};
} // namespace

TEST_F (SpectralProcessingTest, aSpectrumWithNoPeaksMapsEveryBandToItselfAndAnAllZeroFrameGivesExactlyZeroOutputs)
{
    // A busy frame first, so that outputs, predictions and previous inputs are all non-zero.
    run (randomSpectrum (1, 0.1f, 1.0f));
    ASSERT_FALSE (peaks().empty());

    run (std::vector<ComplexFloat> (bands));

    EXPECT_TRUE (peaks().empty());

    for (int b = 0; b < bands; ++b)
    {
        const auto& point = map()[static_cast<std::size_t> (b)];
        const auto& band = Access::bands (shifter)[static_cast<std::size_t> (b)];
        ASSERT_EQ (point.inputBin, static_cast<float> (b)) << "band " << b;
        ASSERT_EQ (point.freqGrad, 1.0f) << "band " << b;
        ASSERT_EQ (band.output.real, 0.0f) << "band " << b;
        ASSERT_EQ (band.output.imag, 0.0f) << "band " << b;
    }
}

TEST_F (SpectralProcessingTest, aSinglePeakLandsWhereItsFrequencyGoesAndEveryOtherBandIsTransposedToo)
{
    // A three-band partial; its centre is the energy-weighted mean band.
    const std::map<int, float> partial { { 99, 0.6f }, { 100, 1.0f }, { 101, 0.8f } };
    const double centre = (99.0 * 0.6 + 100.0 * 1.0 + 101.0 * 0.8) / (0.6 + 1.0 + 0.8);
    run (withEnergies (partial));

    ASSERT_EQ (peaks().size(), 1u);
    EXPECT_NEAR (static_cast<double> (peaks()[0].input), centre, 1e-4);
    EXPECT_NEAR (static_cast<double> (peaks()[0].output), expectedOutput (centre, static_cast<double> (semitoneDown)), 1e-4);

    // Not a constant offset: the partial's own offset is about 5.6 bands, but band 0 moves by
    // 0.03 and band 319 by 19.
    for (int b = 0; b < bands; ++b)
    {
        const auto& point = map()[static_cast<std::size_t> (b)];
        ASSERT_NEAR (static_cast<double> (point.inputBin), transposedPosition (b, static_cast<double> (semitoneDown)), 1e-3) << "band " << b;
        ASSERT_NEAR (static_cast<double> (point.freqGrad), 1.0 / static_cast<double> (semitoneDown), 1e-6) << "band " << b;
    }
}

TEST_F (SpectralProcessingTest, theMapRunsThroughEveryPeakAndTransposesTheBandsBetweenAndBeyond)
{
    // Harmonics of a low note crowd too close for all of them to stand out: here only bands 3
    // and 40 are peaks, and the harmonics between must still come out transposed.
    run (withEnergies ({ { 3, 1.0f }, { 40, 1.0f } }));

    ASSERT_EQ (peaks().size(), 2u);
    const auto& last = peaks()[1];
    ASSERT_NE (std::floor (last.output), last.output) << "the last peak must land between bands";

    for (int b = 0; b < bands; ++b)
    {
        SCOPED_TRACE ("band " + std::to_string (b));
        const auto& point = map()[static_cast<std::size_t> (b)];
        ASSERT_NEAR (static_cast<double> (point.inputBin), transposedPosition (b, static_cast<double> (semitoneDown)), 1e-3);
        ASSERT_NEAR (static_cast<double> (point.freqGrad), 1.0 / static_cast<double> (semitoneDown), 1e-4);
    }

    // Between the peaks the map interpolates them: at each peak's output position it reads the
    // peak's centre.
    for (const auto& peak : peaks())
    {
        const int below = static_cast<int> (std::floor (peak.output));
        const float fraction = peak.output - static_cast<float> (below);
        const float low = map()[static_cast<std::size_t> (below)].inputBin;
        const float high = map()[static_cast<std::size_t> (below + 1)].inputBin;
        EXPECT_NEAR (low + (high - low) * fraction, peak.input, 1e-3f);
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
            const auto& prediction = Access::predictions (shifter)[static_cast<std::size_t> (b)];
            const auto& output = Access::bands (shifter)[static_cast<std::size_t> (b)].output;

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

TEST_F (SpectralProcessingTest, aFactorOfExactlyOneMapsEveryBandToItselfWithoutLookingForPeaks)
{
    prepare (1.0f);
    run (withEnergies ({ { 100, 1.0f } }));

    EXPECT_TRUE (peaks().empty());

    for (int b = 0; b < bands; ++b)
        ASSERT_EQ (map()[static_cast<std::size_t> (b)].inputBin, static_cast<float> (b)) << "band " << b;

    EXPECT_EQ (Access::bands (shifter)[100].inputEnergy, 1.0f);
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

    Access::predictAcrossFrequencySteadily (shifter, stride);

    for (int b = 0; b < bands; ++b)
    {
        const auto& got = Access::bands (shifter)[static_cast<std::size_t> (b)].output;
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

TEST_F (SpectralProcessingTest, timeFactorsUpToTwoAreTheStrideThemselvesAndDrawNothing)
{
    for (float timeFactor : { 0.5f, 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE ("time factor " + std::to_string (timeFactor));
        const std::mt19937 before = Access::random (shifter);
        EXPECT_EQ (Access::drawStride (shifter, timeFactor), timeFactor);
        EXPECT_TRUE (Access::random (shifter) == before);
    }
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
    const float* inputs[] = { input.data() };
    float* outputs[] = { output.data() };

    // The first step sees an input advance of one sample: time factor 144, strides in
    // [-140, 144), two draws for each band that has both neighbours, one at either end.
    shifter.process (inputs, 1, outputs, 1);
    ASSERT_EQ (Access::timeFactor (shifter), 144.0f);

    std::mt19937 expected (seed);
    expected.discard (2 * (bands - 1));
    EXPECT_TRUE (Access::random (shifter) == expected);

    // The next step, 144 samples on, is in steady state.
    const float* rest[] = { input.data() + 1 };
    shifter.process (rest, 144, outputs, 144);
    ASSERT_EQ (Access::timeFactor (shifter), 1.0f);
    EXPECT_TRUE (Access::random (shifter) == expected);
}
