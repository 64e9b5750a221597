#include "processor/Tuner.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fundamentals from 30 to 200 Hz: a five-string bass's low B is 30.87 Hz, the G string's
// twelfth fret 196 Hz.
constexpr float lowestHz = 30.0f;
constexpr float highestHz = 200.0f;
// Every correlation sum keeps at least two products.
constexpr int largestLag = TunerCorrelation::size - 2;
// About -66 dBFS RMS: quieter input has no reading.
constexpr float levelGate = 0.0005f;
// A period must repeat with at least this normalised correlation.
constexpr float clarityThreshold = 0.25f;
// Up to this rate the analysis takes every baseDecimation-th sample; each further step of it
// takes baseDecimation more, so the decimated rate stays between 6 and 12 kHz from 24 kHz up.
constexpr double baseDecimationRate = 48000.0;
constexpr double analysisIntervalSeconds = 0.1;

// The low-pass in front of the decimation: fourth-order Butterworth at 1 kHz. It keeps the
// fundamental and its first overtones of every note in range, and is 59 dB down at 5.5 kHz,
// where the decimated band folds at 44.1 kHz.
constexpr double lowPassHz = 1000.0;
constexpr double butterworthQs[] = { 0.54119610014619701, 1.3065629648763764 };
// Below this the filter's decaying state is cleared, so that silence after a note never leaves
// it running on denormal numbers.
constexpr double smallestFilterState = 1.0e-20;

// The period is the shortest lag whose peak reaches this share of the highest one: a multiple
// of the period correlates about as well as the period itself, and must not win.
constexpr float nearlyAsHigh = 0.9f;
// At twice the period the correlation of one note, even in noise, is about as high as at the
// period; two notes ringing together fall well below this share of it there.
constexpr float repeatShare = 0.7f;
// A note alone, even 10 dB over noise, correlates at its period above this. Two strings ringing
// together within about 8 dB of each other fall below it, whichever period wins: each holds a
// good share of the energy that the other's period does not repeat. A string left ringing 20 dB
// under a new note stays far above it.
constexpr float singleNoteClarity = 0.85f;
// What the period leaves unexplained is another note when it repeats at least this well on its
// own; noise does not (over the lags searched, it reaches about 0.25).
constexpr float secondNoteClarity = 0.4f;

// Estimates of one note are blended, 0.7 of the running reading and 0.3 of the new one, to
// steady the display; an estimate more than half a semitone away is a new note and replaces it.
constexpr float smoothingOld = 0.7f;
constexpr float smoothingNew = 0.3f;
const float halfSemitoneUp = std::exp2 (1.0f / 24.0f);
const float halfSemitoneDown = std::exp2 (-1.0f / 24.0f);

// Where the parabola through three neighbouring values peaks, as an offset from the middle one;
// within half a step when the middle one is the largest.
float vertexOffset (float before, float at, float after) noexcept
{
    const auto curvature = before - 2.0f * at + after;
    return curvature < 0.0f ? 0.5f * (before - after) / curvature : 0.0f;
}
} // namespace

//==============================================================================
void Tuner::Section::reset() noexcept
{
    state1 = 0.0;
    state2 = 0.0;
}

//==============================================================================
int Tuner::decimationFor (double sampleRate) noexcept
{
    // A hair below each step, so that 48 kHz itself stays on the first.
    constexpr double stepTolerance = 1.0e-6;
    const auto steps = std::max (1.0, std::ceil (sampleRate / baseDecimationRate - stepTolerance));
    return baseDecimation * (int) steps;
}

void Tuner::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    decimation = decimationFor (sampleRate);
    ring.assign ((size_t) (decimation * windowSize), 0.0f);

    // Bilinear transform with the cut-off prewarped; at rates too low to hold it the input
    // passes unfiltered.
    for (size_t s = 0; s < lowPass.size(); ++s)
    {
        auto& section = lowPass[s];
        section = Section {};

        if (rate > 2.5 * lowPassHz)
        {
            const auto k = std::tan (3.14159265358979323846 * lowPassHz / rate);
            const auto q = butterworthQs[s];
            const auto norm = 1.0 / (1.0 + k / q + k * k);
            section.b0 = k * k * norm;
            section.b1 = 2.0 * section.b0;
            section.b2 = section.b0;
            section.a1 = 2.0 * (k * k - 1.0) * norm;
            section.a2 = (1.0 - k / q + k * k) * norm;
        }
    }

    writePosition = 0;
    fillCount = 0;
    samplesSinceAnalysis = 0;
    reading = 0.0f;
}

