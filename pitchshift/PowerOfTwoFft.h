#pragma once

#include <vector>

// Unscaled complex DFT of a power-of-two length on split arrays (one of real parts, one of
// imaginary parts), output in natural order. It is the inner kernel of MixedRadixFft, which
// runs five of these (length 64) per 320-point transform.
//
// The structure is a self-sorting (Stockham) radix-4 decomposition: each pass reads one buffer
// and writes the other, so no bit-reversal is needed, and a length with an odd power of two
// ends with one radix-2 pass. Every pass's geometry is a compile-time constant, one kernel per
// supported length, so that the compiler turns each pass into straight SIMD code (SSE2 is
// enough; where the processor has AVX2, a 256-bit copy of each kernel gives the same bits faster).
class PowerOfTwoFft final
{
public:
    // Largest supported length; the shifter needs 64.
    static constexpr int maxSize = 1024;

    // Picks the kernel and builds the twiddle tables and the work buffer. Throws
    // std::invalid_argument unless the size is a power of two from 1 to maxSize. Allocates;
    // call before processing, never on the audio thread. allowWideCode false keeps the baseline
    // kernels even where the 256-bit ones would run (tests compare the two).
    void setSize (int newSize, bool allowWideCode = true);

    int getSize() const noexcept { return size; }

    // X[k] = sum over n of x[n] exp(-2 pi i k n / size). The input is left untouched and must not
    // overlap the output. Allocation-free.
    void forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    // x[n] = sum over k of X[k] exp(+2 pi i k n / size), unscaled.
    void inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    // One direction of one length: input, output, work buffer (real and imaginary parts each),
    // then the per-pass twiddles.
    using Kernel = void (*) (const float*, const float*, float*, float*, float*, float*, const float*) noexcept;

private:
    int size = 0;
    Kernel forwardKernel = nullptr;
    Kernel inverseKernel = nullptr;

    // exp(-2 pi i k / size) for k = 0 .. 3 size / 4 - 1: the largest twiddle a radix-4 pass uses
    // is the third power of a quarter-turn fraction.
    std::vector<float> twiddleReal, twiddleImag;

    // The same values laid out pass by pass, so that each pass reads its twiddles contiguously:
    // for a pass over sequences of length L, the real parts of w^p, then the imaginary parts, for
    // w = exp(-2 pi i r / L), r = 1, 2, 3, p = 0 .. L/4 - 1.
    std::vector<float> passTwiddles;

    // One buffer of the ping-pong between passes; the output array is the other.
    std::vector<float> workReal, workImag;
};
