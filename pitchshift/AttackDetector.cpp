/*
 * Turns the detector's times and cutoff into per-sample counts and one-pole coefficients for a
 * sample rate, clears the running state, and places the input one period back for the new-part
 * detector. prepare must run before reset and detect, since reset starts the refractory count from
 * the count prepare sets. followPeriod recomputes the lag and blend only when the period changes.
 * flushDenormals zeroes tiny filter and envelope values that the per-sample loop in the header
 * would otherwise keep decaying.
 */
#include "pitchshift/AttackDetector.h"

#include "pitchshift/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
// The high-frequency detector's input: above a bass note's fundamental and lower partials.
constexpr double attackHighPassHz = 500.0;

// The envelopes' time constants.
constexpr double fastReleaseSeconds = 0.05;
constexpr double referenceAttackSeconds = 0.02;
constexpr double referenceReleaseSeconds = 0.3;

// The input's and the new part's power, over the last 2 ms.
constexpr double powerSmoothingSeconds = 0.002;

// At most one attack every 50 ms; the new-part detector starts 50 ms after a period becomes known.
constexpr double refractorySeconds = 0.05;
constexpr double predictionWarmUpSeconds = 0.05;
} // namespace

void AttackDetector::prepare (double sampleRate)
{
    refractorySamples = SignalMath::samplesIn (refractorySeconds, sampleRate);
    predictionWarmUpSamples = SignalMath::samplesIn (predictionWarmUpSeconds, sampleRate);
    // Each smoothing coefficient has the one-pole form 1 - exp(-1/(time·rate)), and each decay is
    // exp(-1/(time·rate)); at 48 kHz the 2 ms power smoothing spans 96 samples.
    powerSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (powerSmoothingSeconds * sampleRate)));
    highPassCoefficient = static_cast<float> (std::exp (-2.0 * SignalMath::pi * attackHighPassHz / sampleRate));
    fastEnvelopeDecay = static_cast<float> (std::exp (-1.0 / (fastReleaseSeconds * sampleRate)));
    referenceRise = static_cast<float> (1.0 - std::exp (-1.0 / (referenceAttackSeconds * sampleRate)));
    referenceFall = static_cast<float> (1.0 - std::exp (-1.0 / (referenceReleaseSeconds * sampleRate)));
    reset();
}

void AttackDetector::reset() noexcept
{
    previousInput = 0.0f;
    highPassed = 0.0f;
    inputEnvelope = 0.0f;
    highFrequencyRise = {};
    newPartRise = {};
    inputPower = 0.0f;
    newPartPower = 0.0f;
    // Starting at the refractory count lets the first attack after a reset fire at once.
    samplesSinceAttack = refractorySamples;
    period = 0.0;
    predictionLag = 0;
    predictionBlend = 0.0f;
    predicting = false;
    predictionWarmUp = 0;
}

void AttackDetector::followPeriod (double newPeriod) noexcept
{
    if (newPeriod == period)
        return;

    period = newPeriod;

    // A zero or negative period is still stored so that detect rests the new-part detector, and
    // the lag and blend left from before go unused.
    if (period <= 0.0)
        return;

    const double position = -period; // relative to the newest sample
    const auto whole = SignalMath::wholePart (position);
    predictionLag = -whole;
    predictionBlend = static_cast<float> (position - static_cast<double> (whole));
}

void AttackDetector::flushDenormals() noexcept
{
    highPassed = SignalMath::flushDenormal (highPassed);
    inputEnvelope = SignalMath::flushDenormal (inputEnvelope);
    inputPower = SignalMath::flushDenormal (inputPower);
    newPartPower = SignalMath::flushDenormal (newPartPower);

    for (auto* detector : { &highFrequencyRise, &newPartRise })
    {
        detector->envelope = SignalMath::flushDenormal (detector->envelope);
        detector->reference = SignalMath::flushDenormal (detector->reference);
    }
}
