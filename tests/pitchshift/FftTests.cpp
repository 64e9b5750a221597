/*
 * Checks the three FFT classes in two ways: against direct sums from support/ReferenceDft, and the
 * wide code against the baseline bit for bit. Inputs come from seeded random values, so each run
 * sees the same numbers. Accuracy is measured as the largest error divided by the largest
 * reference magnitude, which keeps one tolerance usable whatever a transform's scaling. Each
 * transform needs setSize before it is used, and setSize throws std::invalid_argument for lengths
 * it does not support.
 */
#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/MixedRadixFft.h"
#include "pitchshift/PowerOfTwoFft.h"
#include "pitchshift/WideCode.h"
#include "support/Random.h"
#include "support/ReferenceDft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using ComplexVector = std::vector<std::complex<double>>;

// Largest error relative to the largest reference magnitude.
constexpr double referenceTolerance = 1e-5;

// Works for complex and real containers alike through std::abs, and gives 0 for an empty one.
template <typename Container>
double largestMagnitude (const Container& values)
{
    double largest = 0.0;

    for (const auto& value : values)
        largest = std::max (largest, std::abs (value));

    return largest;
}

// Takes the largest absolute difference over expected's length, so actual needs at least that many
// elements, and scales it by the reference's peak rather than comparing each element alone.
double relativeError (const ComplexVector& actual, const ComplexVector& expected)
{
    double largestError = 0.0;

    for (std::size_t i = 0; i < expected.size(); ++i)
        largestError = std::max (largestError, std::abs (actual[i] - expected[i]));

    return largestError / largestMagnitude (expected);
}

// The same measure for real outputs from a float transform checked against a double reference,
// used for the half-bin inverse.
double relativeError (const std::vector<float>& actual, const std::vector<double>& expected)
{
    double largestError = 0.0;

    for (std::size_t i = 0; i < expected.size(); ++i)
        largestError = std::max (largestError, std::abs (static_cast<double> (actual[i]) - expected[i]));

    return largestError / largestMagnitude (expected);
}

ComplexVector randomComplex (std::size_t count, std::uint32_t seed)
{
    testsupport::SeededRandom random (seed);
    ComplexVector values (count);

    // Each part is rounded through float but kept as double, so the double reference and the float
    // transform work on identical values and the error measured is the transform's own.
    for (auto& value : values)
    {
        const double re = random.uniform (-1.0, 1.0);
        const double im = random.uniform (-1.0, 1.0);
        value = { static_cast<float> (re), static_cast<float> (im) }; // exactly representable inputs
    }

    return values;
}

// Runs a split-array complex transform (forward or inverse) and checks that it left its input alone.
template <typename Fft>
ComplexVector runSplit (Fft& fft, const ComplexVector& input, bool inverse)
{
    const std::size_t n = input.size();
    std::vector<float> inReal (n), inImag (n), outReal (n), outImag (n);

    for (std::size_t i = 0; i < n; ++i)
    {
        inReal[i] = static_cast<float> (input[i].real());
        inImag[i] = static_cast<float> (input[i].imag());
    }

    // Copies taken before the call, so the checks below can show the transform wrote only to its
    // output arrays.
    const auto keptReal = inReal;
    const auto keptImag = inImag;

    // The inverse is compared with the sum of sign +1 without a 1/N factor, so it is expected to
    // be unscaled.
    if (inverse)
        fft.inverse (inReal.data(), inImag.data(), outReal.data(), outImag.data());
    else
        fft.forward (inReal.data(), inImag.data(), outReal.data(), outImag.data());

    EXPECT_EQ (inReal, keptReal) << "the input was modified";
    EXPECT_EQ (inImag, keptImag) << "the input was modified";

    ComplexVector output (n);

    for (std::size_t i = 0; i < n; ++i)
        output[i] = { static_cast<double> (outReal[i]), static_cast<double> (outImag[i]) };

    return output;
}

