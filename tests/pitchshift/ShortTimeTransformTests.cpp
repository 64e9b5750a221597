#include "pitchshift/ShortTimeTransform.h"
#include "support/Random.h"
#include "support/ReferenceDft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
// The shifter's geometry: 576-sample frames every 144 samples, 640-point transform.
constexpr int frame = 576;
constexpr int hop = 144;
constexpr int fftLength = 640;
constexpr int bands = fftLength / 2;
constexpr std::size_t peak = frame / 2;

// The Kaiser shape for four-fold overlap, as designed.
constexpr double designBeta = 5.7356;

class ShortTimeTransformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transform.setSize (frame, hop, fftLength);
        transform.setKaiserWindow();
        transform.reset (0.1f);
    }

    // Appends samples to the history, as the shifter's input copy does.
    void feed (const std::vector<float>& samples, std::size_t from, std::size_t count)
    {
        transform.writeInput (samples.data() + from, static_cast<int> (count));
    }

    std::vector<std::complex<double>> spectrum() const
    {
        const ComplexFloat* bins = transform.getSpectrum();
        std::vector<std::complex<double>> result;

        for (int k = 0; k < bands; ++k)
            result.emplace_back (static_cast<double> (bins[k].real), static_cast<double> (bins[k].imag));

        return result;
    }

    // The analysis of the frame ending at `end` (exclusive) written independently: window the
    // 576 samples and take the half-bin DFT with time measured from the window's peak,
    // X[k] = sum over j of x[j] w[j] exp(-2 pi i (k + 1/2) (j - 288) / 640).
    std::vector<std::complex<double>> referenceAnalysis (const std::vector<float>& input, std::size_t end) const
    {
        const auto& window = transform.getAnalysisWindow();
        std::vector<std::complex<double>> result (bands);

        for (int k = 0; k < bands; ++k)
        {
            std::complex<double> sum;

            for (std::size_t j = 0; j < frame; ++j)
            {
                const double windowed = static_cast<double> (input[end - frame + j]) * static_cast<double> (window[j]);
                const auto time = static_cast<long long> (j) - static_cast<long long> (peak);
                sum += windowed * testsupport::unitRoot ((2 * k + 1) * time, 2 * fftLength, -1);
            }

            result[static_cast<std::size_t> (k)] = sum;
        }

        return result;
    }

    ShortTimeTransform transform;
};

double relativeError (const std::vector<std::complex<double>>& actual, const std::vector<std::complex<double>>& expected)
{
    double largestError = 0.0, largest = 0.0;

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        largestError = std::max (largestError, std::abs (actual[i] - expected[i]));
        largest = std::max (largest, std::abs (expected[i]));
    }

    return largestError / largest;
}
} // namespace

TEST_F (ShortTimeTransformTest, windowsAreEqualAndSymmetricAboutTheirPeakAtSample288)
{
    const auto& analysis = transform.getAnalysisWindow();
    const auto& synthesis = transform.getSynthesisWindow();

    ASSERT_EQ (analysis.size(), static_cast<std::size_t> (frame));
    EXPECT_EQ (analysis, synthesis);
    EXPECT_EQ (transform.getAnalysisOffset(), peak);
    EXPECT_EQ (transform.getSynthesisOffset(), peak);
    EXPECT_EQ (std::max_element (analysis.begin(), analysis.end()) - analysis.begin(), static_cast<std::ptrdiff_t> (peak));

    // Sample 0 (at p = -1) has no partner.
    for (std::size_t k = 1; k < peak; ++k)
        ASSERT_EQ (analysis[peak - k], analysis[peak + k]) << "k = " << k;
}

TEST_F (ShortTimeTransformTest, squaredWindowSamplesOneHopApartSumToOneAtEveryResidue)
{
    const auto& window = transform.getSynthesisWindow();
    int residuesChecked = 0;

    for (std::size_t residue = 0; residue < hop; ++residue)
    {
        double sum = 0.0;

        for (std::size_t i = residue; i < frame; i += hop)
            sum += static_cast<double> (window[i]) * static_cast<double> (window[i]);

        EXPECT_NEAR (sum, 1.0, 1e-6) << "residue " << residue;
        ++residuesChecked;
    }

    EXPECT_EQ (residuesChecked, hop);
}

