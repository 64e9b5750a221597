#include "pitchshift/FrequencyMap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
#endif

namespace
{
// The smoother's stretches run side by side, as many as four SIMD registers of four floats hold,
// so that one band's update in every stretch is four vector operations.
constexpr int smoothingLanes = 16;
static_assert (smoothingLanes % 4 == 0, "whole SSE2 registers of stretches");

constexpr auto lanes = static_cast<std::size_t> (smoothingLanes);

// A stretch's state before its first band.
constexpr float zeroLane[smoothingLanes] = {};

// One band of the smoother in every stretch at once: each stretch's state moves on from the
// one band before (`previous`, the states there) by the energies in `row`, which it overwrites.
// The 16 stretches go as four SSE2 operations; left to itself, the compiler kept the states in
// sixteen scalar registers instead.
inline void runLanes (float* row, const float* previous, float keep, float coefficient) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 keepEach = _mm_set1_ps (keep);
    const __m128 coefficientEach = _mm_set1_ps (coefficient);

    for (std::size_t j = 0; j < lanes; j += 4)
        _mm_storeu_ps (row + j, _mm_add_ps (_mm_mul_ps (keepEach, _mm_loadu_ps (previous + j)), _mm_mul_ps (coefficientEach, _mm_loadu_ps (row + j))));
#else
    for (std::size_t j = 0; j < lanes; ++j)
        row[j] = keep * previous[j] + coefficient * row[j];
#endif
}

// The states carried into the stretches, decayed by `decay`, added to one band of each.
inline void addCarries (float* row, const float* carry, float decay) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 decayEach = _mm_set1_ps (decay);

    for (std::size_t j = 0; j < lanes; j += 4)
        _mm_storeu_ps (row + j, _mm_add_ps (_mm_loadu_ps (row + j), _mm_mul_ps (_mm_loadu_ps (carry + j), decayEach)));
#else
    for (std::size_t j = 0; j < lanes; ++j)
        row[j] += carry[j] * decay;
#endif
}

// int(ceil(x)) without a library call, for x in int range: truncation, one up for positive
// non-integers.
inline int ceilToInt (float x) noexcept
{
    const auto truncated = static_cast<int> (x);
    return static_cast<float> (truncated) < x ? truncated + 1 : truncated;
}
} // namespace

void FrequencyMap::setSize (int newBandCount, int hopLength)
{
    bandCount = newBandCount;
    fftSize = static_cast<float> (2 * bandCount);

    // The smoother's reach follows the frame overlap: 1 / (N / 2I + 1), 0.31 at four-fold
    // overlap, a time constant of about 2.7 bands.
    smoothing = 1.0f / (0.5f * (fftSize / static_cast<float> (hopLength)) + 1.0f);

    const auto bands = static_cast<std::size_t> (bandCount);
    smoothedEnergy.assign (bands, 0.0f);
    points.assign (bands, MapPoint {});
    peaks.clear();
    peaks.reserve (bands / 2 + 1); // runs are separated by at least one band
    runEnergies.assign (bands + 4, 0.0f); // two halves' records, each at most (bands + 1) / 2 + 1
    runWeightedBands.assign (bands + 4, 0.0f);
    transposedPoints.assign (bands, MapPoint {});
    stretchLowerOutputs.assign (bands / 2 + 1, 0.0f);
    stretchLowerOffsets.assign (bands / 2 + 1, 0.0f);
    stretchOffsetChanges.assign (bands / 2 + 1, 0.0f);
    stretchGradients.assign (bands / 2 + 1, 1.0f);
    stretchFreqGrads.assign (bands / 2 + 1, 1.0f);
    stretchStarts.assign (bands, -1);
    transposedFactor = std::numeric_limits<float>::quiet_NaN(); // built at the first build

    chunkLength = bandCount / smoothingLanes;
    laneEnergy.assign (lanes * static_cast<std::size_t> (chunkLength), 0.0f);
    decayPowers.assign (static_cast<std::size_t> (chunkLength), 0.0f);
    double decay = 1.0;

    for (auto& power : decayPowers)
    {
        decay *= 1.0 - static_cast<double> (smoothing);
        power = static_cast<float> (decay);
    }

    mapEveryBandToItself();
}

