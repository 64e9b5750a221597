#pragma once

// Direct discrete Fourier transforms in double precision: slow, obvious references for
// checking the fast transforms. Plain C++.

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace testsupport
{
// exp(sign 2 pi i numerator / denominator), with the angle reduced exactly in integers first,
// so long transforms stay accurate to double precision.
inline std::complex<double> unitRoot (long long numerator, long long denominator, int sign)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    const long long reduced = ((numerator % denominator) + denominator) % denominator;
    const double angle = static_cast<double> (sign) * twoPi * static_cast<double> (reduced) / static_cast<double> (denominator);
    return { std::cos (angle), std::sin (angle) };
}

// X[k] = sum over n of x[n] exp(sign 2 pi i k n / N); sign -1 is the forward transform. Unscaled.
inline std::vector<std::complex<double>> directDft (const std::vector<std::complex<double>>& x, int sign = -1)
{
    const auto n = static_cast<long long> (x.size());
    std::vector<std::complex<double>> result (x.size());

    for (long long k = 0; k < n; ++k)
    {
        std::complex<double> sum;

        for (long long t = 0; t < n; ++t)
            sum += x[static_cast<std::size_t> (t)] * unitRoot (k * t, n, sign);

        result[static_cast<std::size_t> (k)] = sum;
    }

    return result;
}

// The half-bin DFT of a real frame of even length N:
// X[k] = sum over n of x[n] exp(-2 pi i (k + 1/2) n / N), k = 0 .. N/2 - 1.
inline std::vector<std::complex<double>> halfBinRealDft (const std::vector<double>& x)
{
    const auto n = static_cast<long long> (x.size());
    std::vector<std::complex<double>> result (x.size() / 2);

    for (long long k = 0; k < n / 2; ++k)
    {
        std::complex<double> sum;

        // (k + 1/2) n / N = (2k + 1) n / 2N
        for (long long t = 0; t < n; ++t)
            sum += x[static_cast<std::size_t> (t)] * unitRoot ((2 * k + 1) * t, 2 * n, -1);

        result[static_cast<std::size_t> (k)] = sum;
    }

    return result;
}

// The real signal of length N (= 2 x bins) whose half-bin DFT is X, times N:
// x[n] = 2 Re sum over k of X[k] exp(+2 pi i (k + 1/2) n / N).
inline std::vector<double> halfBinRealInverse (const std::vector<std::complex<double>>& bins)
{
    const auto n = static_cast<long long> (2 * bins.size());
    std::vector<double> result (static_cast<std::size_t> (n));

    for (long long t = 0; t < n; ++t)
    {
        std::complex<double> sum;

        for (long long k = 0; k < n / 2; ++k)
            sum += bins[static_cast<std::size_t> (k)] * unitRoot ((2 * k + 1) * t, 2 * n, +1);

        result[static_cast<std::size_t> (t)] = 2.0 * sum.real();
    }

    return result;
}
} // namespace testsupport
