#pragma once

#include <vector>

// Unscaled complex DFT of a power-of-two length on split arrays (one of real parts, one of
// imaginary parts), output in natural order. It is the inner kernel of MixedRadixFft, which
// runs five of these (length 64) per 320-point transform.
//
// The structure is a self-sorting (Stockham) radix-4 decomposition: each pass reads one buffer
// and writes the other, so no bit-reversal is needed, and the innermost loops run over
// contiguous samples, which the compiler turns into SIMD code. A length with an odd power of
// two ends with one radix-2 pass.
class PowerOfTwoFft final
{
public:
    // Builds the twiddle table and the work buffer. The size must be a power of two, at least 1.
    // Allocates; call before processing, never on the audio thread.
    void setSize (int newSize);

    int getSize() const noexcept { return size; }

    // X[k] = sum over n of x[n] exp(-2 pi i k n / size). The input is left untouched and must not
    // overlap the output. Allocation-free.
    void forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    // x[n] = sum over k of X[k] exp(+2 pi i k n / size), unscaled.
    void inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

private:
    template <bool isInverse>
    void perform (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    template <bool isInverse>
    void radix4Pass (int length, int stride, const float* xReal, const float* xImag, float* yReal, float* yImag) const noexcept;

    int size = 0;
    int passCount = 0;

    // exp(-2 pi i k / size) for k = 0 .. 3 size / 4 - 1: the largest twiddle a radix-4 pass uses
    // is the third power of a quarter-turn fraction.
    std::vector<float> twiddleReal, twiddleImag;

    // One buffer of the ping-pong between passes; the output array is the other.
    std::vector<float> workReal, workImag;
};