void Tuner::push (const float* samples, int numSamples) noexcept
{
    const auto size = ringSize();
    auto first = lowPass[0], second = lowPass[1]; // locals, so that their states stay in registers

    for (auto i = 0; i < numSamples; ++i)
    {
        ring[(size_t) writePosition] = (float) second.process (first.process ((double) samples[i]));

        if (++writePosition == size)
            writePosition = 0;
    }

    lowPass = { first, second };
    fillCount = std::min (fillCount + std::max (0, numSamples), size);

    for (auto& section : lowPass)
    {
        // A non-finite input would otherwise stay in the recursion for ever; in the ring it is
        // forgotten once overwritten.
        if (! std::isfinite (section.state1) || ! std::isfinite (section.state2))
            section.reset();

        if (std::abs (section.state1) < smallestFilterState && std::abs (section.state2) < smallestFilterState)
            section.reset();
    }

    samplesSinceAnalysis += std::max (0, numSamples);

    const auto analysisInterval = (int) (rate * analysisIntervalSeconds);

    if (fillCount == ringSize() && samplesSinceAnalysis >= analysisInterval)
    {
        samplesSinceAnalysis = 0;
        analyse();
    }
}

void Tuner::switchOff() noexcept
{
    fillCount = 0;
    samplesSinceAnalysis = 0;
    reading = 0.0f;

    for (auto& section : lowPass)
        section.reset();
}

//==============================================================================
void Tuner::analyse() noexcept
{
    const auto estimate = estimateFrequency();

    if (estimate <= 0.0f)
        reading = 0.0f;
    else if (reading > 0.0f && estimate < reading * halfSemitoneUp && estimate > reading * halfSemitoneDown)
        reading = smoothingOld * reading + smoothingNew * estimate;
    else
        reading = estimate;
}

