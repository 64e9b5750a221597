#pragma once

#include "processor/TunerCorrelation.h"

#include <array>

// The tuner's pitch detector. It keeps the most recent input in a ring and, about ten times a
// second, finds the fundamental of the last 4096 samples by a normalised autocorrelation of
// every fourth of them, from 30 to 200 Hz. The input is low-passed as it arrives, so that
// nothing above the decimated band folds into it.
//
// The period is the shortest correlation peak nearly as high as the best one, so that a multiple
// of it never wins, and it is placed between the whole lags by the peak's curvature. A period
// that does not correlate again at twice its lag is no single note (two strings ringing
// together, say): then there is no reading rather than a wrong one. Estimates of one note are
// blended to steady the display; a new note replaces the reading at once.
//
// prepare() runs while no audio is flowing; push() and switchOff() run on the audio thread and
// never allocate, lock or wait.
class Tuner final
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int decimation = 4;

    // Clears the ring, the counters, the filter and the reading, and designs the low-pass for
    // the new rate.
    void prepare (double sampleRate) noexcept;

    // Appends raw input; analyses once the ring is full and a tenth of a second of input has
    // arrived since the last analysis (at most once per call).
    void push (const float* samples, int numSamples) noexcept;

    // The tuner is switched off: no reading, and a fresh fill of the ring before the next one.
    // The ring's contents and write position are kept.
    void switchOff() noexcept;

    // The detected fundamental in Hz; 0 means no reading.
    float frequencyHz() const noexcept { return reading; }

private:
    static constexpr int windowSize = ringSize / decimation;
    static_assert (windowSize == TunerCorrelation::size);

    // One second-order section of the low-pass, transposed direct form II in double, which
    // keeps a pole this close to z = 1 accurate at every rate.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double state1 = 0.0, state2 = 0.0;

        double process (double input) noexcept;
        void reset() noexcept;
    };

    void analyse() noexcept;
    float estimateFrequency() noexcept;

    double rate = 0.0;
    std::array<Section, 2> lowPass;
    std::array<float, ringSize> ring {};
    int writePosition = 0;
    int fillCount = 0;
    int samplesSinceAnalysis = 0;
    float reading = 0.0f;
};