TEST_F (ShortTimeTransformTest, windowFollowsAKaiserShapeWithBetaFivePointSevenFour)
{
    // Samples a hop apart share their normalisation, so their ratio is the bare Kaiser
    // shape I0(beta sqrt(1 - p^2)) / I0(beta), p = 2i / 576 - 1.
    const auto& window = transform.getSynthesisWindow();

    for (std::size_t i : { std::size_t { 0 }, std::size_t { 144 }, std::size_t { 432 } })
    {
        const double p = 2.0 * static_cast<double> (i) / frame - 1.0;
        const double expected = std::cyl_bessel_i (0.0, designBeta * std::sqrt (1.0 - p * p)) / std::cyl_bessel_i (0.0, designBeta);
        EXPECT_NEAR (static_cast<double> (window[i]) / static_cast<double> (window[peak]), expected, 1e-3 * expected) << "sample " << i;
    }
}

TEST_F (ShortTimeTransformTest, resetLeavesSilentOutputOverAPrefilledWindowSum)
{
    const auto& analysis = transform.getAnalysisWindow();
    const auto& synthesis = transform.getSynthesisWindow();
    const auto& windowSum = transform.getWindowSum();

    EXPECT_EQ (transform.getOutputReadPos(), static_cast<std::size_t> (hop));
    EXPECT_EQ (transform.readOutput(), 0.0f);

    // The first hop has been consumed.
    for (std::size_t i = 0; i < hop; ++i)
        ASSERT_EQ (windowSum[i], 1e-30f) << "position " << i;

    // Elsewhere: a tenth of what the current and earlier overlapping frames add in steady state,
    // 640 x the sum of the window products one hop apart from here to the frame's end.
    for (std::size_t i = hop; i < frame; ++i)
    {
        double products = 0.0;

        for (std::size_t j = i; j < frame; j += hop)
            products += static_cast<double> (analysis[j]) * static_cast<double> (synthesis[j]);

        const double expected = 0.1 * fftLength * products;
        ASSERT_NEAR (static_cast<double> (windowSum[i]), expected, 1e-5 * expected) << "position " << i;
    }
}

TEST_F (ShortTimeTransformTest, analysisMatchesTheWindowedHalfBinDftOfTheNewestFrameOrTheOneAHopBack)
{
    // 1000 samples wrap the 721-sample input ring.
    testsupport::SeededRandom random (5);
    const auto input = random.uniformFloats (1000, -1.0f, 1.0f);

    for (std::size_t from = 0; from < input.size(); from += 100)
        feed (input, from, 100);

    transform.analyse (0);
    const auto newest = spectrum();
    transform.analyse (hop);
    const auto previous = spectrum();

    EXPECT_LE (relativeError (newest, referenceAnalysis (input, 1000)), 1e-5);
    EXPECT_LE (relativeError (previous, referenceAnalysis (input, 1000 - hop)), 1e-5);
    EXPECT_GT (relativeError (previous, newest), 0.1) << "the two frames should differ";
}

TEST_F (ShortTimeTransformTest, unchangedSpectraOverlapAddBackToTheInput576SamplesLater)
{
    testsupport::SeededRandom random (6);
    const auto input = random.uniformFloats (6000, -1.0f, 1.0f);
    std::vector<float> output (input.size());
    std::size_t written = 0;

    // The shifter's schedule without the spectral processing: a frame every hop, one
    // output sample read per input sample.
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        if (i % hop == 0)
        {
            feed (input, written, i - written);
            written = i;
            transform.analyse (0);
            transform.synthesise();
        }

        output[i] = transform.readOutput();
        transform.advanceOutput (1);
    }

    // Past the fade-in of the pre-filled window sum, output = input delayed by 576 samples.
    int compared = 0;

    for (std::size_t i = 2000; i < input.size(); ++i, ++compared)
        ASSERT_NEAR (output[i], input[i - frame], 1e-5f) << "output sample " << i;

    EXPECT_EQ (compared, 4000);
}
