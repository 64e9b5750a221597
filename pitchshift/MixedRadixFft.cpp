#include "pitchshift/MixedRadixFft.h"
#include "pitchshift/SignalMath.h"
#include "pitchshift/WideCode.h"

#include <cmath>
#include <stdexcept>

namespace
{
using SignalMath::twoPi;

// The fifth roots of unity that the radix-5 butterfly needs: exp(-2 pi i q / 5) has real parts
// cos 72 and cos 144 degrees and imaginary parts -sin 72 and -sin 144 (= -sin 36) degrees.
constexpr float cos72 = 0.309017f;
constexpr float cos144 = -0.809017f;
constexpr float sin36 = 0.58778524f;
constexpr float sin72 = 0.95105654f;

constexpr int fiveRadix = 5;

// The row length P is a compile-time constant in the two stages below, and their buffers are
// __restrict, as in PowerOfTwoFft: with runtime offsets between the rows, or without the promise
// that the buffers never overlap, the compiler keeps the loops scalar. Both stages are compiled
// twice, as PowerOfTwoFft's kernels are (see WideCode.h).

// x_j[m] = x[5m + j]: row j holds every fifth sample from j.
template <int rowLength>
[[gnu::always_inline]] inline void deinterleave (const float* __restrict inReal, const float* __restrict inImag, float* __restrict rowsReal, float* __restrict rowsImag) noexcept
{
    for (int j = 0; j < fiveRadix; ++j)
    {
        for (int m = 0; m < rowLength; ++m)
        {
            rowsReal[j * rowLength + m] = inReal[m * fiveRadix + j];
            rowsImag[j * rowLength + m] = inImag[m * fiveRadix + j];
        }
    }
}

// (re + i im)(c + i s) = (re c - im s) + (re s + im c)i
[[gnu::always_inline]] inline void twiddle (float re, float im, float c, float s, float& outReal, float& outImag) noexcept
{
    outReal = re * c - im * s;
    outImag = re * s + im * c;
}

// Twiddles row j by exp(-2 pi i j k / M), then combines the five rows with a radix-5 butterfly:
// out[k + q P] = sum over j of X_j[k] exp(-2 pi i j q / 5). Pairing the rows symmetrically (1
// with 4, 2 with 3) leaves two real combinations of sums and two imaginary combinations of
// differences. The inverse conjugates the twiddles and the roots.
template <int rowLength, bool isInverse>
[[gnu::always_inline]] inline void twiddleAndCombine (const float* __restrict rowsReal, const float* __restrict rowsImag, const float* __restrict twiddleCos, const float* __restrict twiddleSin, float* __restrict outReal, float* __restrict outImag) noexcept
{
    constexpr int p = rowLength;
    const float turn = isInverse ? -1.0f : 1.0f;
    const float sinA = turn * sin72;
    const float sinB = turn * sin36;

    const float* cos1 = twiddleCos;
    const float* cos2 = twiddleCos + p;
    const float* cos3 = twiddleCos + 2 * p;
    const float* cos4 = twiddleCos + 3 * p;
    const float* sin1 = twiddleSin;
    const float* sin2 = twiddleSin + p;
    const float* sin3 = twiddleSin + 2 * p;
    const float* sin4 = twiddleSin + 3 * p;

    for (int k = 0; k < p; ++k)
    {
        const float x0Real = rowsReal[k];
        const float x0Imag = rowsImag[k];
        float x1Real, x1Imag, x2Real, x2Imag, x3Real, x3Imag, x4Real, x4Imag;
        twiddle (rowsReal[p + k], rowsImag[p + k], cos1[k], turn * sin1[k], x1Real, x1Imag);
        twiddle (rowsReal[2 * p + k], rowsImag[2 * p + k], cos2[k], turn * sin2[k], x2Real, x2Imag);
        twiddle (rowsReal[3 * p + k], rowsImag[3 * p + k], cos3[k], turn * sin3[k], x3Real, x3Imag);
        twiddle (rowsReal[4 * p + k], rowsImag[4 * p + k], cos4[k], turn * sin4[k], x4Real, x4Imag);

        const float sum14Real = x1Real + x4Real, sum14Imag = x1Imag + x4Imag;
        const float diff14Real = x1Real - x4Real, diff14Imag = x1Imag - x4Imag;
        const float sum23Real = x2Real + x3Real, sum23Imag = x2Imag + x3Imag;
        const float diff23Real = x2Real - x3Real, diff23Imag = x2Imag - x3Imag;

        outReal[k] = x0Real + sum14Real + sum23Real;
        outImag[k] = x0Imag + sum14Imag + sum23Imag;

        const float even1Real = x0Real + cos72 * sum14Real + cos144 * sum23Real;
        const float even1Imag = x0Imag + cos72 * sum14Imag + cos144 * sum23Imag;
        const float even2Real = x0Real + cos144 * sum14Real + cos72 * sum23Real;
        const float even2Imag = x0Imag + cos144 * sum14Imag + cos72 * sum23Imag;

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
template <int rowLength>
void deinterleaveNarrow (const float* __restrict inReal, const float* __restrict inImag, float* __restrict rowsReal, float* __restrict rowsImag) noexcept
{
    deinterleave<rowLength> (inReal, inImag, rowsReal, rowsImag);
}

template <int rowLength, bool isInverse>
void combineNarrow (const float* __restrict rowsReal, const float* __restrict rowsImag, const float* __restrict twiddleCos, const float* __restrict twiddleSin, float* __restrict outReal, float* __restrict outImag) noexcept
{
    twiddleAndCombine<rowLength, isInverse> (rowsReal, rowsImag, twiddleCos, twiddleSin, outReal, outImag);
}

#if DEEPCUT_PITCHSHIFT_WIDE
template <int rowLength>
[[gnu::target ("avx2")]] void deinterleaveWide (const float* __restrict inReal, const float* __restrict inImag, float* __restrict rowsReal, float* __restrict rowsImag) noexcept
{
    deinterleave<rowLength> (inReal, inImag, rowsReal, rowsImag);
}

template <int rowLength, bool isInverse>
[[gnu::target ("avx2")]] void combineWide (const float* __restrict rowsReal, const float* __restrict rowsImag, const float* __restrict twiddleCos, const float* __restrict twiddleSin, float* __restrict outReal, float* __restrict outImag) noexcept
{
    twiddleAndCombine<rowLength, isInverse> (rowsReal, rowsImag, twiddleCos, twiddleSin, outReal, outImag);
}
#endif

// The radix-5 stages compiled for one row length.
struct Radix5Stages
{
    using Deinterleave = void (*) (const float*, const float*, float*, float*) noexcept;
    using Combine = void (*) (const float*, const float*, const float*, const float*, float*, float*) noexcept;

    int rowLength;
    Deinterleave deinterleave;
    Combine combineForward, combineInverse;
    Deinterleave wideDeinterleave;
    Combine wideCombineForward, wideCombineInverse;
};

template <int rowLength>
constexpr Radix5Stages stagesFor()
{
#if DEEPCUT_PITCHSHIFT_WIDE
    return { rowLength, &deinterleaveNarrow<rowLength>, &combineNarrow<rowLength, false>, &combineNarrow<rowLength, true>, &deinterleaveWide<rowLength>, &combineWide<rowLength, false>, &combineWide<rowLength, true> };
#else
    return { rowLength, &deinterleaveNarrow<rowLength>, &combineNarrow<rowLength, false>, &combineNarrow<rowLength, true>, nullptr, nullptr, nullptr };
#endif
}

// One entry per length PowerOfTwoFft supports.
constexpr Radix5Stages radix5Stages[] = {
    stagesFor<1>(),
    stagesFor<2>(),
    stagesFor<4>(),
    stagesFor<8>(),
    stagesFor<16>(),
    stagesFor<32>(),
    stagesFor<64>(),
    stagesFor<128>(),
    stagesFor<256>(),
    stagesFor<512>(),
    stagesFor<1024>(),
};
} // namespace

void MixedRadixFft::setSize (int newSize, bool allowWideCode)
{
    if (newSize <= 0)
        throw std::invalid_argument ("MixedRadixFft: size must be positive");

    powerOfTwoSize = newSize & -newSize;
    radix = newSize / powerOfTwoSize;

    if (radix != 1 && radix != fiveRadix)
        throw std::invalid_argument ("MixedRadixFft: size must be a power of two times 1 or 5");

    size = newSize;
    powerOfTwoFft.setSize (powerOfTwoSize, allowWideCode);

    for (const auto& stages : radix5Stages)
    {
        if (stages.rowLength == powerOfTwoSize)
        {
            const bool wide = allowWideCode && stages.wideDeinterleave != nullptr && WideCode::available();
            deinterleaveRows = wide ? stages.wideDeinterleave : stages.deinterleave;
            combineForward = wide ? stages.wideCombineForward : stages.combineForward;
            combineInverse = wide ? stages.wideCombineInverse : stages.combineInverse;
        }
    }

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
    if (radix == 1)
    {
        if constexpr (isInverse)
            powerOfTwoFft.inverse (inReal, inImag, outReal, outImag);
        else
            powerOfTwoFft.forward (inReal, inImag, outReal, outImag);

        return;
    }

    deinterleaveRows (inReal, inImag, gatheredReal.data(), gatheredImag.data());
    transformRows<isInverse> (gatheredReal.data(), gatheredImag.data(), outReal, outImag);
}

void MixedRadixFft::forwardFromRows (const float* rowsIn, const float* rowsInImag, float* outReal, float* outImag) noexcept
{
    if (radix == 1)
        powerOfTwoFft.forward (rowsIn, rowsInImag, outReal, outImag);
    else
        transformRows<false> (rowsIn, rowsInImag, outReal, outImag);
}

// Steps 3 to 5 on de-interleaved rows: a power-of-two transform per row, then the twiddles and
// the radix-5 butterfly into natural order.
template <bool isInverse>
void MixedRadixFft::transformRows (const float* inRowsReal, const float* inRowsImag, float* outReal, float* outImag) noexcept
{
    for (int j = 0; j < radix; ++j)
    {
        const int offset = j * powerOfTwoSize;

        if constexpr (isInverse)
            powerOfTwoFft.inverse (inRowsReal + offset, inRowsImag + offset, rowsReal.data() + offset, rowsImag.data() + offset);
        else
            powerOfTwoFft.forward (inRowsReal + offset, inRowsImag + offset, rowsReal.data() + offset, rowsImag.data() + offset);
    }

    const auto combine = isInverse ? combineInverse : combineForward;
    combine (rowsReal.data(), rowsImag.data(), twiddleCos.data(), twiddleSin.data(), outReal, outImag);
}
