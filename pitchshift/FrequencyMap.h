#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Which input position each output band of the pitch shifter reads, worked out afresh for every
// frame from its band energies. Runs of bands whose energy stands above a smoothed copy of the
// energies are peaks, the partials; the map passes through the place where each peak's centre
// lands after transposition, so that a partial moves as a whole, and transposes the bands between
// and beyond the peaks too.
//
// The bands are those of a real transform of twice as many points: band b is centred on
// (b + 1/2) / (2 x bandCount) cycles per sample.
//
// setSize allocates; build never allocates, locks or calls the system.
class FrequencyMap final
{
public:
    // Per output band: the fractional input band whose content it receives.
    struct MapPoint
    {
        float inputBin = 0.0f;
        float freqGrad = 0.0f; // slope of inputBin over output bands; weights the energy read there
    };

    // A run of bands above the smoothed energy: a partial, moved as a whole.
    struct Peak
    {
        float input = 0.0f; // energy-weighted centre, in input bands
        float output = 0.0f; // where the centre lands after transposition, in output bands
    };

    // Sizes the map for `bandCount` bands of frames `hopLength` samples apart: the more the frames
    // overlap, the further the energy smoother reaches across bands. Maps every band to itself.
    // Allocates.
    void setSize (int bandCount, int hopLength);

    // Builds the map for one frame from its band energies (bandCount squared magnitudes), moving
    // every frequency to `transposeFactor` times itself. A factor of exactly 1 maps every band to
    // itself without looking for peaks.
    void build (const float* bandEnergies, float transposeFactor) noexcept;

    // Every output band, in order.
    const std::vector<MapPoint>& getPoints() const noexcept { return points; }

    // The peaks of the last frame mapped, in ascending order; none where the factor was 1.
    const std::vector<Peak>& getPeaks() const noexcept { return peaks; }

private:
    void smoothEnergies (const float* energies) noexcept;
    float smoothBackwards (float state) noexcept;
    float smoothForwards (float state) noexcept;
    void findPeaks (const float* energies) noexcept;
    void addPeaks (const float* runEnergy, const float* runWeighted, std::size_t runs, Peak* found) const noexcept;
    void mapThroughPeaks() noexcept;
    void setPoint (int band, float inputBin, float freqGrad) noexcept;
    void mapEveryBandToItself() noexcept;

    int bandCount = 0;
    float fftSize = 0.0f; // the transform length, 2 x bandCount
    float smoothing = 0.0f; // the smoother's coefficient, from the frame overlap
    float factor = 1.0f; // the transpose factor of the frame being mapped

    std::vector<float> smoothedEnergy;
    std::vector<Peak> peaks;
    std::vector<MapPoint> points;

    // The smoother runs along smoothingLanes stretches of chunkLength bands at once, interleaved
    // band by band (laneEnergy[i x lanes + j] is band j x chunkLength + i); the bands above the
    // last whole stretch run on their own. decayPowers[i] is (1 - smoothing)^(i + 1): how much of
    // the state entering a stretch is left i + 1 bands into it.
    int chunkLength = 0;
    std::vector<float> laneEnergy, decayPowers;

    // Each run above the smoothed energy, as found: its energy and its energy-weighted band sum;
    // the lower half's runs from the start, the upper half's from the middle.
    std::vector<float> runEnergies, runWeightedBands;

    // Per stretch between two neighbouring peaks: the lower peak's output band and offset, the
    // change of offset to the upper one, the inverse of the distance between them, and the
    // map's slope; and the stretch starting at each band, or -1 where none does.
    std::vector<float> stretchLowerOutputs, stretchLowerOffsets, stretchOffsetChanges, stretchGradients, stretchFreqGrads;
    std::vector<std::int32_t> stretchStarts;

    // The transposed map of every band for transposedFactor, which changes only with the factor.
    std::vector<MapPoint> transposedPoints;
    float transposedFactor = 0.0f;
};
