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
// One channel. Everything but setSize, setKaiserWindow and reset is audio-thread code: no
// allocation.
class ShortTimeTransform final
{
public:
    // Sizes every ring, window, the spectrum and the transform for frames of `frameLength`
    // samples, `hopLength` samples apart, padded to `fftSize`. Allocates.
    void setSize (int frameLength, int hopLength, int fftSize);

    // Builds the Kaiser analysis and synthesis windows for frames a hop apart and normalises them
    // for perfect reconstruction; sets both window offsets to their peaks.
    void setKaiserWindow();

    // Clears the history and the output, and pre-fills the window sum as if frames had been
    // overlap-added all along with weight `prefillWeight`, so that the output fades in.
    void reset (float prefillWeight) noexcept;

    // The output half of reset(): the output cleared and the window sum pre-filled, the input
    // history kept, so that frames analysed from it fade in.
    void restartOutput (float prefillWeight) noexcept;

    // Appends `count` samples to the input history.
    void writeInput (const float* samples, int count) noexcept;

    // Fills the spectrum from the L-sample frame that ends `samplesInPast` samples before the
    // newest written sample.
    void analyse (int samplesInPast) noexcept;

    // Inverse-transforms the spectrum and overlap-adds it, and the window product, into the
    // output ring and the window sum at the read position.
    void synthesise() noexcept;

    // The output sample at the read position, normalised by the window sum there.
    float readOutput() const noexcept;

    // For `count` samples, at most a frame: output[i] = readOutput(), then advanceOutput (1).
    void readOutputs (float* output, int count) noexcept;

    // Consumes `count` output samples: clears them and floors the window sum there, then moves
    // the read position on.
    void advanceOutput (int count) noexcept;

    // The spectrum of the last analysis (N/2 bands), and the one the next synthesis turns back.
    ComplexFloat* getSpectrum() noexcept { return spectrum.data(); }
    const ComplexFloat* getSpectrum() const noexcept { return spectrum.data(); }

    const std::vector<float>& getAnalysisWindow() const noexcept { return analysisWindow; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }
    const std::vector<float>& getWindowSum() const noexcept { return windowSum; }
    std::size_t getAnalysisOffset() const noexcept { return analysisOffset; }
    std::size_t getSynthesisOffset() const noexcept { return synthesisOffset; }
    std::size_t getOutputReadPos() const noexcept { return outputReadPos; }
    int getBandCount() const noexcept { return fftSize / 2; }

private:
    void addWindowProduct (std::size_t position) noexcept;

    std::size_t frameLength = 0; // L
    std::size_t hopLength = 0; // I, from one frame to the next
    int fftSize = 0; // N
    std::size_t inputRingLength = 0; // L + I + 1

    std::vector<float> inputRing; // inputRingLength samples
    std::size_t inputWritePos = 0;

    std::vector<float> outputRing; // L samples
    std::size_t outputReadPos = 0;
    std::vector<float> windowSum; // L, the divisor of each output sample

    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<float> windowProduct; // L: what one frame adds to the window sum, from its start
    std::size_t analysisOffset = 0;
    std::size_t synthesisOffset = 0;

    std::vector<ComplexFloat> spectrum; // N/2 bands
    std::vector<float> timeBuffer; // the frame rotated to start at the window's peak

    HalfBinRealFft fft;
};
