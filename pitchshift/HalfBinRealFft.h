#pragma once

#include "pitchshift/ComplexFloat.h"
#include "pitchshift/MixedRadixFft.h"
#include "pitchshift/WideCode.h"

#include <vector>

// Real-input DFT of even length N whose bins lie half a bin above the usual ones:
//     X[k] = sum over n of x[n] exp(-2 pi i (k + 1/2) n / N),   k = 0 .. N/2 - 1.
// With no bin at DC or Nyquist, the N/2 bins carry a real frame exactly, with no special cases,
// and bin k is the band centred on (k + 1/2) sample rate / N. It packs the real frame into an
// N/2-point complex transform (MixedRadixFft), so the length must be twice a size that
// MixedRadixFft supports; the shifter uses N = 640.
class HalfBinRealFft final
{
public:
    // Builds the tables and the complex transform, and picks the code to run them (the 256-bit
    // copies where the processor has them and allowWideCode is true; both give the same bits).
    // Allocates; call before processing.
    void setSize (int newSize, bool allowWideCode = true);

    int getSize() const noexcept { return size; }

    // N real samples in, N/2 bins out, unscaled. Allocation-free.
    void forward (const float* input, ComplexFloat* output) noexcept;

    // N/2 bins in, N real samples out: N times the real signal whose forward transform is the
    // input, x[n] = 2 Re sum over k of X[k] exp(+2 pi i (k + 1/2) n / N). Allocation-free.
    void inverse (const ComplexFloat* input, float* output) noexcept;

private:
    // The transforms proper, always inlined into a baseline copy and a 256-bit copy; setSize points
    // forward and inverse at one pair.
    inline void forwardBody (const float* input, ComplexFloat* output) noexcept;
    inline void inverseBody (const ComplexFloat* input, float* output) noexcept;
    void forwardNarrow (const float* input, ComplexFloat* output) noexcept;
    void inverseNarrow (const ComplexFloat* input, float* output) noexcept;
#if DEEPCUT_PITCHSHIFT_WIDE
    [[gnu::target ("avx2")]] void forwardWide (const float* input, ComplexFloat* output) noexcept;
    [[gnu::target ("avx2")]] void inverseWide (const ComplexFloat* input, float* output) noexcept;
#endif

    void (HalfBinRealFft::*forwardCopy) (const float*, ComplexFloat*) noexcept = &HalfBinRealFft::forwardNarrow;
    void (HalfBinRealFft::*inverseCopy) (const ComplexFloat*, float*) noexcept = &HalfBinRealFft::inverseNarrow;

    int size = 0;
    int halfSize = 0;

    MixedRadixFft complexFft;

    // w_m = exp(-2 pi i m / N), m = 0 .. N/2 - 1: turns the packed pairs by half a bin per
    // sample pair.
    std::vector<float> packCos, packSin;
    std::vector<float> packRowsCos, packRowsSin; // the same, in the complex transform's row order

    // t_k = exp(i (-2 pi (k + 1/2) / N - pi / 2)), k = 0 .. N/4: separates the spectra of the
    // even and odd samples.
    std::vector<float> splitCos, splitSin;

    // The complex data between the stages, in split form.
    std::vector<float> packedReal, packedImag;
    std::vector<float> spectrumReal, spectrumImag;
};
