#include "pitchshift/SignalMath.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SignalMath, besselI0MatchesPublishedValuesWithinWhatItsSeriesLeavesOut)
{
    // I0 to 16 digits, from tables; the series stops at a term of 1e-4, and the terms after it
    // add up to little more than that one.
    struct Row
    {
        double x;
        double i0;
    };

    constexpr Row rows[] = { { 0.0, 1.0 }, { 1.0, 1.266065877752008 }, { 2.0, 2.279585302336067 }, { 5.0, 27.23987182360445 }, { 10.0, 2815.716628466254 } };

    for (const auto& row : rows)
        EXPECT_NEAR (SignalMath::besselI0 (row.x), row.i0, 2.0e-4) << "x = " << row.x;
}

TEST (SignalMath, theWindowedSincIsOneAtItsCentreAndExactlyZeroAtOtherWholeOffsetsAndBeyondItsEnds)
{
    // An interpolator built from it reads a sample on its read position unchanged, and a
    // Kaiser window ends at zero.
    constexpr double halfWidth = 6.0;
    constexpr double beta = 10.0;
    int checked = 0;

    EXPECT_EQ (SignalMath::windowedSinc (0.0, 0.5, halfWidth, beta), 1.0);

    for (int offset = 1; offset <= 8; ++offset)
    {
        EXPECT_EQ (SignalMath::windowedSinc (offset, 0.5, halfWidth, beta), 0.0) << offset;
        EXPECT_EQ (SignalMath::windowedSinc (-offset, 0.5, halfWidth, beta), 0.0) << -offset;
        ++checked;
    }

    EXPECT_EQ (checked, 8);
    EXPECT_EQ (SignalMath::kaiser (halfWidth, halfWidth, beta), 0.0);
    EXPECT_EQ (SignalMath::kaiser (-halfWidth - 0.5, halfWidth, beta), 0.0);
    EXPECT_NEAR (SignalMath::sinc (0.5), 2.0 / SignalMath::pi, 1.0e-15);
    EXPECT_GT (SignalMath::kaiser (halfWidth - 0.5, halfWidth, beta), 0.0);
}
