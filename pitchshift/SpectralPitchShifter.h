#pragma once

#include "pitchshift/ComplexFloat.h"
#include "pitchshift/FrequencyMap.h"
#include "pitchshift/ShortTimeTransform.h"

#include <cstdint>
#include <random>
#include <vector>

// The down-tune section's pitch shifter: a short-time spectral shifter of the phase-vocoder kind,
// for one channel. Input reaches the output 576 samples later (latencySamples()) at every sample
// rate.
//
// Every 144 output samples, one hop, it runs a step in six stages:
//   1. analysis: the newest 576-sample frame of the input history into 320 bands (with, when the
//      input did not move by one hop since the last step, the frame one hop before it);
//   2. frequency map (FrequencyMap): the input position each output band reads, anchored on the
//      peaks of the band energies so that every partial moves as a whole;
//   3. prediction along time: each band's input read at its mapped position, and the band's
//      previous output advanced by the phase the partial there advances, times the factor;
//   4. prediction across frequency: each band's phase locked to its neighbours', its magnitude
//      set by the energy read in stage 3;
//   5. history: the frame's bands kept as the previous frame of the next step;
//   6. resynthesis: the bands back into a frame, overlap-added into the output.
// ShortTimeTransform does stages 1 and 6. After two frames of digital silence the steps stop and
// the input is passed through unchanged until sound returns.
//
// Lifecycle: construct, configure(), setTransposeFactor(), then process() per block; repeat
// configure() and setTransposeFactor() at every preparation. configure() allocates; process()
// never allocates, locks or calls the system, and runs on the audio thread only.
class SpectralPitchShifter final
{
public:
    // Seeds the jitter generator from the platform's non-deterministic source.
    SpectralPitchShifter();

    // Restarts the jitter generator from a fixed seed, so that output can be repeated exactly.
    void seedRandom (std::uint32_t seed);

    // Sizes every buffer, builds the windows, resets the transform, clears the band records and
    // arms a step for the next output sample. Allocates.
    void configure();

    // Output frequency over input frequency; 2^(-1/12) lowers by one equal-tempered semitone.
    void setTransposeFactor (float factor) noexcept { transposeFactor = factor; }

    // Frame length minus the analysis window's peak: 288 samples.
    int inputLatency() const noexcept;

    // The synthesis window's peak: 288 samples.
    int outputLatency() const noexcept;

    // The whole delay from input to output: inputLatency() + outputLatency(), 576 samples.
    int latencySamples() const noexcept { return inputLatency() + outputLatency(); }

    // Shifts `numSamples` samples of `input` into `output`; every output sample is written. The
    // two must not overlap. Must follow configure(). Audio thread; never allocates.
    void process (const float* input, float* output, int numSamples) noexcept;

    // For a shifter nobody hears for a while: keeps the input history current and does nothing
    // else, at a small fraction of process()'s cost. The next process() starts from that history
    // at once, its output fading in over the first frame as after configure(). Audio thread;
    // never allocates.
    void listen (const float* input, int numSamples) noexcept;

private:
    // Tests stage hand-made spectra and inspect the state through this; it is defined only in
    // the test suite.
    friend struct SpectralPitchShifterTestAccess;

    // Per band: the current frame's spectrum and the previous frame's, side by side, so that
    // stage 3 reads all four values of a band at once.
    struct BandSpectra
    {
        float inputReal = 0.0f, inputImag = 0.0f;
        float prevReal = 0.0f, prevImag = 0.0f;
    };

    void copyInputHistory (const float* input, int upTo, int& copied) noexcept;
    void runStep (const float* input, int inputOffset, int& copied) noexcept;
    void clearBands() noexcept;

    // Stages 2 to 5, between analysis and resynthesis.
    void processSpectrum() noexcept;
    void mapFrequencies() noexcept;
    void predictAlongTime() noexcept;
    void predictAcrossFrequencySteadily() noexcept;
    void predictAcrossFrequency (int band) noexcept;
    ComplexFloat neighbourTwist (int band, float offset) const noexcept;
    float drawStride (float stepTimeFactor) noexcept;

    float transposeFactor = 1.0f;
    std::uint64_t samplesSinceStep = ~std::uint64_t { 0 }; // all ones: a step is due
    std::int32_t prevInputOffset = -1; // where the last step analysed, from the current block's start
    std::uint64_t silenceCounter = 0; // samples in the current run of silent blocks
    bool hadInput = true; // false while silence is passed through
    bool listening = false; // listen() kept the history; the next process() starts afresh

    // The last step: a hop over the input advance since the step before (1 in steady state), and
    // whether that advance was not a hop, so that the previous frame was analysed afresh.
    float timeFactor = 1.0f;
    bool reanalysePrev = false;

    // The band records, one array per quantity, so that the stages run several bands at a time.
    // The spectra and the input energies are padded with one silent band below band 0 and two
    // above the top band (bandSpectra[b + 1] is band b): stage 3 reads between two bands anywhere
    // from band -1 to the top band + 1 without a test, and a position further out is first
    // clamped into that range, where it reads silence as it would outside.
    std::vector<BandSpectra> bandSpectra;
    std::vector<float> inputEnergies;
    std::vector<float> outputReal, outputImag; // the bands' outputs; the previous step's until predicted anew
    FrequencyMap frequencyMap;

    // Stage 3's results per band: the input energy at the mapped position, weighted by the map's
    // slope; the predicted energies of the step before; and the input spectrum there.
    std::vector<float> predictedInputEnergies, previousEnergies, predictedInputReal, predictedInputImag;

    // Stage 4's scratch in steady state: each band's energy as predicted along time (padded
    // with silence above the top band), the upper neighbours' share of its lock, the scale of its
    // lock once finished (padded with silence below band 0), the lock itself, the gain that scales
    // the prediction to its energy, and whether the band is loud enough to carry a phase while
    // every lock below it is real.
    std::vector<float> predictedEnergies, upperLocks, lockScales, gains, lockReal, lockImag;
    std::vector<std::uint8_t> loudBands;
    // Stage 3's scratch: the twists, split for the phase arithmetic, and the mapped positions.
    std::vector<float> twistReal, twistImag, twistPosition;
    // Stage 3's reads: each band's padded index below its mapped position, the fraction towards
    // the band above, the slope weighting its energy, and both spectra read there.
    std::vector<std::int32_t> readIndices;
    std::vector<float> readFractions, energyWeights;
    std::vector<BandSpectra> readSpectra;

    // Stage 3's phase arithmetic and stage 4's work before the locks, for the instruction set
    // configure() found.
    void (*turnTwists) (float*, float*, const float*, int, float, float) noexcept = nullptr;
    void (*prepareLocks) (const float*, const float*, const float*, float*, float*, float*, float*, std::uint8_t*) noexcept = nullptr;

    std::mt19937 random;
    ShortTimeTransform transform;
};
