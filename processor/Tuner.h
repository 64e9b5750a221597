#pragma once

#include "processor/TunerCorrelation.h"

#include <array>
#include <vector>

// The tuner's pitch detector. It keeps the most recent input in a ring and, about ten times a
// second, finds the fundamental of the ring by a normalised autocorrelation of every
// `decimation`-th sample of it, from 30 to 200 Hz. The ring holds 4096 samples at 44.1 and
// 48 kHz, and as much time at higher rates (twice as many samples at 88.2 and 96 kHz, four
// times at 176.4 and 192 kHz), taking every 8th or 16th sample: the analysis always reads 1024
// samples at 11 to 12 kHz, whatever the rate, so it costs the same and sees at least two periods
// of a low B. The input is low-passed as it arrives, so that nothing above the decimated band
// folds into it.
//
// The period is the shortest correlation peak nearly as high as the best one, so that a multiple
// of it never wins, and it is placed between the whole lags by the peak's curvature. A period
// that does not correlate again at twice its lag is no single note (two strings ringing
// together, say): then there is no reading rather than a wrong one; so too when the period
// repeats only part of the input and what it leaves still repeats clearly (two strings at a
// similar level). Estimates of one note are
// blended to steady the display; a new note replaces the reading at once.
//
// prepare() runs while no audio is flowing and sizes the ring; push() and switchOff() run on the
// audio thread and never allocate, lock or wait.
class Tuner final
{
public:
    // The decimation at 44.1 and 48 kHz; a multiple of it at higher rates.
    static constexpr int baseDecimation = 4;
    static constexpr int windowSize = TunerCorrelation::size;

    // Every `decimation (rate)`-th sample is analysed, and the ring holds windowSize of them.
    static int decimationFor (double sampleRate) noexcept;
    int ringSize() const noexcept { return (int) ring.size(); }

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
    // One second-order section of the low-pass, transposed direct form II in double, which
    // keeps a pole this close to z = 1 accurate at every rate.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double state1 = 0.0, state2 = 0.0;

        // Inline: it runs twice for every input sample.
        double process (double input) noexcept
        {
            const auto output = b0 * input + state1;
            state1 = b1 * input - a1 * output + state2;
            state2 = b2 * input - a2 * output;
            return output;
        }

        void reset() noexcept;
    };

    void analyse() noexcept;
    float estimateFrequency() noexcept;
    // Whether what is left of the decimated window `x` once the note of this period is taken
    // out still repeats clearly, at a lag from minLag to maxLag: another note rings beside it.
    static bool leftoverRepeats (const float* x, float period, int minLag, int maxLag) noexcept;

    double rate = 0.0;
    std::array<Section, 2> lowPass;
    int decimation = baseDecimation;
    std::vector<float> ring = std::vector<float> ((std::size_t) (baseDecimation * windowSize), 0.0f);
    int writePosition = 0;
    int fillCount = 0;
    int samplesSinceAnalysis = 0;
    float reading = 0.0f;
};