float Tuner::estimateFrequency() noexcept
{
    // Every decimation-th sample of the whole ring, oldest first. The zeros past the window let the
    // correlation read a vector of lags at once.
    std::array<float, TunerCorrelation::size + TunerCorrelation::padding> x {};

    for (auto k = 0; k < windowSize; ++k)
        x[(size_t) k] = ring[(size_t) ((writePosition + decimation * k) % ringSize())];

    constexpr auto inverseWindowSize = 1.0f / (float) windowSize;

    auto sum = 0.0f;
    for (auto k = 0; k < windowSize; ++k)
        sum += x[(size_t) k];

    const auto mean = sum * inverseWindowSize;
    auto sumOfSquares = 0.0f;

    for (auto k = 0; k < windowSize; ++k)
    {
        x[(size_t) k] -= mean;
        sumOfSquares += x[(size_t) k] * x[(size_t) k];
    }

    if (std::sqrt (sumOfSquares * inverseWindowSize) < levelGate)
        return 0.0f;

    const auto decimatedRate = (float) rate * (1.0f / (float) decimation);
    const auto maxLag = std::min ((int) (decimatedRate / lowestHz), largestLag);
    const auto minLag = (int) (decimatedRate / highestHz);

    if (minLag > maxLag || minLag < 1)
        return 0.0f;

    // One lag beyond each end of the range, so that a peak at either end has both neighbours.
    const auto firstLag = std::max (1, minLag - 1);
    const auto lastLag = std::min (largestLag, maxLag + 1);
    std::array<float, TunerCorrelation::size> correlations;
    TunerCorrelation::correlate (x.data(), firstLag, lastLag, correlations.data());

    const auto r = [&] (int lag)
    { return correlations[(size_t) (lag - firstLag)]; };
    const auto lowestPeakLag = std::max (minLag, firstLag + 1);
    const auto highestPeakLag = std::min (maxLag, lastLag - 1);

    // The candidates: the highest local maximum of each stretch of positive correlation. The
    // lesser bumps beside it are no periods of their own.
    std::array<int, TunerCorrelation::size / 2> candidates;
    auto numCandidates = 0;
    auto stretchBest = 0;

    for (auto lag = lowestPeakLag; lag <= highestPeakLag + 1; ++lag)
    {
        if (lag > highestPeakLag || r (lag) <= 0.0f)
        {
            if (stretchBest != 0)
                candidates[(size_t) numCandidates++] = stretchBest;

            stretchBest = 0;
        }
        else if (r (lag) > r (lag - 1) && r (lag) >= r (lag + 1) && (stretchBest == 0 || r (lag) > r (stretchBest)))
        {
            stretchBest = lag;
        }
    }

    auto highest = 0.0f;

    for (auto c = 0; c < numCandidates; ++c)
        highest = std::max (highest, r (candidates[(size_t) c]));

    auto chosen = 0;

    while (chosen < numCandidates && r (candidates[(size_t) chosen]) < nearlyAsHigh * highest)
        ++chosen;

    if (chosen == numCandidates || r (candidates[(size_t) chosen]) < clarityThreshold)
        return 0.0f;

    // The period between whole lags, where the parabola through the peak and its neighbours
    // peaks: whole lags alone would step by 8 cents at 110 Hz.
    const auto periodLag = candidates[(size_t) chosen];
    const auto period = (float) periodLag + vertexOffset (r (periodLag - 1), r (periodLag), r (periodLag + 1));

    // Two notes ringing together (two strings a fourth apart, say) can correlate well at some
    // lag between or beside their periods, but not again at twice that lag. (Twice the longest
    // period, 30 Hz at a decimated 12 kHz, fits the window: 800 of its 1024 lags.)
    const auto twoPeriods = (int) std::lround (2.0f * period);

    if (twoPeriods + 1 <= largestLag)
    {
        std::array<float, 3> again;
        TunerCorrelation::correlate (x.data(), twoPeriods - 1, twoPeriods + 1, again.data());

        if (std::max ({ again[0], again[1], again[2] }) < repeatShare * r (periodLag))
            return 0.0f;
    }

    // Two strings ringing together at a similar level: whichever period won, the other string
    // pulls its peak off by cents, or the peak lies between theirs and names neither, so there
    // is no reading rather than a wrong one.
    if (r (periodLag) < singleNoteClarity && leftoverRepeats (x.data(), period, minLag, maxLag))
        return 0.0f;

    return decimatedRate / period;
}

bool Tuner::leftoverRepeats (const float* x, float period, int minLag, int maxLag) noexcept
{
    // The window with the note of this period taken out: each sample less the one a period
    // later, read between whole lags by a straight line. What remains of a single note in noise
    // is the noise; of two strings, the other string, or both when the period fits neither.
    const auto wholeLag = (int) period;
    const auto fraction = period - (float) wholeLag;
    const auto length = windowSize - wholeLag - 1;
    std::array<float, TunerCorrelation::size + TunerCorrelation::padding> residual {};

    for (auto i = 0; i < length; ++i)
        residual[(size_t) i] = x[i] - ((1.0f - fraction) * x[i + wholeLag] + fraction * x[i + wholeLag + 1]);

    // One lag beyond each end of the range, so that a peak at either end has both neighbours;
    // every correlation sum of the residual keeps at least two products.
    const auto firstLag = std::max (1, minLag - 1);
    const auto lastLag = std::min (maxLag + 1, length - 2);

    if (lastLag < firstLag + 2)
        return false;

    std::array<float, TunerCorrelation::size> correlations;
    TunerCorrelation::correlate (residual.data(), firstLag, lastLag, correlations.data());

    const auto r = [&] (int lag)
    { return correlations[(size_t) (lag - firstLag)]; };

    auto best = 0;

    for (auto lag = firstLag + 1; lag < lastLag; ++lag)
        if (r (lag) > r (lag - 1) && r (lag) >= r (lag + 1) && (best == 0 || r (lag) > r (best)))
            best = lag;

    return best != 0 && r (best) >= secondNoteClarity;
}
