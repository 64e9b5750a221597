#include "pitchshift/PowerOfTwoFft.h"
#include "pitchshift/SignalMath.h"
#include "pitchshift/WideCode.h"

#include <cmath>
#include <stdexcept>

// The passes take their buffers as __restrict pointers (understood by GCC, Clang and MSVC
// alike): the buffers never overlap, and without that promise the compiler keeps every loop
// scalar.
//
// The passes are always inlined into the kernels, and each kernel is compiled twice (see
// WideCode.h): the 256-bit copy runs eight samples of a pass at a time.

namespace
{
using SignalMath::twoPi;

constexpr int passCountFor (int length)
{
    return length <= 1 ? 0 : 1 + passCountFor (length / 4);
}

// Twiddle values a pass over sequences of `length` takes from the per-pass table.
constexpr int passTwiddleCount (int length)
{
    return length > 4 ? 6 * (length / 4) : 0;
}

// u w (forward) or u conj (w) (inverse), with (a + bi)(c + di) = (ac - bd) + (ad + bc)i.
template <bool isInverse>
[[gnu::always_inline]] inline void turn (float uReal, float uImag, float wReal, float wImag, float& yReal, float& yImag) noexcept
{
    if constexpr (isInverse)
    {
        yReal = uReal * wReal + uImag * wImag;
        yImag = uImag * wReal - uReal * wImag;
    }
    else
    {
        yReal = uReal * wReal - uImag * wImag;
        yImag = uReal * wImag + uImag * wReal;
    }
}

// One decimation-in-frequency radix-4 pass. The data holds `Stride` interleaved sequences of
// `Length` samples (sample p of sequence q at q + Stride p). Each is split into four sequences
// of Length / 4, the r-th being
//     y_r[p] = w^(p r) (x[p] + (-i)^r x[p + m] + (-1)^r x[p + 2m] + i^r x[p + 3m]),  m = Length / 4,
// with w = exp(-2 pi i / Length), stored at q + Stride (4p + r), so that the next pass sees
// 4 x Stride interleaved sequences and the final order is natural. The last pass (Length 4)
// has unit twiddles. The inverse turns the other way and conjugates the twiddles.
template <int Length, int Stride, bool isInverse>
[[gnu::always_inline]] inline void radix4Pass (const float* __restrict xReal, const float* __restrict xImag, float* __restrict yReal, float* __restrict yImag, const float* __restrict twiddles) noexcept
{
    constexpr int quarter = Length / 4;
    constexpr int quarterOffset = Stride * quarter;

    for (int p = 0; p < quarter; ++p)
    {
        for (int q = 0; q < Stride; ++q)
        {
            const int i = p * Stride + q;
            const float aReal = xReal[i], aImag = xImag[i];
            const float bReal = xReal[i + quarterOffset], bImag = xImag[i + quarterOffset];
            const float cReal = xReal[i + 2 * quarterOffset], cImag = xImag[i + 2 * quarterOffset];
            const float dReal = xReal[i + 3 * quarterOffset], dImag = xImag[i + 3 * quarterOffset];

            const float sumAcReal = aReal + cReal, sumAcImag = aImag + cImag;
            const float diffAcReal = aReal - cReal, diffAcImag = aImag - cImag;
            const float sumBdReal = bReal + dReal, sumBdImag = bImag + dImag;

            // -i (b - d) forward, +i (b - d) inverse.
            const float turnedBdReal = isInverse ? dImag - bImag : bImag - dImag;
            const float turnedBdImag = isInverse ? bReal - dReal : dReal - bReal;

            const float u1Real = diffAcReal + turnedBdReal, u1Imag = diffAcImag + turnedBdImag;
            const float u2Real = sumAcReal - sumBdReal, u2Imag = sumAcImag - sumBdImag;
            const float u3Real = diffAcReal - turnedBdReal, u3Imag = diffAcImag - turnedBdImag;

            const int o = 4 * p * Stride + q;
            yReal[o] = sumAcReal + sumBdReal;
            yImag[o] = sumAcImag + sumBdImag;

            if constexpr (Length == 4)
            {
                yReal[o + Stride] = u1Real;
                yImag[o + Stride] = u1Imag;
                yReal[o + 2 * Stride] = u2Real;
                yImag[o + 2 * Stride] = u2Imag;
                yReal[o + 3 * Stride] = u3Real;
                yImag[o + 3 * Stride] = u3Imag;
            }
            else
            {
                turn<isInverse> (u1Real, u1Imag, twiddles[p], twiddles[quarter + p], yReal[o + Stride], yImag[o + Stride]);
                turn<isInverse> (u2Real, u2Imag, twiddles[2 * quarter + p], twiddles[3 * quarter + p], yReal[o + 2 * Stride], yImag[o + 2 * Stride]);
                turn<isInverse> (u3Real, u3Imag, twiddles[4 * quarter + p], twiddles[5 * quarter + p], yReal[o + 3 * Stride], yImag[o + 3 * Stride]);
            }
        }
    }
}

// The last pass of a length 2 x 4^n: unit twiddles.
template <int Stride>
[[gnu::always_inline]] inline void radix2Pass (const float* __restrict xReal, const float* __restrict xImag, float* __restrict yReal, float* __restrict yImag) noexcept
{
    for (int q = 0; q < Stride; ++q)
    {
        const float aReal = xReal[q], aImag = xImag[q];
        const float bReal = xReal[q + Stride], bImag = xImag[q + Stride];
        yReal[q] = aReal + bReal;
        yImag[q] = aImag + bImag;
        yReal[q + Stride] = aReal - bReal;
        yImag[q + Stride] = aImag - bImag;
    }
}

// Runs the passes from sequences of `Length` (`Stride` of them interleaved) down to single
// samples. Each pass writes whichever of output and work buffer makes the last one land in the
// output; the input is only ever read.
template <int Length, int Stride, bool isInverse>
[[gnu::always_inline]] inline void runPasses (const float* sourceReal, const float* sourceImag, float* outReal, float* outImag, float* workReal, float* workImag, const float* twiddles) noexcept
{
    if constexpr (Length == 1)
    {
        if constexpr (Stride == 1) // a length-1 transform is a copy
        {
            outReal[0] = sourceReal[0];
            outImag[0] = sourceImag[0];
        }
    }
    else
    {
        constexpr bool writesOutput = passCountFor (Length) % 2 == 1;
        float* targetReal = writesOutput ? outReal : workReal;
        float* targetImag = writesOutput ? outImag : workImag;

        if constexpr (Length == 2)
        {
            radix2Pass<Stride> (sourceReal, sourceImag, targetReal, targetImag);
        }
        else
        {
            radix4Pass<Length, Stride, isInverse> (sourceReal, sourceImag, targetReal, targetImag, twiddles);
            runPasses<Length / 4, Stride * 4, isInverse> (targetReal, targetImag, outReal, outImag, workReal, workImag, twiddles + passTwiddleCount (Length));
        }
    }
}

template <int Size, bool isInverse>
void kernel (const float* inReal, const float* inImag, float* outReal, float* outImag, float* workReal, float* workImag, const float* twiddles) noexcept
{
    runPasses<Size, 1, isInverse> (inReal, inImag, outReal, outImag, workReal, workImag, twiddles);
}

#if DEEPCUT_PITCHSHIFT_WIDE
template <int Size, bool isInverse>
[[gnu::target ("avx2")]] void wideKernel (const float* inReal, const float* inImag, float* outReal, float* outImag, float* workReal, float* workImag, const float* twiddles) noexcept
{
    runPasses<Size, 1, isInverse> (inReal, inImag, outReal, outImag, workReal, workImag, twiddles);
}
#endif

struct KernelPair
{
    int size;
    PowerOfTwoFft::Kernel forward, inverse;
    PowerOfTwoFft::Kernel wideForward, wideInverse;
};

template <int Size>
constexpr KernelPair kernelsFor()
{
#if DEEPCUT_PITCHSHIFT_WIDE
    return { Size, &kernel<Size, false>, &kernel<Size, true>, &wideKernel<Size, false>, &wideKernel<Size, true> };
#else
    return { Size, &kernel<Size, false>, &kernel<Size, true>, nullptr, nullptr };
#endif
}

constexpr KernelPair kernels[] = {
    kernelsFor<1>(),
    kernelsFor<2>(),
    kernelsFor<4>(),
    kernelsFor<8>(),
    kernelsFor<16>(),
    kernelsFor<32>(),
    kernelsFor<64>(),
    kernelsFor<128>(),
    kernelsFor<256>(),
    kernelsFor<512>(),
    kernelsFor<1024>(),
};
} // namespace

