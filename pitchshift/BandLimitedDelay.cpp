#include "pitchshift/BandLimitedDelay.h"

#include "pitchshift/SignalMath.h"

#include <algorithm>

namespace
{
// The kernel: a sinc passing everything below half the sample rate, under a Kaiser window of
// shape 10 that reaches half the taps either side.
constexpr double kernelCutoff = 0.5; // cycles per sample
constexpr double kernelBeta = 10.0;
} // namespace

void BandLimitedDelay::prepare (int longestAge)
{
    // Tap j of row p multiplies the input sample j - tapsBefore after the older neighbour. Each
    // row sums to one, so that a DC offset passes unchanged at every position.
    kernelCoefficients.assign (static_cast<std::size_t> ((kernelPhases + 1) * taps), 0.0f);
    kernelSlopes.assign (static_cast<std::size_t> (kernelPhases * taps), 0.0f);
    std::vector<double> row (taps);

    for (int p = 0; p <= kernelPhases; ++p)
    {
        const double fraction = static_cast<double> (p) / kernelPhases;
        double sum = 0.0;

        for (int j = 0; j < taps; ++j)
        {
            const double offset = (j - tapsBefore) - fraction;
            row[static_cast<std::size_t> (j)] = SignalMath::windowedSinc (offset, kernelCutoff, taps / 2, kernelBeta);
            sum += row[static_cast<std::size_t> (j)];
        }

        for (int j = 0; j < taps; ++j)
            kernelCoefficients[static_cast<std::size_t> (p * taps + j)] = static_cast<float> (row[static_cast<std::size_t> (j)] / sum);
    }

    for (int p = 0; p < kernelPhases; ++p)
        for (int j = 0; j < taps; ++j)
        {
            const auto index = static_cast<std::size_t> (p * taps + j);
            kernelSlopes[index] = kernelCoefficients[index + taps] - kernelCoefficients[index];
        }

    input.prepare (longestAge + taps);
}

BandLimitedDelay::Position BandLimitedDelay::positionAt (double delay) const noexcept
{
    const double position = static_cast<double> (input.newest()) - delay;
    Position result;
    result.older = SignalMath::wholePart (position);
    result.fraction = position - static_cast<double> (result.older);
    return result;
}
