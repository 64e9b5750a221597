#include "pitchshift/MixedRadixFft.h"

#include <cmath>
#include <stdexcept>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The fifth roots of unity that the radix-5 butterfly needs: exp(-2 pi i q / 5) has real parts
// cos 72 and cos 144 degrees and imaginary parts -sin 72 and -sin 144 (= -sin 36) degrees.
constexpr float cos72 = 0.309017f;
constexpr float cos144 = -0.809017f;
constexpr float sin36 = 0.58778524f;
constexpr float sin72 = 0.95105654f;
} // namespace

void MixedRadixFft::setSize (int newSize)
{
    if (newSize <= 0)
        throw std::invalid_argument ("MixedRadixFft: size must be positive");

    powerOfTwoSize = newSize & -newSize;
    radix = newSize / powerOfTwoSize;

    if (radix != 1 && radix != 5)
        throw std::invalid_argument ("MixedRadixFft: size must be a power of two times 1 or 5");

    size = newSize;
    powerOfTwoFft.setSize (powerOfTwoSize);

    const auto p = static_cast<std::size_t> (powerOfTwoSize);
    const auto twiddleCount = p * static_cast<std::size_t> (radix - 1);
    twiddleCos.resize (twiddleCount);
    twiddleSin.resize (twiddleCount);

    for (int j = 1; j < radix; ++j)
    {
        for (int k = 0; k < powerOfTwoSize; ++k)
        {
            const double angle = static_cast<double> (k) * -twoPi / static_cast<double> (powerOfTwoSize)
                                 * static_cast<double> (j) / static_cast<double> (radix);
            const auto index = static_cast<std::size_t> (j - 1) * p + static_cast<std::size_t> (k);
            twiddleCos[index] = static_cast<float> (std::cos (angle));
            twiddleSin[index] = static_cast<float> (std::sin (angle));
        }
    }

    gatheredReal.assign (static_cast<std::size_t> (size), 0.0f);
    gatheredImag.assign (static_cast<std::size_t> (size), 0.0f);
    rowsReal.assign (static_cast<std::size_t> (size), 0.0f);
    rowsImag.assign (static_cast<std::size_t> (size), 0.0f);
}

void MixedRadixFft::forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    perform<false> (inReal, inImag, outReal, outImag);
}

void MixedRadixFft::inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    perform<true> (inReal, inImag, outReal, outImag);
}

template <bool isInverse>
void MixedRadixFft::perform (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    const int p = powerOfTwoSize;

    if (radix == 1)
    {
        if constexpr (isInverse)
            powerOfTwoFft.inverse (inReal, inImag, outReal, outImag);
        else
            powerOfTwoFft.forward (inReal, inImag, outReal, outImag);
        return;
    }

    // x_j[m] = x[m r + j]: sequence j holds every r-th sample from j.
    for (int j = 0; j < radix; ++j)
    {
        float* rowReal = gatheredReal.data() + j * p;
        float* rowImag = gatheredImag.data() + j * p;

        for (int m = 0; m < p; ++m)
        {
            rowReal[m] = inReal[m * radix + j];
            rowImag[m] = inImag[m * radix + j];
        }
    }

    for (int j = 0; j < radix; ++j)
    {
        const int offset = j * p;

        if constexpr (isInverse)
            powerOfTwoFft.inverse (gatheredReal.data() + offset, gatheredImag.data() + offset, rowsReal.data() + offset, rowsImag.data() + offset);
        else
            powerOfTwoFft.forward (gatheredReal.data() + offset, gatheredImag.data() + offset, rowsReal.data() + offset, rowsImag.data() + offset);
    }

    // The inverse conjugates the twiddles and the butterfly's roots.
    const float turn = isInverse ? -1.0f : 1.0f;

    const float* x0Real = rowsReal.data();
    const float* x0Imag = rowsImag.data();
    float* x1Real = rowsReal.data() + p;
    float* x1Imag = rowsImag.data() + p;
    float* x2Real = x1Real + p;
    float* x2Imag = x1Imag + p;
    float* x3Real = x2Real + p;
    float* x3Imag = x2Imag + p;
    float* x4Real = x3Real + p;
    float* x4Imag = x3Imag + p;

    // Twiddle: X_j[k] x exp(-2 pi i j k / M), in place.
    for (int j = 1; j < radix; ++j)
    {
        float* rowReal = rowsReal.data() + j * p;
        float* rowImag = rowsImag.data() + j * p;
        const float* wCos = twiddleCos.data() + (j - 1) * p;
        const float* wSin = twiddleSin.data() + (j - 1) * p;

        for (int k = 0; k < p; ++k)
        {
            const float re = rowReal[k];
            const float im = rowImag[k];
            const float s = turn * wSin[k];
            rowReal[k] = re * wCos[k] - im * s;
            rowImag[k] = re * s + im * wCos[k];
        }
    }

    // Radix-5 butterfly: out[k + q P] = sum over j of X_j[k] exp(-2 pi i j q / 5). Pairing the
    // inputs symmetrically (1 with 4, 2 with 3) leaves two real combinations of sums and two
    // imaginary combinations of differences.
    const float sinA = turn * sin72;
    const float sinB = turn * sin36;

    for (int k = 0; k < p; ++k)
    {
        const float sum14Real = x1Real[k] + x4Real[k];
        const float sum14Imag = x1Imag[k] + x4Imag[k];
        const float diff14Real = x1Real[k] - x4Real[k];
        const float diff14Imag = x1Imag[k] - x4Imag[k];
        const float sum23Real = x2Real[k] + x3Real[k];
        const float sum23Imag = x2Imag[k] + x3Imag[k];
        const float diff23Real = x2Real[k] - x3Real[k];
        const float diff23Imag = x2Imag[k] - x3Imag[k];

        outReal[k] = x0Real[k] + sum14Real + sum23Real;
        outImag[k] = x0Imag[k] + sum14Imag + sum23Imag;

        const float even1Real = x0Real[k] + cos72 * sum14Real + cos144 * sum23Real;
        const float even1Imag = x0Imag[k] + cos72 * sum14Imag + cos144 * sum23Imag;
        const float even2Real = x0Real[k] + cos144 * sum14Real + cos72 * sum23Real;
        const float even2Imag = x0Imag[k] + cos144 * sum14Imag + cos72 * sum23Imag;

        // The odd parts get multiplied by -i: (a + bi)(-i) = b - ai.
        const float odd1Real = sinA * diff14Real + sinB * diff23Real;
        const float odd1Imag = sinA * diff14Imag + sinB * diff23Imag;
        const float odd2Real = sinB * diff14Real - sinA * diff23Real;
        const float odd2Imag = sinB * diff14Imag - sinA * diff23Imag;

        outReal[k + p] = even1Real + odd1Imag;
        outImag[k + p] = even1Imag - odd1Real;
        outReal[k + 4 * p] = even1Real - odd1Imag;
        outImag[k + 4 * p] = even1Imag + odd1Real;
        outReal[k + 2 * p] = even2Real + odd2Imag;
        outImag[k + 2 * p] = even2Imag - odd2Real;
        outReal[k + 3 * p] = even2Real - odd2Imag;
        outImag[k + 3 * p] = even2Imag + odd2Real;
    }
}
