#include "pitchshift/BandLimitedDelay.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// The interpolation the delay line stands for, computed directly: a sinc under a Kaiser window of
// shape 10 reaching six samples either side, weights normalised to sum to one, the Bessel
// function summed in long double until it stops changing.
long double besselI0 (long double x)
{
    long double sum = 1.0L, term = 1.0L;

    for (int k = 1; k < 200 && term > 1.0e-30L * sum; ++k)
    {
        term *= (x * x) / (4.0L * k * k);
        sum += term;
    }

    return sum;
}

long double weight (long double offset)
{
    constexpr long double halfWidth = 6.0L, beta = 10.0L;
    const long double u = offset / halfWidth;
    const long double window = std::abs (u) >= 1.0L ? 0.0L : besselI0 (beta * std::sqrt (1.0L - u * u)) / besselI0 (beta);
    const long double sinc = offset == 0.0L ? 1.0L : std::sin (static_cast<long double> (pi) * offset) / (static_cast<long double> (pi) * offset);
    return sinc * window;
}

// `signal` (sample n written as number n) at the fractional time `time`.
double interpolate (const std::vector<float>& signal, std::int64_t whole, double fraction)
{
    long double sum = 0.0L, weights = 0.0L;

    for (std::int64_t n = whole - 5; n <= whole + 6; ++n)
    {
        const long double w = weight (static_cast<long double> (n - whole) - fraction);
        sum += w * signal[static_cast<std::size_t> (n)];
        weights += w;
    }

    return static_cast<double> (sum / weights);
}
} // namespace

TEST (BandLimitedDelay, readsMatchADirectWindowedSincInterpolationWhereverTheReadPositionFalls)
{
    // A read position falling behind the input at 0.3 samples per sample, from the shortest
    // delay to about 300 samples, after the history has wrapped several times: every fraction
    // of a sample, read against the same sum computed directly from the input.
    constexpr int longestAge = 400;
    constexpr double speed = 0.7;
    BandLimitedDelay delay;
    delay.prepare (longestAge);

    testsupport::SeededRandom random (3);
    const auto signal = random.uniformFloats (6000, -1.0f, 1.0f);
    const auto wrapped = static_cast<std::size_t> (3 * delay.history().capacity());
    ASSERT_LT (wrapped + 1000, signal.size()) << "the fixture wraps the history";

    for (std::size_t n = 0; n < wrapped; ++n)
        delay.write (signal[n]);

    auto position = delay.positionAt (BandLimitedDelay::tapsAfter);
    double worst = 0.0;
    int reads = 0;

    for (std::size_t n = wrapped; n < wrapped + 1000; ++n)
    {
        delay.write (signal[n]);
        const double expectedDelay = BandLimitedDelay::tapsAfter + 1.0 + (1.0 - speed) * static_cast<double> (n - wrapped);
        ASSERT_NEAR (delay.delayOf (position), expectedDelay, 1.0e-9) << "sample " << n;

        const double direct = interpolate (signal, position.older, position.fraction);
        worst = std::max (worst, std::abs (static_cast<double> (delay.read (position)) - direct));
        position.advance (speed);
        ++reads;
    }

    EXPECT_EQ (reads, 1000);
    // The kernel is tabulated at 512 fractions and interpolated linearly between them.
    EXPECT_LT (worst, 1.0e-5);
}

TEST (BandLimitedDelay, aSampleOnTheReadPositionComesOutUnchangedAndASineUpToAFifthOfTheRateWithin87Decibels)
{
    constexpr int longestAge = 256;
    constexpr double fractions[] = { 0.0, 0.001, 0.25, 1.0 / 3.0, 0.5, 0.77, 0.999 };
    constexpr double frequencies[] = { 0.001, 0.01, 0.05, 0.1, 0.2 }; // cycles per sample

    for (const double frequency : frequencies)
    {
        BandLimitedDelay delay;
        delay.prepare (longestAge);
        const int length = 1000;

        for (int n = 0; n < length; ++n)
            delay.write (static_cast<float> (std::sin (2.0 * pi * frequency * n)));

        for (const double fraction : fractions)
        {
            SCOPED_TRACE (testing::Message() << frequency << " cycles per sample, " << fraction << " of a sample");
            double worst = 0.0;

            for (int delaySamples = BandLimitedDelay::tapsAfter; delaySamples < longestAge; delaySamples += 7)
            {
                const double time = (length - 1) - delaySamples - fraction;
                const float read = delay.read (delay.positionAt (delaySamples + fraction));

                if (fraction == 0.0)
                {
                    ASSERT_EQ (read, static_cast<float> (std::sin (2.0 * pi * frequency * time))) << delaySamples;
                }

                worst = std::max (worst, std::abs (static_cast<double> (read) - std::sin (2.0 * pi * frequency * time)));
            }

            // The kernel's own error, not its table's: the worst is half-way between samples,
            // -87.7 dB at 0.05 and 0.2 cycles per sample.
            EXPECT_LT (20.0 * std::log10 (worst + 1.0e-12), -87.0);
        }
    }
}
