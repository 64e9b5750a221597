#pragma once

#include "pitchshift/ComplexFloat.h"
#include "pitchshift/HalfBinRealFft.h"

#include <cstddef>
#include <vector>

// The pitch shifter's short-time transform: the input history as a ring, the analysis of its
// newest frame into half-bin spectra, and the resynthesis of spectra with windowed overlap-add
// into an output ring that is normalised, sample by sample, by the running sum of the window
// products that reached it.
//
// Geometry (as the shifter sets it): frames of L = 576 samples, one frame every I = 144
// samples (four-fold overlap), transform length N = 640, so N/2 = 320 bands, band k centred on
// (k + 1/2) sample rate / 640.
//
// Everything but setSize, setKaiserWindow and reset is audio-thread code: no allocation.
class ShortTimeTransform final
{
public:
    // Sizes every ring, window, spectrum and the transform. Allocates.
    void setSize (int numChannels, int blockSamples, int intervalSamples, int fftSize);

    // Builds the Kaiser analysis and synthesis windows for frames `intervalSamples` apart and
    // normalises them for perfect reconstruction; sets both window offsets to their peaks.
    void setKaiserWindow (int intervalSamples);

    // Clears the history and the output, and pre-fills the window sum as if frames had been
    // overlap-added all along with weight `prefillWeight`, so that the output fades in.
    void reset (float prefillWeight) noexcept;

    // Writes `count` samples of one channel at the write position, without moving it.
    void writeInput (int channel, int count, const float* samples) noexcept;

    // Moves the write position on by `count` samples.
    void advanceInput (int count) noexcept;

    // Fills the channel's spectrum slot from the L-sample frame that ends `samplesInPast`
    // samples before the newest written sample.
    void analyse (int channel, int samplesInPast) noexcept;

    // Inverse-transforms the channel's spectrum slot and overlap-adds it into the channel's
    // output ring at the read position; channel 0 also adds the window product to the window sum.
    void synthesise (int channel) noexcept;

    // The output sample at the read position, normalised by the window sum there.
    float readOutput (int channel) const noexcept;

    // For `count` samples: outputs[c][offset + i] = readOutput (c) for every channel, then
    // advanceOutput (1).
    void readOutputs (float* const* outputs, int offset, int count) noexcept;

    // Consumes `count` output samples: clears them in every channel and floors the window sum
    // there, then moves the read position on.
    void advanceOutput (int count) noexcept;

    ComplexFloat* getSpectrum (int channel) noexcept;
    const ComplexFloat* getSpectrum (int channel) const noexcept;

    const std::vector<float>& getAnalysisWindow() const noexcept { return analysisWindow; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }
    const std::vector<float>& getWindowSum() const noexcept { return windowSum; }
    std::size_t getAnalysisOffset() const noexcept { return analysisOffset; }
    std::size_t getSynthesisOffset() const noexcept { return synthesisOffset; }
    std::size_t getOutputReadPos() const noexcept { return outputReadPos; }
    int getBandCount() const noexcept { return fftSize / 2; }

private:
    void addWindowProduct (std::size_t position) noexcept;

    int channels = 0;
    std::size_t blockSamples = 0; // L, frame length
    std::size_t intervalSamples = 0; // I, step between frames
    int fftSize = 0; // N
    std::size_t inputRingLength = 0; // L + I + 1

    std::vector<float> inputRing; // channel-major, inputRingLength per channel
    std::size_t inputWritePos = 0;

    std::vector<float> outputRing; // channel-major, L per channel
    std::size_t outputReadPos = 0;
    std::vector<float> windowSum; // L, shared by every channel's output ring

    std::vector<float> analysisWindow, synthesisWindow;
    std::size_t analysisOffset = 0;
    std::size_t synthesisOffset = 0;

    std::vector<ComplexFloat> spectrum; // channel-major, N/2 per channel
    std::vector<float> timeBuffer; // the frame rotated to start at the window's peak

    HalfBinRealFft fft;
};
