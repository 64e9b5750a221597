#include "pitchshift/HalfBinRealFft.h"
#include "pitchshift/SignalMath.h"
#include "pitchshift/WideCode.h"

#include <cmath>
#include <stdexcept>

namespace
{
using SignalMath::pi;
using SignalMath::twoPi;

constexpr std::size_t index (int i) noexcept
{
    return static_cast<std::size_t> (i);
}

// The loops below take their buffers as __restrict pointers, as in PowerOfTwoFft: they never
// overlap, and without that promise the compiler keeps them scalar. Complex bins are read and
// written as (real, imaginary) float pairs. They are always inlined into forward's and inverse's
// bodies, which are compiled twice (see WideCode.h).

// Even samples become real parts and odd samples imaginary parts, each pair turned by w_m:
// z[m] = (x[2m] + i x[2m + 1]) w_m. This does it for every r-th pair from the first,
// z[m r] for m = 0 .. count - 1, with the twiddles w_(m r) laid out contiguously.
[[gnu::always_inline]] inline void packRow (int count, int radix, const float* __restrict input, const float* __restrict wCos, const float* __restrict wSin, float* __restrict packedReal, float* __restrict packedImag) noexcept
{
    for (int m = 0; m < count; ++m)
    {
        const float even = input[2 * m * radix];
        const float odd = input[2 * m * radix + 1];
        packedReal[m] = even * wCos[m] - odd * wSin[m];
        packedImag[m] = even * wSin[m] + odd * wCos[m];
    }
}

// (x[2m], x[2m + 1]) = z[m] conj (w_m).
[[gnu::always_inline]] inline void unpack (int count, const float* __restrict packedReal, const float* __restrict packedImag, const float* __restrict wCos, const float* __restrict wSin, float* __restrict output) noexcept
{
    for (int m = 0; m < count; ++m)
    {
        const ComplexFloat unpacked = ComplexFloat { packedReal[m], packedImag[m] } * conjugate (ComplexFloat { wCos[m], wSin[m] });
        output[2 * m] = unpacked.real;
        output[2 * m + 1] = unpacked.imag;
    }
}

// Bin k and its mirror N/2 - 1 - k of the packed transform, a and b, hold between them the
// spectra of the even samples (E) and of the odd samples (D); t_k moves D by one sample and half
// a bin: X[k] = E + D t_k, X[N/2 - 1 - k] = conj (E - D t_k).
[[gnu::always_inline]] inline void separatePair (ComplexFloat a, ComplexFloat b, ComplexFloat t, ComplexFloat& lower, ComplexFloat& upper) noexcept
{
    const ComplexFloat e = (a + conjugate (b)) * 0.5f;
    const ComplexFloat d = (a - conjugate (b)) * 0.5f;
    const ComplexFloat turnedD = d * t;
    lower = e + turnedD;
    upper = conjugate (e - turnedD);
}

// The inverse of separatePair, times two: Z[k] = E2 + D2, Z[N/2 - 1 - k] = conj (E2 - D2), with
// E2 = A + conj (B) and D2 = (A - conj (B)) conj (t_k).
[[gnu::always_inline]] inline void mergePair (ComplexFloat a, ComplexFloat b, ComplexFloat t, ComplexFloat& lower, ComplexFloat& upper) noexcept
{
    const ComplexFloat e2 = a + conjugate (b);
    const ComplexFloat d2 = (a - conjugate (b)) * conjugate (t);
    lower = e2 + d2;
    upper = conjugate (e2 - d2);
}

// The pairs k = 0 .. count - 1. The mirror side is addressed downwards from bin N/2 - 1:
// mirrorReal[-k] is bin N/2 - 1 - k.
[[gnu::always_inline]] inline void separate (int count, const float* __restrict spectrumReal, const float* __restrict spectrumImag, const float* __restrict spectrumMirrorReal, const float* __restrict spectrumMirrorImag, const float* __restrict tCos, const float* __restrict tSin, float* __restrict binsReal, float* __restrict binsImag, float* __restrict binsMirrorReal, float* __restrict binsMirrorImag) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        ComplexFloat lower, upper;
        separatePair ({ spectrumReal[k], spectrumImag[k] }, { spectrumMirrorReal[-k], spectrumMirrorImag[-k] }, { tCos[k], tSin[k] }, lower, upper);
        binsReal[k] = lower.real;
        binsImag[k] = lower.imag;
        binsMirrorReal[-k] = upper.real;
        binsMirrorImag[-k] = upper.imag;
    }
}

