#include "processor/TunerCorrelation.h"

#include <array>
#include <cmath>
#include <cstring>

namespace TunerCorrelation
{
namespace
{
    // Below this the product of the energies counts as silence and the lag as uncorrelated.
    constexpr float smallestEnergyProduct = 1.0e-9f;

    float normalise (float c, float e0, float eL) noexcept
    {
        const auto d = std::sqrt (eL * e0);
        return d > smallestEnergyProduct ? c / d : 0.0f;
    }

    // Four floats in one vector register (SSE on x86-64, NEON on ARM); each lane's arithmetic
    // is exactly the scalar arithmetic of its own lag. Two of them make a group of eight lags,
    // enough independent sums to keep the adder busy.
    typedef float Quad __attribute__ ((vector_size (4 * sizeof (float))));
    constexpr int lanes = 8;

    Quad load (const float* source) noexcept
    {
        Quad result;
        std::memcpy (&result, source, sizeof (result));
        return result;
    }
} // namespace

void correlatePlain (const float* x, int minLag, int maxLag, float* r) noexcept
{
    for (auto lag = minLag; lag <= maxLag; ++lag)
    {
        auto c = 0.0f, e0 = 0.0f, eL = 0.0f;

        for (auto i = 0; i < size - lag; ++i)
        {
            c += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            eL += x[i + lag] * x[i + lag];
        }

        r[lag - minLag] = normalise (c, e0, eL);
    }
}

void correlate (const float* x, int minLag, int maxLag, float* r) noexcept
{
    // e0 of lag L is the running sum of x[i]^2 up to i = size-1-L: one pass gives them all,
    // each the same float as its own loop would give.
    std::array<float, size> energyUpTo;
    auto running = 0.0f;

    for (auto i = 0; i < size; ++i)
    {
        running += x[i] * x[i];
        energyUpTo[(size_t) i] = running;
    }

    for (auto firstLag = minLag; firstLag <= maxLag; firstLag += lanes)
    {
        // The longest sum in the group is lag firstLag's. The other lanes run into the zero
        // padding past the window for their last few indices, which adds exact zeros.
        Quad cLow {}, cHigh {}, eLow {}, eHigh {};

        for (auto i = 0; i < size - firstLag; ++i)
        {
            const auto low = load (x + i + firstLag);
            const auto high = load (x + i + firstLag + 4);
            cLow += x[i] * low;
            cHigh += x[i] * high;
            eLow += low * low;
            eHigh += high * high;
        }

        for (auto lane = 0; lane < lanes && firstLag + lane <= maxLag; ++lane)
        {
            const auto lag = firstLag + lane;
            const auto c = lane < 4 ? cLow[lane] : cHigh[lane - 4];
            const auto eL = lane < 4 ? eLow[lane] : eHigh[lane - 4];
            r[lag - minLag] = normalise (c, energyUpTo[(size_t) (size - 1 - lag)], eL);
        }
    }
}
} // namespace TunerCorrelation
