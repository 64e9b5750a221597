#include "pitchshift/PowerOfTwoFft.h"

#include <cmath>
#include <stdexcept>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo (int value) noexcept
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Radix-2 pass with unit twiddles: the last pass of a length 2 x 4^n transform.
void radix2BasePass (int stride, const float* xReal, const float* xImag, float* yReal, float* yImag) noexcept
{
    for (int q = 0; q < stride; ++q)
    {
        const float aReal = xReal[q], aImag = xImag[q];
        const float bReal = xReal[q + stride], bImag = xImag[q + stride];
        yReal[q] = aReal + bReal;
        yImag[q] = aImag + bImag;
        yReal[q + stride] = aReal - bReal;
        yImag[q + stride] = aImag - bImag;
    }
}
} // namespace

void PowerOfTwoFft::setSize (int newSize)
{
    if (! isPowerOfTwo (newSize))
        throw std::invalid_argument ("PowerOfTwoFft: size must be a power of two");

    size = newSize;

    passCount = 0;
    for (int length = size; length > 1; length /= 4)
        ++passCount;

    const auto twiddleCount = static_cast<std::size_t> ((3 * size) / 4);
    twiddleReal.resize (twiddleCount);
    twiddleImag.resize (twiddleCount);

    for (std::size_t k = 0; k < twiddleCount; ++k)
    {
        const double angle = static_cast<double> (k) * -twoPi / static_cast<double> (size);
        twiddleReal[k] = static_cast<float> (std::cos (angle));
        twiddleImag[k] = static_cast<float> (std::sin (angle));
    }

    workReal.assign (static_cast<std::size_t> (size), 0.0f);
    workImag.assign (static_cast<std::size_t> (size), 0.0f);
}

void PowerOfTwoFft::forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    perform<false> (inReal, inImag, outReal, outImag);
}

void PowerOfTwoFft::inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    perform<true> (inReal, inImag, outReal, outImag);
}

template <bool isInverse>
void PowerOfTwoFft::perform (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    if (size == 1)
    {
        outReal[0] = inReal[0];
        outImag[0] = inImag[0];
        return;
    }

    // Passes alternate between the work buffer and the output; start on whichever side makes the
    // last pass land in the output.
    const bool startInOutput = (passCount % 2) == 1;
    const float* sourceReal = inReal;
    const float* sourceImag = inImag;
    float* targetReal = startInOutput ? outReal : workReal.data();
    float* targetImag = startInOutput ? outImag : workImag.data();

    int stride = 1;

    for (int length = size; length > 1; length /= 4)
    {
        if (length == 2)
            radix2BasePass (stride, sourceReal, sourceImag, targetReal, targetImag);
        else
            radix4Pass<isInverse> (length, stride, sourceReal, sourceImag, targetReal, targetImag);

        sourceReal = targetReal;
        sourceImag = targetImag;
        const bool wroteOutput = targetReal == outReal;
        targetReal = wroteOutput ? workReal.data() : outReal;
        targetImag = wroteOutput ? workImag.data() : outImag;
        stride *= 4;
    }
}

// One decimation-in-frequency radix-4 pass of a self-sorting FFT. The data holds `stride`
// interleaved sequences of `length` samples (sample p of sequence q at q + stride p). Each is
// split into four sequences of length / 4, the r-th being
//     y_r[p] = w^(p r) (x[p] + (-i)^r x[p + m] + (-1)^r x[p + 2m] + (i)^r x[p + 3m]),  m = length / 4,
// with w = exp(-2 pi i / length), stored at q + stride (4p + r) so that the next pass sees
// 4 x stride interleaved sequences and the final order is natural.
template <bool isInverse>
void PowerOfTwoFft::radix4Pass (int length, int stride, const float* xReal, const float* xImag, float* yReal, float* yImag) const noexcept
{
    const int quarter = length / 4;
    const int quarterOffset = stride * quarter;

    // The inverse turns by +i where the forward turns by -i, and uses conjugated twiddles.
    const float turn = isInverse ? -1.0f : 1.0f;

    for (int p = 0; p < quarter; ++p)
    {
        // exp(-2 pi i p r / length) = exp(-2 pi i p r stride / size)
        const int twiddleIndex = p * stride;
        const float w1Real = twiddleReal[static_cast<std::size_t> (twiddleIndex)];
        const float w2Real = twiddleReal[static_cast<std::size_t> (2 * twiddleIndex)];
        const float w3Real = twiddleReal[static_cast<std::size_t> (3 * twiddleIndex)];
        const float w1Imag = turn * twiddleImag[static_cast<std::size_t> (twiddleIndex)];
        const float w2Imag = turn * twiddleImag[static_cast<std::size_t> (2 * twiddleIndex)];
        const float w3Imag = turn * twiddleImag[static_cast<std::size_t> (3 * twiddleIndex)];

        const float* aReal = xReal + p * stride;
        const float* aImag = xImag + p * stride;
        const float* bReal = aReal + quarterOffset;
        const float* bImag = aImag + quarterOffset;
        const float* cReal = bReal + quarterOffset;
        const float* cImag = bImag + quarterOffset;
        const float* dReal = cReal + quarterOffset;
        const float* dImag = cImag + quarterOffset;

        float* y0Real = yReal + 4 * p * stride;
        float* y0Imag = yImag + 4 * p * stride;
        float* y1Real = y0Real + stride;
        float* y1Imag = y0Imag + stride;
        float* y2Real = y1Real + stride;
        float* y2Imag = y1Imag + stride;
        float* y3Real = y2Real + stride;
        float* y3Imag = y2Imag + stride;

        for (int q = 0; q < stride; ++q)
        {
            const float sumAcReal = aReal[q] + cReal[q];
            const float sumAcImag = aImag[q] + cImag[q];
            const float diffAcReal = aReal[q] - cReal[q];
            const float diffAcImag = aImag[q] - cImag[q];
            const float sumBdReal = bReal[q] + dReal[q];
            const float sumBdImag = bImag[q] + dImag[q];
            // -i (b - d) in the forward direction, +i (b - d) in the inverse.
            const float turnedBdReal = turn * (bImag[q] - dImag[q]);
            const float turnedBdImag = turn * (dReal[q] - bReal[q]);

            y0Real[q] = sumAcReal + sumBdReal;
            y0Imag[q] = sumAcImag + sumBdImag;

            const float u1Real = diffAcReal + turnedBdReal;
            const float u1Imag = diffAcImag + turnedBdImag;
            const float u2Real = sumAcReal - sumBdReal;
            const float u2Imag = sumAcImag - sumBdImag;
            const float u3Real = diffAcReal - turnedBdReal;
            const float u3Imag = diffAcImag - turnedBdImag;

            y1Real[q] = u1Real * w1Real - u1Imag * w1Imag;
            y1Imag[q] = u1Real * w1Imag + u1Imag * w1Real;
            y2Real[q] = u2Real * w2Real - u2Imag * w2Imag;
            y2Imag[q] = u2Real * w2Imag + u2Imag * w2Real;
            y3Real[q] = u3Real * w3Real - u3Imag * w3Imag;
            y3Imag[q] = u3Real * w3Imag + u3Imag * w3Real;
        }
    }
}
