#pragma once

#include "pitchshift/PowerOfTwoFft.h"

#include <vector>

// Unscaled complex DFT of length M = P x r on split arrays, P the largest power of two dividing
// M, by one level of Cooley-Tukey: r power-of-two transforms of length P, a twiddle and a
// radix-r butterfly. The shifter uses M = 320 = 64 x 5; the radices supported are 5 and 1
// (a plain power of two), with P up to PowerOfTwoFft::maxSize.
class MixedRadixFft final
{
public:
    // Factors the size and builds the tables. Throws std::invalid_argument for a size whose odd
    // part is not 1 or 5. Allocates; call before processing. allowWideCode as for
    // PowerOfTwoFft::setSize.
    void setSize (int newSize, bool allowWideCode = true);

    int getSize() const noexcept { return size; }

    // X[k] = sum over n of x[n] exp(-2 pi i k n / M), natural order, unscaled. The input is left
    // untouched and must not overlap the output. Allocation-free.
    void forward (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    // x[n] = sum over k of X[k] exp(+2 pi i k n / M), unscaled.
    void inverse (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    // The forward transform of a sequence that the caller has already de-interleaved into the r
    // rows, row j holding x_j[m] = x[m r + j] at j P + m: a caller that produces the input
    // sample by sample saves the separate copy. The rows are left untouched. Allocation-free.
    void forwardFromRows (const float* rowsReal, const float* rowsImag, float* outReal, float* outImag) noexcept;

    int getRowLength() const noexcept { return powerOfTwoSize; } // P
    int getRadix() const noexcept { return radix; } // r

private:
    template <bool isInverse>
    void perform (const float* inReal, const float* inImag, float* outReal, float* outImag) noexcept;

    template <bool isInverse>
    void transformRows (const float* inRowsReal, const float* inRowsImag, float* outReal, float* outImag) noexcept;

    int size = 0;
    int powerOfTwoSize = 0; // P
    int radix = 1; // r

    PowerOfTwoFft powerOfTwoFft;

    // The radix-5 stages, compiled for the row length P (their 256-bit copies where chosen).
    void (*deinterleaveRows) (const float*, const float*, float*, float*) noexcept = nullptr;
    void (*combineForward) (const float*, const float*, const float*, const float*, float*, float*) noexcept = nullptr;
    void (*combineInverse) (const float*, const float*, const float*, const float*, float*, float*) noexcept = nullptr;

    // exp(-2 pi i j k / M) for j = 1 .. r - 1, k = 0 .. P - 1, at index (j - 1) P + k.
    std::vector<float> twiddleCos, twiddleSin;

    // The r de-interleaved sequences, then their transforms, each P long, one after the other.
    std::vector<float> gatheredReal, gatheredImag;
    std::vector<float> rowsReal, rowsImag;
};
