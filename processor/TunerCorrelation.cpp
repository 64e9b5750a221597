#include "processor/TunerCorrelation.h"

#include "pitchshift/WideCode.h"

#include <array>
#include <cmath>
#include <cstring>

namespace TunerCorrelation
{
namespace
{
#if DEEPCUT_PITCHSHIFT_WIDE
    // The processor's features, read once as the program starts: the audio thread only reads
    // the answer.
    const bool wideCodeAvailable = WideCode::available();
#endif

    // Below this the product of the energies counts as silence and the lag as uncorrelated.
    constexpr float smallestEnergyProduct = 1.0e-9f;

    float normalise (float c, float e0, float eL) noexcept
    {
        const auto d = std::sqrt (eL * e0);
        return d > smallestEnergyProduct ? c / d : 0.0f;
    }

    // Four floats in one vector register (SSE on x86-64, NEON on ARM), and eight in one where
    // the processor has AVX2. Two of them make a group of lags, enough independent sums to keep
    // the adder busy.
    typedef float Quad __attribute__ ((vector_size (4 * sizeof (float))));
    typedef float Octo __attribute__ ((vector_size (8 * sizeof (float))));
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

namespace
{
    // The vectorised correlation, for a vector type of `lanes` floats. Each lane's arithmetic is
    // exactly the scalar arithmetic of its own lag, whatever the width, so every width gives the same
    // floats. The running energies are worked out first, shared by all lags.
    template <typename Vector, int lanes>
    [[gnu::always_inline]] inline void correlateInVectors (const float* x, int minLag, int maxLag, float* r) noexcept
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

        constexpr int groupLanes = 2 * lanes;

        for (auto firstLag = minLag; firstLag <= maxLag; firstLag += groupLanes)
        {
            // The longest sum in the group is lag firstLag's. The other lanes run into the zero
            // padding past the window for their last few indices, which adds exact zeros.
            Vector cLow {}, cHigh {}, eLow {}, eHigh {};

            for (auto i = 0; i < size - firstLag; ++i)
            {
                Vector low, high;
                std::memcpy (&low, x + i + firstLag, sizeof (low));
                std::memcpy (&high, x + i + firstLag + lanes, sizeof (high));
                cLow += x[i] * low;
                cHigh += x[i] * high;
                eLow += low * low;
                eHigh += high * high;
            }

            for (auto lane = 0; lane < groupLanes && firstLag + lane <= maxLag; ++lane)
            {
                const auto lag = firstLag + lane;
                const auto c = lane < lanes ? cLow[lane] : cHigh[lane - lanes];
                const auto eL = lane < lanes ? eLow[lane] : eHigh[lane - lanes];
                r[lag - minLag] = normalise (c, energyUpTo[(size_t) (size - 1 - lag)], eL);
            }
        }
    }

#if DEEPCUT_PITCHSHIFT_WIDE
    [[gnu::target ("avx2")]] void correlateWide (const float* x, int minLag, int maxLag, float* r) noexcept
    {
        correlateInVectors<Octo, 8> (x, minLag, maxLag, r);
    }
#endif
} // namespace

void correlate (const float* x, int minLag, int maxLag, float* r) noexcept
{
#if DEEPCUT_PITCHSHIFT_WIDE
    if (wideCodeAvailable)
    {
        correlateWide (x, minLag, maxLag, r);
        return;
    }
#endif

    correlateNarrow (x, minLag, maxLag, r);
}

void correlateNarrow (const float* x, int minLag, int maxLag, float* r) noexcept
{
    correlateInVectors<Quad, 4> (x, minLag, maxLag, r);
}
} // namespace TunerCorrelation
