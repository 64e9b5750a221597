#include "pitchshift/HalfBinRealFft.h"

#include <cmath>
#include <stdexcept>

namespace
{
constexpr double pi = 3.141592653589793238462643383280;
constexpr double twoPi = 2.0 * pi;
} // namespace

void HalfBinRealFft::setSize (int newSize)
{
    // The even/odd split pairs bin k with bin N/2 - 1 - k, which needs N/2 to be even.
    if (newSize <= 0 || newSize % 4 != 0)
        throw std::invalid_argument ("HalfBinRealFft: size must be a positive multiple of 4");

    complexFft.setSize (newSize / 2);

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
    // Even samples become real parts and odd samples imaginary parts, each pair turned by w_m:
    // z[m] = (x[2m] + i x[2m + 1]) w_m.
    for (int m = 0; m < halfSize; ++m)
    {
        const float even = input[2 * m];
        const float odd = input[2 * m + 1];
        packedReal[static_cast<std::size_t> (m)] = even * packCos[static_cast<std::size_t> (m)] - odd * packSin[static_cast<std::size_t> (m)];
        packedImag[static_cast<std::size_t> (m)] = even * packSin[static_cast<std::size_t> (m)] + odd * packCos[static_cast<std::size_t> (m)];
    }

    complexFft.forward (packedReal.data(), packedImag.data(), spectrumReal.data(), spectrumImag.data());

    // Bin k and its mirror N/2 - 1 - k hold, between them, the spectra of the even samples (E)
    // and of the odd samples (D); t_k moves D by one sample and half a bin.
    const int quarter = size / 4;

    for (int k = 0; k <= quarter; ++k)
    {
        const auto lower = static_cast<std::size_t> (k);
        const auto mirror = static_cast<std::size_t> (halfSize - 1 - k);
        const ComplexFloat a { spectrumReal[lower], spectrumImag[lower] };
        const ComplexFloat b { spectrumReal[mirror], spectrumImag[mirror] };
        const ComplexFloat t { splitCos[lower], splitSin[lower] };

        const ComplexFloat e = (a + conjugate (b)) * 0.5f;
        const ComplexFloat d = (a - conjugate (b)) * 0.5f;
        const ComplexFloat turnedD = d * t;

        output[lower] = e + turnedD;
        output[mirror] = conjugate (e - turnedD);
    }
}

void HalfBinRealFft::inverse (const ComplexFloat* input, float* output) noexcept
{
    const int quarter = size / 4;

    for (int k = 0; k <= quarter; ++k)
    {
        const auto lower = static_cast<std::size_t> (k);
        const auto mirror = static_cast<std::size_t> (halfSize - 1 - k);
        const ComplexFloat a = input[lower];
        const ComplexFloat b = input[mirror];
        const ComplexFloat t { splitCos[lower], splitSin[lower] };

        const ComplexFloat e2 = a + conjugate (b);
        const ComplexFloat d2 = (a - conjugate (b)) * conjugate (t);
        const ComplexFloat z = e2 + d2;
        const ComplexFloat zMirror = conjugate (e2 - d2);

        spectrumReal[lower] = z.real;
        spectrumImag[lower] = z.imag;
        spectrumReal[mirror] = zMirror.real;
        spectrumImag[mirror] = zMirror.imag;
    }

    complexFft.inverse (spectrumReal.data(), spectrumImag.data(), packedReal.data(), packedImag.data());

    // Undo the pack: (x[2m], x[2m + 1]) = z[m] conj (w_m).
    for (int m = 0; m < halfSize; ++m)
    {
        const auto index = static_cast<std::size_t> (m);
        const ComplexFloat z { packedReal[index], packedImag[index] };
        const ComplexFloat unpacked = z * conjugate (ComplexFloat { packCos[index], packSin[index] });
        output[2 * m] = unpacked.real;
        output[2 * m + 1] = unpacked.imag;
    }
}