// The smoothed energies, the peaks standing above them and the map anchored on the peaks.
void FrequencyMap::build (const float* energies, float transposeFactor) noexcept
{
    factor = transposeFactor;
    peaks.clear();

    // Untransposed, every band keeps its own content.
    if (factor == 1.0f)
    {
        mapEveryBandToItself();
        return;
    }

    if (factor != transposedFactor)
    {
        transposedFactor = factor;

        for (int b = 0; b < bandCount; ++b)
            transposedPoints[static_cast<std::size_t> (b)] = { (static_cast<float> (b) + 0.5f) / factor - 0.5f, 1.0f / factor };
    }

    smoothEnergies (energies);
    findPeaks (energies);
    mapThroughPeaks();
}

// A one-pole smoother run backwards then forwards, twice, so that it has no lean to either side;
// each pass starts from the state the last one ended with.
//
// One pass is a chain from band to band, each band's state waiting for the one before. The pass
// is linear, so it is split into stretches that all start from zero at once, and the state that
// really enters each stretch is then carried from stretch to stretch and added in, decayed by the
// distance it travelled. The result is the one chain's up to rounding (a few parts in 10^7 of
// the energies), and it only decides where runs above it begin and end.
void FrequencyMap::smoothEnergies (const float* energies) noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    const auto length = static_cast<std::size_t> (chunkLength);
    std::copy (energies, energies + bands, smoothedEnergy.begin());

    for (std::size_t i = 0; i < length; ++i)
        for (std::size_t j = 0; j < lanes; ++j)
            laneEnergy[i * lanes + j] = energies[j * length + i];

    float state = 0.0f;
    state = smoothBackwards (state);
    state = smoothForwards (state);
    state = smoothBackwards (state);
    smoothForwards (state);

    for (std::size_t i = 0; i < length; ++i)
        for (std::size_t j = 0; j < lanes; ++j)
            smoothedEnergy[j * length + i] = laneEnergy[i * lanes + j];
}

float FrequencyMap::smoothBackwards (float state) noexcept
{
    const float coefficient = smoothing;
    const float keep = 1.0f - smoothing;
    const auto length = static_cast<std::size_t> (chunkLength);
    const std::size_t top = lanes * length;

    // The bands above the stretches, one after another.
    for (auto b = static_cast<std::size_t> (bandCount); b-- > top;)
    {
        state = keep * state + coefficient * smoothedEnergy[b];
        smoothedEnergy[b] = state;
    }

    if (length == 0)
        return state;

    float* lane = laneEnergy.data();
    const float* decay = decayPowers.data();
    runLanes (lane + (length - 1) * lanes, zeroLane, keep, coefficient);

    for (std::size_t i = length - 1; i-- > 0;)
        runLanes (lane + i * lanes, lane + (i + 1) * lanes, keep, coefficient);

    // The top stretch takes the state from above; each stretch below, the bottom of the one above.
    float carry[lanes];
    carry[lanes - 1] = state;

    for (std::size_t j = lanes - 1; j > 0; --j)
        carry[j - 1] = lane[j] + decay[length - 1] * carry[j];

    for (std::size_t i = 0; i < length; ++i)
        addCarries (lane + i * lanes, carry, decay[length - 1 - i]);

    return lane[0];
}

float FrequencyMap::smoothForwards (float state) noexcept
{
    const float coefficient = smoothing;
    const float keep = 1.0f - smoothing;
    const auto length = static_cast<std::size_t> (chunkLength);
    const std::size_t top = lanes * length;

    if (length > 0)
    {
        float* lane = laneEnergy.data();
        const float* decay = decayPowers.data();
        runLanes (lane, zeroLane, keep, coefficient);

        for (std::size_t i = 1; i < length; ++i)
            runLanes (lane + i * lanes, lane + (i - 1) * lanes, keep, coefficient);

        // The bottom stretch takes the state from below; each stretch above, the top of the one
        // below.
        const float* last = lane + (length - 1) * lanes;
        float carry[lanes];
        carry[0] = state;

        for (std::size_t j = 0; j + 1 < lanes; ++j)
            carry[j + 1] = last[j] + decay[length - 1] * carry[j];

        for (std::size_t i = 0; i < length; ++i)
            addCarries (lane + i * lanes, carry, decay[i]);

        state = last[lanes - 1];
    }

    for (auto b = top; b < static_cast<std::size_t> (bandCount); ++b)
    {
        state = keep * state + coefficient * smoothedEnergy[b];
        smoothedEnergy[b] = state;
    }

    return state;
}