void PowerOfTwoFft::setSize (int newSize, bool allowWideCode)
{
    const KernelPair* chosen = nullptr;

    for (const auto& pair : kernels)
        if (pair.size == newSize)
            chosen = &pair;

    if (chosen == nullptr)
        throw std::invalid_argument ("PowerOfTwoFft: size must be a power of two from 1 to 1024");

    size = newSize;
    const bool wide = allowWideCode && chosen->wideForward != nullptr && WideCode::available();
    forwardKernel = wide ? chosen->wideForward : chosen->forward;
    inverseKernel = wide ? chosen->wideInverse : chosen->inverse;

    const auto twiddleCount = static_cast<std::size_t> ((3 * size) / 4);
    twiddleReal.resize (twiddleCount);
    twiddleImag.resize (twiddleCount);

    for (std::size_t k = 0; k < twiddleCount; ++k)
    {
        const double angle = static_cast<double> (k) * -twoPi / static_cast<double> (size);
        twiddleReal[k] = static_cast<float> (std::cos (angle));
        twiddleImag[k] = static_cast<float> (std::sin (angle));
    }

    // A pass over sequences of length L = size / stride uses exp(-2 pi i p r / L), which is table
    // entry p r stride.
    passTwiddles.clear();

    for (int length = size, stride = 1; length > 4; length /= 4, stride *= 4)
    {
        for (int r = 1; r <= 3; ++r)
        {
            for (int p = 0; p < length / 4; ++p)
                passTwiddles.push_back (twiddleReal[static_cast<std::size_t> (p * r * stride)]);

            for (int p = 0; p < length / 4; ++p)
                passTwiddles.push_back (twiddleImag[static_cast<std::size_t> (p * r * stride)]);
        }
    }

    workReal.assign (static_cast<std::size_t> (size), 0.0f);
    workImag.assign (static_cast<std::size_t> (size), 0.0f);
}

void PowerOfTwoFft::forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    forwardKernel (inReal, inImag, outReal, outImag, workReal.data(), workImag.data(), passTwiddles.data());
}

void PowerOfTwoFft::inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept
{
    inverseKernel (inReal, inImag, outReal, outImag, workReal.data(), workImag.data(), passTwiddles.data());
}
