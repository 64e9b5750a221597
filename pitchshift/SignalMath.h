#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The arithmetic the engines and their parts share. It is the one home of pi in pitchshift/, and
// of the Kaiser-windowed sinc that the single-note engine's interpolator and decimator are built
// from, with the Bessel function that the spectral engine's window is built from too: those
// build tables when an engine is prepared, and none of them runs on the audio thread. The small
// inline helpers at the end do.
namespace SignalMath
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double twoPi = 2.0 * pi;

// The modified Bessel function of the first kind, order zero, by its power series
// sum of (x^2 / 4)^k / (k!)^2, summed while its terms exceed 1e-4: exact enough for a window
// normalised by I0 (beta), not for I0 itself at small x.
double besselI0 (double x) noexcept;

// The Kaiser window of shape `beta` at `offset` from its centre, reaching `halfWidth` either
// side: 1 at the centre, 0 at the ends and beyond.
double kaiser (double offset, double halfWidth, double beta) noexcept;

// sin (pi x) / (pi x), exactly 1 at 0 and exactly 0 at every other whole number, so that an
// interpolator reads a sample that lies right on its read position unchanged.
double sinc (double x) noexcept;

// The tap at `offset` of an ideal low-pass at `cutoff` cycles per sample (2 cutoff sinc
// (2 cutoff offset)) under a Kaiser window. At a cutoff of half a cycle per sample it is the
// windowed sinc that interpolates between samples.
double windowedSinc (double offset, double cutoff, double halfWidth, double beta) noexcept;

// A duration in whole samples at `rate` samples per second, rounded, and at least one.
inline int samplesIn (double seconds, double rate) noexcept
{
    return std::max (1, static_cast<int> (std::lround (seconds * rate)));
}

// The largest whole number not above `value`: std::floor without the library call it becomes
// on processors that lack a rounding instruction.
inline std::int64_t wholePart (double value) noexcept
{
    const auto truncated = static_cast<std::int64_t> (value);
    return static_cast<double> (truncated) > value ? truncated - 1 : truncated;
}

// Envelopes and filters that decay towards zero in silence are flushed to zero below this
// (-400 dBFS) rather than decay into the slow denormal range.
constexpr float denormalFloor = 1.0e-20f;

inline float flushDenormal (float value) noexcept
{
    return std::abs (value) < denormalFloor ? 0.0f : value;
}
} // namespace SignalMath
