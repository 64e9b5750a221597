#pragma once

#include "pitchshift/MirroredRing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The single-note shifter's delay line: the input's recent history, read back at any fractional
// age through a band-limited interpolator, a sinc under a Kaiser window (beta 10) over 12 input
// samples. Its kernel is tabulated at 512 fractional positions with linear interpolation between
// them. It reads a sine within -87 dB of its exact value up to a fifth of the sample rate (the
// worst half-way between samples, and the kernel's own: its table adds next to nothing), far
// above the partials of a bass, and a sample that lies right on the read position unchanged.
//
// A read position moves on by any step up to a sample per sample written, so that the voices
// reading it each keep their own place and speed; the history is also there for the analyses
// that share the input (history()).
//
// prepare() allocates; nothing else does, locks or calls the system.
class BandLimitedDelay final
{
public:
    // A place to read at: `fraction` (0 to 1) of a sample after input sample number `older`.
    struct Position
    {
        std::int64_t older = 0;
        double fraction = 0.0;

        // Moves on by `step` (at most one) input samples.
        void advance (double step) noexcept
        {
            fraction += step;

            if (fraction >= 1.0)
            {
                fraction -= 1.0;
                ++older;
            }
        }
    };

    // The kernel's reach around a read position: it reads the `tapsBefore` samples before the
    // older neighbour and the `tapsAfter` after it, so no delay can be shorter than tapsAfter.
    static constexpr int taps = 12; // a multiple of four: the sums run four taps at a time
    static constexpr int tapsBefore = taps / 2 - 1;
    static constexpr int tapsAfter = taps / 2;

    // Builds the kernel table and sizes the history to keep every sample up to `longestAge`
    // samples behind the newest, and the kernel's reach around them. Allocates; resets.
    void prepare (int longestAge);

    // Silence everywhere; the next sample written is number 0. Never allocates.
    void reset() noexcept { input.reset(); }

    void write (float sample) noexcept { input.write (sample); }

    // The place `delay` samples (any fraction, at least tapsAfter) before the newest sample.
    Position positionAt (double delay) const noexcept;

    // How far a read position lies behind the newest sample, in samples.
    double delayOf (const Position& position) const noexcept
    {
        return static_cast<double> (input.newest() - position.older) - position.fraction;
    }

    // The number of the first input sample a read at `position` takes in.
    static std::int64_t firstSampleRead (const Position& position) noexcept { return position.older - tapsBefore; }

    // The input, band-limited, at `position`. Audio thread.
    float read (const Position& position) const noexcept;

    // The input as written.
    const MirroredRing& history() const noexcept { return input; }

private:
    static constexpr int kernelPhases = 512;

    // Row p holds the taps for a read position p / kernelPhases of a sample after the older
    // neighbour (kernelPhases + 1 rows, the last for a whole sample on), and each slope row the
    // step to the next row.
    std::vector<float> kernelCoefficients, kernelSlopes;
    MirroredRing input;
};

// Defined here, in its callers' translation unit, but kept out of their loops: there the
// compiler stops running the four sums side by side in one vector, and called from another
// translation unit it costs the caller the registers it keeps across the call.
[[gnu::noinline]] inline float BandLimitedDelay::read (const Position& position) const noexcept
{
    const auto place = static_cast<float> (position.fraction * kernelPhases);
    const int phase = std::min (static_cast<int> (place), kernelPhases - 1);
    const float blend = place - static_cast<float> (phase);

    const float* samples = input.from (firstSampleRead (position));
    const float* coefficients = kernelCoefficients.data() + phase * taps;
    const float* slopes = kernelSlopes.data() + phase * taps;

    // Four running sums, so that the additions do not wait for one another.
    float partial[4] = {};

    for (int j = 0; j < taps; j += 4)
        for (int k = 0; k < 4; ++k)
            partial[k] += (coefficients[j + k] + blend * slopes[j + k]) * samples[j + k];

    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}