[[gnu::always_inline]] inline void merge (int count, const float* __restrict binsReal, const float* __restrict binsImag, const float* __restrict binsMirrorReal, const float* __restrict binsMirrorImag, const float* __restrict tCos, const float* __restrict tSin, float* __restrict spectrumReal, float* __restrict spectrumImag, float* __restrict spectrumMirrorReal, float* __restrict spectrumMirrorImag) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        ComplexFloat lower, upper;
        mergePair ({ binsReal[k], binsImag[k] }, { binsMirrorReal[-k], binsMirrorImag[-k] }, { tCos[k], tSin[k] }, lower, upper);
        spectrumReal[k] = lower.real;
        spectrumImag[k] = lower.imag;
        spectrumMirrorReal[-k] = upper.real;
        spectrumMirrorImag[-k] = upper.imag;
    }
}

// Split arrays to complex values and back.
[[gnu::always_inline]] inline void interleave (int count, const float* __restrict real, const float* __restrict imag, ComplexFloat* __restrict values) noexcept
{
    for (int k = 0; k < count; ++k)
        values[k] = { real[k], imag[k] };
}

[[gnu::always_inline]] inline void deinterleave (int count, const ComplexFloat* __restrict values, float* __restrict real, float* __restrict imag) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        real[k] = values[k].real;
        imag[k] = values[k].imag;
    }
}
} // namespace

void HalfBinRealFft::setSize (int newSize, bool allowWideCode)
{
    // The even/odd split pairs bin k with bin N/2 - 1 - k, which needs N/2 to be even.
    if (newSize <= 0 || newSize % 4 != 0)
        throw std::invalid_argument ("HalfBinRealFft: size must be a positive multiple of 4");

    complexFft.setSize (newSize / 2, allowWideCode);

    forwardCopy = &HalfBinRealFft::forwardNarrow;
    inverseCopy = &HalfBinRealFft::inverseNarrow;

#if DEEPCUT_PITCHSHIFT_WIDE
    if (allowWideCode && WideCode::available())
    {
        forwardCopy = &HalfBinRealFft::forwardWide;
        inverseCopy = &HalfBinRealFft::inverseWide;
    }
#endif

    size = newSize;
    halfSize = newSize / 2;
    const auto half = static_cast<std::size_t> (halfSize);
    const auto quarter = static_cast<std::size_t> (newSize / 4);

    packCos.resize (half);
    packSin.resize (half);

    for (std::size_t m = 0; m < half; ++m)
    {
        const double angle = static_cast<double> (m) * -twoPi / static_cast<double> (size);
        packCos[m] = static_cast<float> (std::cos (angle));
        packSin[m] = static_cast<float> (std::sin (angle));
    }

    // The same twiddles in the complex transform's row order: row j holds w_(m r + j).
    const auto rowLength = static_cast<std::size_t> (complexFft.getRowLength());
    const auto radix = static_cast<std::size_t> (complexFft.getRadix());
    packRowsCos.resize (half);
    packRowsSin.resize (half);

    for (std::size_t j = 0; j < radix; ++j)
    {
        for (std::size_t m = 0; m < rowLength; ++m)
        {
            packRowsCos[j * rowLength + m] = packCos[m * radix + j];
            packRowsSin[j * rowLength + m] = packSin[m * radix + j];
        }
    }

    splitCos.resize (quarter + 1);
    splitSin.resize (quarter + 1);

    for (std::size_t k = 0; k <= quarter; ++k)
    {
        const double angle = (static_cast<double> (k) + 0.5) * (-twoPi / static_cast<double> (size)) - pi / 2.0;
        splitCos[k] = static_cast<float> (std::cos (angle));
        splitSin[k] = static_cast<float> (std::sin (angle));
    }

    packedReal.assign (half, 0.0f);
    packedImag.assign (half, 0.0f);
    spectrumReal.assign (half, 0.0f);
    spectrumImag.assign (half, 0.0f);
}