// A run of bands whose energy exceeds its smoothed energy is a peak. The scan only records each
// run's sums, without a branch, so that the many short runs of a noisy spectrum cost no
// mispredicted jumps; the peaks and the map are worked out from the records after it. Each sum
// starts at zero and adds the run's bands in ascending order, as a peak's centre is defined.
struct RunScan
{
    float* runEnergy; // the records, one slot per run and one more
    float* runWeighted;
    std::size_t runs = 0;
    bool inRun = false;
    float energySum = 0.0f;
    float weightedSum = 0.0f;

    void scan (std::size_t b, float energy, float smoothed) noexcept
    {
        const bool above = energy > smoothed;
        const bool ends = inRun && ! above;

        // A run that ended at the band before is recorded at slot `runs`; otherwise the slot is
        // written again later.
        runEnergy[runs] = energySum;
        runWeighted[runs] = weightedSum;
        runs += static_cast<std::size_t> (ends);

        // The sums restart at a run's first band and take in only the bands above. Written as
        // products with 0 and 1 (exact for the finite, non-negative energies), so that the
        // compiler cannot turn the choices into jumps.
        const auto inside = static_cast<float> (above);
        const auto continues = static_cast<float> (inRun || ! above);
        energySum = energySum * continues + energy * inside;
        weightedSum = weightedSum * continues + (static_cast<float> (b) * energy) * inside;
        inRun = above;
    }

    void finish() noexcept
    {
        runEnergy[runs] = energySum;
        runWeighted[runs] = weightedSum;
        runs += inRun ? 1 : 0;
    }
};

// Each band's sums wait for the band before, so the bands are scanned as two halves side by
// side, split at a band below the smoothed energy in the upper half: no run crosses it, and a
// scan that starts there starts as the one scan would have left it, outside any run with the
// sums restarting at the next run.
void FrequencyMap::findPeaks (const float* energies) noexcept
{
    const auto bands = static_cast<std::size_t> (bandCount);
    const float* smoothed = smoothedEnergy.data();
    std::size_t split = bands / 2;

    while (split < bands && energies[split] > smoothed[split])
        ++split;

    // n bands hold at most (n + 1) / 2 runs, as runs are separated by at least one band.
    RunScan lower { runEnergies.data(), runWeightedBands.data() };
    RunScan upper { runEnergies.data() + (bands + 1) / 2 + 1, runWeightedBands.data() + (bands + 1) / 2 + 1 };
    const std::size_t both = std::min (split, bands - split);

    for (std::size_t i = 0; i < both; ++i)
    {
        lower.scan (i, energies[i], smoothed[i]);
        upper.scan (split + i, energies[split + i], smoothed[split + i]);
    }

    for (std::size_t b = both; b < split; ++b)
        lower.scan (b, energies[b], smoothed[b]);

    for (std::size_t b = split + both; b < bands; ++b)
        upper.scan (b, energies[b], smoothed[b]);

    lower.finish();
    upper.finish();

    // A peak: the run's energy-weighted centre and where it lands after transposition, band
    // b sitting at b + 1/2; for all runs at once, the lower half's first.
    peaks.resize (lower.runs + upper.runs); // within the capacity reserved for every possible run
    addPeaks (lower.runEnergy, lower.runWeighted, lower.runs, peaks.data());
    addPeaks (upper.runEnergy, upper.runWeighted, upper.runs, peaks.data() + lower.runs);
}

void FrequencyMap::addPeaks (const float* runEnergy, const float* runWeighted, std::size_t runs, Peak* found) const noexcept
{
    for (std::size_t run = 0; run < runs; ++run)
    {
        const float centre = runWeighted[run] / runEnergy[run];
        const float normalisedFrequency = (centre + 0.5f) / fftSize;
        found[run] = { centre, fftSize * (factor * normalisedFrequency) - 0.5f };
    }
}