// One object serves three seeds and both directions, so a value left over from one call would also
// show in the next.
template <typename Fft>
void expectMatchesDirectDft (int size)
{
    Fft fft;
    fft.setSize (size);

    for (std::uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto input = randomComplex (static_cast<std::size_t> (size), seed);

        EXPECT_LE (relativeError (runSplit (fft, input, false), testsupport::directDft (input, -1)), referenceTolerance) << "forward";
        EXPECT_LE (relativeError (runSplit (fft, input, true), testsupport::directDft (input, +1)), referenceTolerance) << "inverse";
    }
}

// 640 real samples give 320 complex bins at frequencies (k + 1/2)/640 cycles per sample, so there
// is no separate DC or Nyquist bin.
constexpr int halfBinSize = 640;
constexpr int halfBinBands = halfBinSize / 2;

std::vector<ComplexFloat> halfBinForward (HalfBinRealFft& fft, const std::vector<float>& frame)
{
    // Sized from the transform's own length: 640 gives 320 bins.
    std::vector<ComplexFloat> bins (static_cast<std::size_t> (fft.getSize() / 2));
    fft.forward (frame.data(), bins.data());
    return bins;
}

ComplexVector toDouble (const std::vector<ComplexFloat>& bins)
{
    ComplexVector result;

    for (const auto& bin : bins)
        result.emplace_back (static_cast<double> (bin.real), static_cast<double> (bin.imag));

    return result;
}

std::vector<double> toDouble (const std::vector<float>& samples)
{
    return { samples.begin(), samples.end() };
}

// The bit patterns of floats, so that a comparison tells 0 from -0 and misses no rounding.
std::vector<std::uint32_t> bitsOf (const float* values, std::size_t count)
{
    // memcpy reads the bit patterns without breaking aliasing rules, and it keeps -0 apart from 0,
    // which a float comparison would not.
    std::vector<std::uint32_t> bits (count);
    std::memcpy (bits.data(), values, count * sizeof (float));
    return bits;
}

std::vector<std::uint32_t> bitsOf (const std::vector<ComplexFloat>& bins)
{
    // Each bin is laid out as its real part, then its imaginary part, so one vector comparison
    // covers both parts of every bin.
    std::vector<float> parts;

    for (const auto& bin : bins)
    {
        parts.push_back (bin.real);
        parts.push_back (bin.imag);
    }

    return bitsOf (parts.data(), parts.size());
}

// Values of both signs spread over about 24 octaves, so that any change in the order of the sums
// and products (a different association, a fused multiply-add) shows in the last bits.
std::vector<float> scatteredFloats (std::size_t count, std::uint32_t seed)
{
    testsupport::SeededRandom random (seed);
    std::vector<float> values (count);

    for (auto& value : values)
        value = static_cast<float> (random.uniform (-1.0, 1.0) * std::exp2 (std::floor (random.uniform (-12.0, 12.0))));

    return values;
}
} // namespace

