#include "pitchshift/FrequencyMap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
    peaks.reserve (bands / 2); // runs are separated by at least one band
    mapEveryBandToItself();
}

// The smoothed energies, the peaks standing above them and the map anchored on the peaks.
//
// The smoothing is one long serial chain from band to band. The peak scan and the map, which
// need each band's final smoothed energy in ascending order, run inside its last pass, where the
// processor can overlap them with the chain. Every value is computed as it would be on its own.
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

    const auto bands = static_cast<std::size_t> (bandCount);
    std::copy (energies, energies + bands, smoothedEnergy.begin());

    // A one-pole smoother run backwards then forwards, twice, so that it has no lean to either
    // side. The state runs in a local: a member could alias the array, and a store and reload
    // per band would lengthen the chain.
    float state = 0.0f;
    float* smoothed = smoothedEnergy.data();

    const auto smooth = [&state, smoothed, coefficient = smoothing] (std::size_t b)
    {
        state = state + (smoothed[b] - state) * coefficient;
        smoothed[b] = state;
    };

    for (std::size_t b = bands; b-- > 0;)
        smooth (b);

    for (std::size_t b = 0; b < bands; ++b)
        smooth (b);

    for (std::size_t b = bands; b-- > 0;)
        smooth (b);

    // Last pass, forwards: a run of bands whose energy exceeds its smoothed energy is a peak.
    bool inRun = false;
    float runEnergy = 0.0f;
    float weightedBands = 0.0f;

    for (std::size_t b = 0; b < bands; ++b)
    {
        smooth (b);

        if (energies[b] > smoothed[b])
        {
            if (! inRun)
            {
                inRun = true;
                runEnergy = 0.0f;
                weightedBands = 0.0f;
            }

            runEnergy += energies[b];
            weightedBands += static_cast<float> (b) * energies[b];
        }
        else if (inRun)
        {
            inRun = false;
            addPeak (runEnergy, weightedBands);
        }
    }

    if (inRun)
        addPeak (runEnergy, weightedBands);

    mapAboveLastPeak();
}

// A peak: the run's energy-weighted centre and where it lands after transposition. The map up to
// it can be built at once.
void FrequencyMap::addPeak (float runEnergy, float weightedBands) noexcept
{
    const float centre = weightedBands / runEnergy;
    const float normalisedFrequency = (centre + 0.5f) / fftSize; // band b sits at b + 1/2
    peaks.push_back ({ centre, fftSize * (factor * normalisedFrequency) - 0.5f });

    if (peaks.size() == 1)
        mapBelowFirstPeak();
    else
        mapBetweenPeaks (peaks[peaks.size() - 2], peaks.back());
}

void FrequencyMap::setPoint (int b, float inputBin, float freqGrad) noexcept
{
    points[static_cast<std::size_t> (b)] = { inputBin, freqGrad };
}

// The map passes through every peak: the output band where a peak lands reads the peak's centre.
// Between and beyond the peaks the bands are transposed too, each reading the input position
// whose frequency times the factor is its own. (Holding the offset flat beyond the outer peaks
// and gliding it along a smoothstep between them moved everything between far-apart peaks by
// about the lower peak's offset. A bass note's harmonics crowd below the window's resolution,
// so only the fundamental stands out as a peak, and its harmonics came out at the fundamental's
// shift of a few hertz instead of a semitone's: each harmonic band then read a blend of its
// neighbours and came out several cents, up to 17, away from its pitch.)

// Below the first peak: the transposition itself, which meets the first peak's offset there.
void FrequencyMap::mapBelowFirstPeak() noexcept
{
    for (int b = 0; b < std::min (bandCount, static_cast<int> (std::ceil (peaks.front().output))); ++b)
        setTransposedPoint (b);
}

// Between two peaks the offset changes linearly from one peak's to the other's. Every peak lies
// on the transposition, so this is the transposition again, up to rounding, anchored at both.
void FrequencyMap::mapBetweenPeaks (const Peak& lower, const Peak& upper) noexcept
{
    const float lowerOffset = lower.input - lower.output;
    const float offsetChange = (upper.input - upper.output) - lowerOffset;
    const float gradient = 1.0f / (upper.output - lower.output);
    const float freqGrad = offsetChange * gradient + 1.0f;
    const int end = std::min (bandCount, static_cast<int> (std::ceil (upper.output)));

    for (int b = std::max (0, static_cast<int> (std::ceil (lower.output))); b < end; ++b)
    {
        const float t = (static_cast<float> (b) - lower.output) * gradient;
        setPoint (b, t * offsetChange + static_cast<float> (b) + lowerOffset, freqGrad);
    }
}

// Above the last peak: the transposition. The start is truncated, not rounded up, so the band
// just below a fractional last peak is rewritten with it. With no peaks at all, every band
// reads itself.
void FrequencyMap::mapAboveLastPeak() noexcept
{
    if (peaks.empty())
    {
        mapEveryBandToItself();
        return;
    }

    for (int b = std::max (0, static_cast<int> (peaks.back().output)); b < bandCount; ++b)
        setTransposedPoint (b);
}

void FrequencyMap::mapEveryBandToItself() noexcept
{
    for (int b = 0; b < bandCount; ++b)
        setPoint (b, static_cast<float> (b), 1.0f);
}

// Output band b reads the input position whose frequency, times the factor, is band b's centre
// frequency; its slope, the inverse factor, weights the energy as between peaks.
void FrequencyMap::setTransposedPoint (int b) noexcept
{
    setPoint (b, (static_cast<float> (b) + 0.5f) / factor - 0.5f, 1.0f / factor);
}