// The map passes through every peak: the output band where a peak lands reads the peak's centre.
// Between and beyond the peaks the bands are transposed too, each reading the input position
// whose frequency times the factor is its own. (Holding the offset flat beyond the outer peaks
// and gliding it along a smoothstep between them moved everything between far-apart peaks by
// about the lower peak's offset. A bass note's harmonics crowd below the window's resolution,
// so only the fundamental stands out as a peak, and its harmonics came out at the fundamental's
// shift of a few hertz instead of a semitone's: each harmonic band then read a blend of its
// neighbours and came out several cents, up to 17, away from its pitch.)
//
// Below the first peak, the map is the transposition itself, which meets the first peak's
// offset there. Between two peaks the offset changes linearly from one peak's to the other's;
// every peak lies on the transposition, so this is the transposition again, up to rounding,
// anchored at both. Above the last peak it is the transposition; its start is truncated, not
// rounded up, so the band just below a fractional last peak takes it too. With no peaks at all,
// every band reads itself.
//
// A stretch between two peaks starts at the first band at or above the lower one and ends
// before the first band at or above the upper one, so the stretches follow one another without
// gaps; a band belongs to the last stretch that starts at or below it. The stretches are worked
// out for all peaks at once and marked where they start, and one pass over the bands then
// carries the stretch along and sets every point, with no jump for the stretch's end.
void FrequencyMap::mapThroughPeaks() noexcept
{
    if (peaks.empty())
    {
        mapEveryBandToItself();
        return;
    }

    const std::size_t stretches = peaks.size() - 1;
    const Peak* const peak = peaks.data();
    float* const lowerOutput = stretchLowerOutputs.data();
    float* const lowerOffset = stretchLowerOffsets.data();
    float* const offsetChange = stretchOffsetChanges.data();
    float* const gradient = stretchGradients.data();
    float* const freqGrad = stretchFreqGrads.data();

    for (std::size_t i = 0; i < stretches; ++i)
    {
        const Peak lower = peak[i];
        const Peak upper = peak[i + 1];
        lowerOutput[i] = lower.output;
        lowerOffset[i] = lower.input - lower.output;
        offsetChange[i] = (upper.input - upper.output) - lowerOffset[i];
        gradient[i] = 1.0f / (upper.output - lower.output);
        freqGrad[i] = offsetChange[i] * gradient[i] + 1.0f;
    }

    // Where each stretch starts; a stretch that starts where a later one does is empty, and the
    // later one overwrites its mark. Bands below the first peak keep no stretch (-1).
    std::int32_t* const start = stretchStarts.data();
    std::fill (stretchStarts.begin(), stretchStarts.end(), -1);

    for (std::size_t i = 0; i < stretches; ++i)
    {
        const int first = std::max (0, ceilToInt (peak[i].output));

        if (first < bandCount)
            start[first] = static_cast<std::int32_t> (i);
    }

    const int aboveLastPeak = std::max (0, static_cast<int> (peaks.back().output));
    const MapPoint* const transposed = transposedPoints.data();
    MapPoint* const point = points.data();
    std::int32_t stretch = -1;

    for (int b = 0; b < bandCount; ++b)
    {
        const auto band = static_cast<std::size_t> (b);
        stretch = std::max (stretch, start[band]);
        const auto i = static_cast<std::size_t> (std::max (stretch, 0));
        const float t = (static_cast<float> (b) - lowerOutput[i]) * gradient[i];
        const MapPoint between { t * offsetChange[i] + static_cast<float> (b) + lowerOffset[i], freqGrad[i] };
        point[band] = stretch < 0 || b >= aboveLastPeak ? transposed[band] : between;
    }
}

void FrequencyMap::setPoint (int b, float inputBin, float freqGrad) noexcept
{
    points[static_cast<std::size_t> (b)] = { inputBin, freqGrad };
}

void FrequencyMap::mapEveryBandToItself() noexcept
{
    for (int b = 0; b < bandCount; ++b)
        setPoint (b, static_cast<float> (b), 1.0f);
}
