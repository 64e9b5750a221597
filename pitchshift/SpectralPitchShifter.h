#pragma once

#include "pitchshift/ComplexFloat.h"
#include "pitchshift/ShortTimeTransform.h"

#include <cstdint>
#include <random>
#include <vector>

// The down-tune section's pitch shifter: a short-time spectral shifter of the phase-vocoder
// kind. Every 144 output samples it analyses the newest 576-sample input frame into 320 bands,
// moves the band contents in frequency by the transposition factor while rebuilding coherent
// phases, and overlap-adds the resynthesised frame into its output. Input reaches the output
// 576 samples later (inputLatency() + outputLatency()) at every sample rate.
//
// Lifecycle: construct, configure(), setTransposeFactor(), then process() per block; repeat
// configure() and setTransposeFactor() at every preparation. configure() allocates; process()
// never allocates, locks or calls the system, and runs on the audio thread only.
class SpectralPitchShifter final
{
public:
    // Per channel and band: the spectra the step works on and the band's output.
    struct Band
    {
        ComplexFloat input; // spectrum of the current frame
        ComplexFloat prevInput; // spectrum of the previous frame, brought to the current time reference
        ComplexFloat output; // this band's output; holds the previous step's until it is predicted anew
        float inputEnergy = 0.0f;
    };

    // Per channel and band: the input read at the band's mapped position in this step.
    struct Prediction
    {
        float energy = 0.0f; // input energy at the mapped position, weighted by the map's slope
        ComplexFloat input; // input spectrum at the mapped position
    };

    // Per output band: the fractional input band whose content it receives.
    struct MapPoint
    {
        float inputBin = 0.0f;
        float freqGrad = 0.0f; // slope of inputBin over output bands; weights the energy
    };

    // A run of bands above the smoothed energy: a partial, moved as a whole.
    struct Peak
    {
        float input = 0.0f; // energy-weighted centre, in input bands
        float output = 0.0f; // where the centre lands after transposition, in output bands
    };

    // Seeds the jitter generator from the platform's non-deterministic source.
    SpectralPitchShifter();

    // Restarts the jitter generator from a fixed seed, so that output can be repeated exactly.
    void seedRandom (std::uint32_t seed);

    // Fixes the geometry, sizes every buffer, builds the windows, resets the transform, clears
    // the band records and arms a step for the next output sample. Allocates.
    void configure();

    // Output frequency over input frequency; 2^(-1/12) lowers by one equal-tempered semitone.
    void setTransposeFactor (float factor) noexcept { freqMultiplier = factor; }

    // Frame length minus the analysis window's peak: 288 samples.
    int inputLatency() const noexcept;

    // The synthesis window's peak: 288 samples.
    int outputLatency() const noexcept;

    // Shifts one block. `inputs` and `outputs` hold one pointer per channel (one channel) to
    // `inputSamples` and `outputSamples` floats; every output sample is written. Must follow
    // configure(). Audio thread; never allocates.
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

private:
    // Tests stage hand-made spectra and inspect the state through this; it is defined only in
    // the test suite.
    friend struct SpectralPitchShifterTestAccess;

    void copyInputHistory (const float* const* inputs, int upTo, int& copied) noexcept;
    void runStep (const float* const* inputs, int inputOffset, int& copied) noexcept;
    void clearBands() noexcept;
    Band& bandAt (int channel, int band) noexcept { return channelBands[static_cast<std::size_t> (channel * bandCount + band)]; }

    // One step's work on the bands, between analysis and resynthesis.
    void processSpectrum() noexcept;
    void mapFrequencies() noexcept;
    void addPeak (float runEnergy, float weightedBands) noexcept;
    void setMap (int band, float inputBin, float freqGrad) noexcept;
    void setTransposedMap (int band) noexcept;
    void mapBelowFirstPeak() noexcept;
    void mapBetweenPeaks (const Peak& lower, const Peak& upper) noexcept;
    void mapAboveLastPeak() noexcept;
    void mapEveryBandToItself() noexcept;
    void predictBands() noexcept;
    void predictAlongTime (int channel) noexcept;
    void predictAcrossFrequencySteadily (int channel, int neighbourStride) noexcept;
    void predictAcrossFrequency (int band, float clampedTimeFactor, int neighbourStride) noexcept;
    ComplexFloat neighbourTwist (std::size_t channelBase, int band, float offset) const noexcept;
    float drawStride (float clampedTimeFactor) noexcept;

    // Geometry, fixed by configure().
    int channels = 0;
    int blockSamples = 0;
    int intervalSamples = 0;
    int fftSize = 0;
    int bandCount = 0;

    float freqMultiplier = 1.0f;
    std::uint64_t samplesSinceStep = ~std::uint64_t { 0 }; // all ones: a step is due
    std::int32_t prevInputOffset = -1;
    std::uint64_t silenceCounter = 0;
    bool hadInput = true;

    float timeFactor = 1.0f;
    bool reanalysePrev = false;
    bool mappedFrequencies = false;

    std::vector<Band> channelBands; // channel x bandCount + band
    std::vector<Prediction> channelPredictions; // channel x bandCount + band
    std::vector<float> energy, smoothedEnergy;
    float smoothingState = 0.0f;
    std::vector<Peak> peaks;
    std::vector<MapPoint> outputMap;

    // Stage 4's scratch for one channel in steady state: each band's energy as predicted along
    // time, the upper neighbours' share of its lock, the scale of its lock once finished, the
    // lock itself, the gain that scales the prediction to its energy, and whether the band is
    // loud enough to carry a phase while every lock below it is real.
    std::vector<float> predictedEnergies, upperLocks, lockScales, gains;
    std::vector<ComplexFloat> locks;
    std::vector<std::uint8_t> loudBands;
    // Stage 3's scratch for one channel: the twists, split for the phase arithmetic, the mapped
    // positions, and the predicted energies of the step before.
    std::vector<float> twistReal, twistImag, twistPosition, previousEnergies;

    std::mt19937 random;
    std::vector<float> inputScratch;
    ShortTimeTransform transform;
};
