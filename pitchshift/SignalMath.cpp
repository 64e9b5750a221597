#include "pitchshift/SignalMath.h"

#include <cmath>

namespace SignalMath
{
namespace
{
    // The series stops at its first term at or below this. A window divides by I0 (beta), so
    // what is left out reaches its shape scaled down by that: within 2e-6 of the exact shape for
    // the spectral transform's window (beta 5.7, I0 about 53), within 4e-8 for the
    // interpolator's (beta 10, I0 about 2800), far below anything either engine lets through.
    constexpr double besselTermLimit = 1e-4;
} // namespace

double besselI0 (double x) noexcept
{
    const double xSquared = x * x;
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1;; ++k)
    {
        term = term * xSquared / (4.0 * static_cast<double> (k) * static_cast<double> (k));

        if (term <= besselTermLimit)
            break;

        sum += term;
    }

    return sum;
}

double kaiser (double offset, double halfWidth, double beta) noexcept
{
    const double u = offset / halfWidth;
    return std::abs (u) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - u * u)) / besselI0 (beta);
}

double sinc (double x) noexcept
{
    if (x == std::round (x))
        return x == 0.0 ? 1.0 : 0.0;

    return std::sin (pi * x) / (pi * x);
}

double windowedSinc (double offset, double cutoff, double halfWidth, double beta) noexcept
{
    return 2.0 * cutoff * sinc (2.0 * cutoff * offset) * kaiser (offset, halfWidth, beta);
}
} // namespace SignalMath
