#include "pitchshift/FrequencyMap.h"
#include "pitchshift/Transposition.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// The shifter's geometry: 320 bands of a 640-point transform, frames 144 samples apart.
constexpr int bands = 320;
constexpr int hop = 144;

const double semitoneDown = static_cast<double> (Transposition::semitoneDownFactor);

class FrequencyMapTest : public ::testing::Test
{
protected:
    void SetUp() override { map.setSize (bands, hop); }

    // The given band energies, `floor` elsewhere.
    static std::vector<float> withEnergies (const std::map<int, float>& energies, float floor = 0.0f)
    {
        std::vector<float> result (bands, floor);

        for (const auto& [band, energy] : energies)
            result[static_cast<std::size_t> (band)] = energy;

        return result;
    }

    static std::vector<float> randomEnergies (std::uint32_t seed)
    {
        testsupport::SeededRandom random (seed);
        return random.uniformFloats (bands, 0.01f, 1.0f);
    }

    void build (const std::vector<float>& energies, float factor = Transposition::semitoneDownFactor)
    {
        ASSERT_EQ (energies.size(), static_cast<std::size_t> (bands));
        map.build (energies.data(), factor);
        ASSERT_EQ (points().size(), static_cast<std::size_t> (bands));
    }

    // Where a partial at `centre` (input bands) should land: the same frequency, (centre + 1/2)
    // / 640 cycles per sample, times the factor, back in band units.
    static double expectedOutput (double centre, double factor) { return (centre + 0.5) * factor - 0.5; }

    // Where output band b reads when the whole spectrum is transposed: the input position whose
    // frequency times the factor is band b's.
    static double transposedPosition (int b, double factor) { return (b + 0.5) / factor - 0.5; }

    const std::vector<FrequencyMap::MapPoint>& points() const { return map.getPoints(); }
    const std::vector<FrequencyMap::Peak>& peaks() const { return map.getPeaks(); }

    void expectEveryBandReadsItself() const
    {
        for (int b = 0; b < bands; ++b)
        {
            SCOPED_TRACE ("band " + std::to_string (b));
            const auto& point = points()[static_cast<std::size_t> (b)];
            ASSERT_EQ (point.inputBin, static_cast<float> (b));
            ASSERT_EQ (point.freqGrad, 1.0f);
        }
    }

    void expectEveryBandTransposed (double freqGradTolerance) const
    {
        for (int b = 0; b < bands; ++b)
        {
            SCOPED_TRACE ("band " + std::to_string (b));
            const auto& point = points()[static_cast<std::size_t> (b)];
            ASSERT_NEAR (static_cast<double> (point.inputBin), transposedPosition (b, semitoneDown), 1e-3);
            ASSERT_NEAR (static_cast<double> (point.freqGrad), 1.0 / semitoneDown, freqGradTolerance);
        }
    }

    FrequencyMap map;
};
} // namespace

TEST_F (FrequencyMapTest, energiesWithNoPeaksMapEveryBandToItself)
{
    // A busy frame first, so that the map and the peaks hold something else.
    build (randomEnergies (1));
    ASSERT_FALSE (peaks().empty());

    build (std::vector<float> (bands, 0.0f));

    EXPECT_TRUE (peaks().empty());
    expectEveryBandReadsItself();
}

TEST_F (FrequencyMapTest, aSinglePeakLandsWhereItsFrequencyGoesAndEveryOtherBandIsTransposedToo)
{
    // A three-band partial; its centre is the energy-weighted mean band.
    build (withEnergies ({ { 99, 0.6f }, { 100, 1.0f }, { 101, 0.8f } }));
    const double centre = (99.0 * 0.6 + 100.0 * 1.0 + 101.0 * 0.8) / (0.6 + 1.0 + 0.8);

    ASSERT_EQ (peaks().size(), 1u);
    EXPECT_NEAR (static_cast<double> (peaks()[0].input), centre, 1e-4);
    EXPECT_NEAR (static_cast<double> (peaks()[0].output), expectedOutput (centre, semitoneDown), 1e-4);

    // Not a constant offset: the partial's own offset is about 5.6 bands, but band 0 moves by
    // 0.03 and band 319 by 19.
    expectEveryBandTransposed (1e-6);
}

TEST_F (FrequencyMapTest, theMapRunsThroughEveryPeakAndTransposesTheBandsBetweenAndBeyond)
{
    // Harmonics of a low note crowd too close for all of them to stand out: here only bands 3
    // and 40 are peaks, and the harmonics between must still come out transposed.
    build (withEnergies ({ { 3, 1.0f }, { 40, 1.0f } }));

    ASSERT_EQ (peaks().size(), 2u);
    const auto& last = peaks()[1];
    ASSERT_NE (std::floor (last.output), last.output) << "the last peak must land between bands";

    expectEveryBandTransposed (1e-4);

    // Between the peaks the map interpolates them: at each peak's output position it reads the
    // peak's centre.
    for (const auto& peak : peaks())
    {
        const int below = static_cast<int> (std::floor (peak.output));
        const float fraction = peak.output - static_cast<float> (below);
        const float low = points()[static_cast<std::size_t> (below)].inputBin;
        const float high = points()[static_cast<std::size_t> (below + 1)].inputBin;
        EXPECT_NEAR (low + (high - low) * fraction, peak.input, 1e-3f);
    }
}

TEST_F (FrequencyMapTest, aFactorOfExactlyOneMapsEveryBandToItselfWithoutLookingForPeaks)
{
    // Peaks found for another factor first, so that "none" is this frame's answer.
    build (withEnergies ({ { 100, 1.0f } }));
    ASSERT_FALSE (peaks().empty());

    build (withEnergies ({ { 100, 1.0f } }), 1.0f);

    EXPECT_TRUE (peaks().empty());
    expectEveryBandReadsItself();
}

TEST_F (FrequencyMapTest, aPartialAcrossTheMiddleBandIsOnePeakBesidePeaksInEitherHalf)
{
    // The peak scan runs its lower and upper halves side by side, split near band 160: a run
    // across the split must still come out whole, between the peaks on either side of it.
    const std::map<int, float> partials[] = {
        { { 20, 0.6f }, { 21, 1.0f }, { 22, 0.8f } },
        { { 159, 0.6f }, { 160, 1.0f }, { 161, 0.8f } },
        { { 250, 0.6f }, { 251, 1.0f }, { 252, 0.8f } },
    };
    std::map<int, float> energies;

    for (const auto& partial : partials)
        energies.insert (partial.begin(), partial.end());

    build (withEnergies (energies));

    ASSERT_EQ (peaks().size(), std::size (partials));

    for (std::size_t p = 0; p < std::size (partials); ++p)
    {
        SCOPED_TRACE ("peak " + std::to_string (p));
        double energySum = 0.0;
        double weightedSum = 0.0;

        for (const auto& [band, energy] : partials[p])
        {
            energySum += static_cast<double> (energy);
            weightedSum += band * static_cast<double> (energy);
        }

        const double centre = weightedSum / energySum;
        EXPECT_NEAR (static_cast<double> (peaks()[p].input), centre, 1e-4);
        EXPECT_NEAR (static_cast<double> (peaks()[p].output), expectedOutput (centre, semitoneDown), 1e-4);
    }

    expectEveryBandTransposed (1e-4);
}