void HalfBinRealFft::forward (const float* input, ComplexFloat* output) noexcept
{
    (this->*forwardCopy) (input, output);
}

void HalfBinRealFft::inverse (const ComplexFloat* input, float* output) noexcept
{
    (this->*inverseCopy) (input, output);
}

void HalfBinRealFft::forwardNarrow (const float* input, ComplexFloat* output) noexcept
{
    forwardBody (input, output);
}

void HalfBinRealFft::inverseNarrow (const ComplexFloat* input, float* output) noexcept
{
    inverseBody (input, output);
}

#if DEEPCUT_PITCHSHIFT_WIDE
void HalfBinRealFft::forwardWide (const float* input, ComplexFloat* output) noexcept
{
    forwardBody (input, output);
}

void HalfBinRealFft::inverseWide (const ComplexFloat* input, float* output) noexcept
{
    inverseBody (input, output);
}
#endif

[[gnu::always_inline]] inline void HalfBinRealFft::forwardBody (const float* input, ComplexFloat* output) noexcept
{
    // Packed straight into the complex transform's rows: z[m r + j] goes to row j.
    const int rowLength = complexFft.getRowLength();

    for (int j = 0; j < complexFft.getRadix(); ++j)
    {
        const auto row = static_cast<std::size_t> (j * rowLength);
        packRow (rowLength, complexFft.getRadix(), input + 2 * j, packRowsCos.data() + row, packRowsSin.data() + row, packedReal.data() + row, packedImag.data() + row);
    }

    complexFft.forwardFromRows (packedReal.data(), packedImag.data(), spectrumReal.data(), spectrumImag.data());

    // The pairs k < N/4 give every bin once; the pair k = N/4 then rewrites bins N/4 and N/4 - 1
    // from the other side, last, as the formula runs to N/4 inclusive. The packed buffers are
    // free again and hold the bins in split form.
    const int quarter = size / 4;
    const int lastBin = halfSize - 1;
    float* binsReal = packedReal.data();
    float* binsImag = packedImag.data();
    separate (quarter, spectrumReal.data(), spectrumImag.data(), spectrumReal.data() + lastBin, spectrumImag.data() + lastBin, splitCos.data(), splitSin.data(), binsReal, binsImag, binsReal + lastBin, binsImag + lastBin);

    ComplexFloat lower, upper;
    separatePair ({ spectrumReal[index (quarter)], spectrumImag[index (quarter)] },
                  { spectrumReal[index (lastBin - quarter)], spectrumImag[index (lastBin - quarter)] },
                  { splitCos[index (quarter)], splitSin[index (quarter)] },
                  lower,
                  upper);
    binsReal[quarter] = lower.real;
    binsImag[quarter] = lower.imag;
    binsReal[lastBin - quarter] = upper.real;
    binsImag[lastBin - quarter] = upper.imag;

    interleave (halfSize, binsReal, binsImag, output);
}

[[gnu::always_inline]] inline void HalfBinRealFft::inverseBody (const ComplexFloat* input, float* output) noexcept
{
    const int quarter = size / 4;
    const int lastBin = halfSize - 1;
    float* binsReal = packedReal.data();
    float* binsImag = packedImag.data();
    deinterleave (halfSize, input, binsReal, binsImag);

    merge (quarter, binsReal, binsImag, binsReal + lastBin, binsImag + lastBin, splitCos.data(), splitSin.data(), spectrumReal.data(), spectrumImag.data(), spectrumReal.data() + lastBin, spectrumImag.data() + lastBin);

    ComplexFloat lower, upper;
    mergePair (input[quarter], input[lastBin - quarter], { splitCos[index (quarter)], splitSin[index (quarter)] }, lower, upper);
    spectrumReal[index (quarter)] = lower.real;
    spectrumImag[index (quarter)] = lower.imag;
    spectrumReal[index (lastBin - quarter)] = upper.real;
    spectrumImag[index (lastBin - quarter)] = upper.imag;

    complexFft.inverse (spectrumReal.data(), spectrumImag.data(), packedReal.data(), packedImag.data());
    unpack (halfSize, packedReal.data(), packedImag.data(), packCos.data(), packSin.data(), output);
}