// The 256-bit copies of the kernels must give exactly the baseline's bits: the shifter's output
// is the same on every x86-64 processor, with or without AVX2.
TEST (MixedRadixFft, wideCodeGivesTheBaselineBitsAtEverySupportedLength)
{
    // The second setSize argument chooses the wide code, which cannot run without processor
    // support, so the test skips rather than fails.
    if (! WideCode::available())
        GTEST_SKIP() << "this processor runs the baseline code only";

    // Radix 1 runs one PowerOfTwoFft kernel, so the powers of two cover each of those.
    for (int size : { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 5, 10, 40, 160, 320, 1280, 5120 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        const auto n = static_cast<std::size_t> (size);
        MixedRadixFft baseline, wide;
        baseline.setSize (size, false);
        wide.setSize (size, true);

        const auto inReal = scatteredFloats (n, 41);
        const auto inImag = scatteredFloats (n, 42);
        std::vector<float> baselineReal (n), baselineImag (n), wideReal (n), wideImag (n);

        // Both objects get the very same input arrays, so any difference in bits can only come
        // from the code path.
        baseline.forward (inReal.data(), inImag.data(), baselineReal.data(), baselineImag.data());
        wide.forward (inReal.data(), inImag.data(), wideReal.data(), wideImag.data());
        EXPECT_EQ (bitsOf (wideReal.data(), n), bitsOf (baselineReal.data(), n)) << "forward, real parts";
        EXPECT_EQ (bitsOf (wideImag.data(), n), bitsOf (baselineImag.data(), n)) << "forward, imaginary parts";

        // The inverse runs on the original input rather than on the forward output, and it
        // overwrites the same output arrays.
        baseline.inverse (inReal.data(), inImag.data(), baselineReal.data(), baselineImag.data());
        wide.inverse (inReal.data(), inImag.data(), wideReal.data(), wideImag.data());
        EXPECT_EQ (bitsOf (wideReal.data(), n), bitsOf (baselineReal.data(), n)) << "inverse, real parts";
        EXPECT_EQ (bitsOf (wideImag.data(), n), bitsOf (baselineImag.data(), n)) << "inverse, imaginary parts";
    }
}

TEST (PowerOfTwoFft, matchesADirectDftAtEveryPowerOfTwoLengthInBothDirections)
{
    // Odd powers of two (2, 8, 32, 128) end on the radix-2 pass, even ones on radix 4.
    for (int size : { 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        expectMatchesDirectDft<PowerOfTwoFft> (size);
    }
}

TEST (PowerOfTwoFft, refusesLengthsThatAreNotPowersOfTwoUpTo1024)
{
    PowerOfTwoFft fft;

    // The list covers zero, a negative length, an odd length, 48 = 3 × 16, and 2048, which lies
    // beyond the 1024 limit.
    for (int size : { 0, -4, 3, 48, 2048 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        EXPECT_THROW (fft.setSize (size), std::invalid_argument);
    }
}

TEST (MixedRadixFft, matchesADirectDftAtThreeHundredAndTwentyPointsAndOtherSupportedLengths)
{
    for (int size : { 320, 80, 5, 64 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        expectMatchesDirectDft<MixedRadixFft> (size);
    }
}

TEST (MixedRadixFft, refusesLengthsWhoseOddFactorIsNotFive)
{
    MixedRadixFft fft;

    // These are 192, 224 and 200 = 25 × 8: the odd factors 3 and 7 are refused, and so is a
    // squared five.
    for (int size : { 0, 3 * 64, 7 * 32, 25 * 8 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        EXPECT_THROW (fft.setSize (size), std::invalid_argument);
    }
}

TEST (HalfBinRealFft, forwardMatchesTheHalfBinDftOfRandomFrames)
{
    HalfBinRealFft fft;
    fft.setSize (halfBinSize);

    for (std::uint32_t seed : { 11u, 12u, 13u, 14u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        testsupport::SeededRandom random (seed);
        const auto frame = random.uniformFloats (halfBinSize, -1.0f, 1.0f);

        const auto bins = halfBinForward (fft, frame);

        ASSERT_EQ (bins.size(), static_cast<std::size_t> (halfBinBands));
        // The reference computes the same half-bin sum in double over the frame, bin by bin.
        EXPECT_LE (relativeError (toDouble (bins), testsupport::halfBinRealDft (toDouble (frame))), referenceTolerance);
    }
}

TEST (HalfBinRealFft, inverseMatchesTheDirectInverseOfRandomSpectra)
{
    HalfBinRealFft fft;
    fft.setSize (halfBinSize);

    for (std::uint32_t seed : { 21u, 22u, 23u, 24u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        // The spectrum is 320 random bins, whose inverse is checked against the direct half-bin
        // inverse in double.
        const auto spectrum = randomComplex (halfBinBands, seed);
        std::vector<ComplexFloat> bins;

        for (const auto& bin : spectrum)
            bins.push_back ({ static_cast<float> (bin.real()), static_cast<float> (bin.imag()) });

        std::vector<float> samples (halfBinSize);
        fft.inverse (bins.data(), samples.data());

        EXPECT_LE (relativeError (samples, testsupport::halfBinRealInverse (spectrum)), referenceTolerance);
    }
}

TEST (HalfBinRealFft, impulseAtTimeZeroGivesUnitBinsAndAtTimeOneHalfABinOfTurn)
{
    HalfBinRealFft fft;
    fft.setSize (halfBinSize);

    // Time 639 is the frame's last sample and so the largest turn per bin. At time 0 every bin is
    // 1, and at time 1 bin 0 turns by 1/1280 of a cycle.
    for (int time : { 0, 1, 639 })
    {
        SCOPED_TRACE ("impulse at " + std::to_string (time));
        std::vector<float> frame (halfBinSize, 0.0f);
        frame[static_cast<std::size_t> (time)] = 1.0f;

        const auto bins = halfBinForward (fft, frame);

        // X[k] = exp(-2 pi i (k + 1/2) t / N)
        for (int k = 0; k < halfBinBands; ++k)
        {
            // (2k + 1)t over 2N steps of the unit circle is the same angle as (k + 1/2)t/N, and it
            // stays an integer, so the reference can be computed exactly.
            const auto expected = testsupport::unitRoot (static_cast<long long> ((2 * k + 1) * time), 2 * halfBinSize, -1);
            const auto& actual = bins[static_cast<std::size_t> (k)];
            ASSERT_NEAR (static_cast<double> (actual.real), expected.real(), 1e-6) << "bin " << k;
            ASSERT_NEAR (static_cast<double> (actual.imag), expected.imag(), 1e-6) << "bin " << k;
        }
    }
}

TEST (HalfBinRealFft, forwardThenInverseGivesSixHundredAndFortyTimesTheFrame)
{
    HalfBinRealFft fft;
    fft.setSize (halfBinSize);
    testsupport::SeededRandom random (31);
    const auto frame = random.uniformFloats (halfBinSize, -1.0f, 1.0f);

    auto bins = halfBinForward (fft, frame);
    std::vector<float> roundTrip (halfBinSize);
    fft.inverse (bins.data(), roundTrip.data());

    std::vector<double> expected;

    // The forward transform and then the inverse, with neither scaled, multiply the frame by the
    // length: a sample of 0.25 comes back as 160.
    for (float sample : frame)
        expected.push_back (640.0 * static_cast<double> (sample));

    EXPECT_LE (relativeError (roundTrip, expected), referenceTolerance);
}

TEST (HalfBinRealFft, wideCodeGivesTheBaselineBitsInBothDirections)
{
    if (! WideCode::available())
        GTEST_SKIP() << "this processor runs the baseline code only";

    // The shifter's length, one with a short radix-5 row and one with a plain power of two.
    for (int size : { halfBinSize, 40, 2048 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        const auto n = static_cast<std::size_t> (size);
        HalfBinRealFft baseline, wide;
        baseline.setSize (size, false);
        wide.setSize (size, true);

        // The sizes used are 640, 40 and 2048. For each, n scattered floats become the frame, and
        // a second set of n floats is paired into n/2 bins for the inverse.
        const auto frame = scatteredFloats (n, 51);
        const auto baselineBins = halfBinForward (baseline, frame);
        const auto wideBins = halfBinForward (wide, frame);
        EXPECT_EQ (bitsOf (wideBins), bitsOf (baselineBins)) << "forward";

        // The inverse of scattered bins rather than of the forward's output, so that it sees
        // values no real frame of this size would give.
        const auto spectrumValues = scatteredFloats (n, 52);
        std::vector<ComplexFloat> spectrum;

        // Consecutive values form one bin's real and imaginary parts, giving n/2 bins, which is
        // what inverse reads for size n.
        for (std::size_t k = 0; k < n; k += 2)
            spectrum.push_back ({ spectrumValues[k], spectrumValues[k + 1] });

        std::vector<float> baselineFrame (n), wideFrame (n);
        baseline.inverse (spectrum.data(), baselineFrame.data());
        wide.inverse (spectrum.data(), wideFrame.data());
        EXPECT_EQ (bitsOf (wideFrame.data(), n), bitsOf (baselineFrame.data(), n)) << "inverse";
    }
}
