#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr int blockSize = 256;
constexpr std::size_t latency = 576;

const float semitoneDown = Transposition::semitoneDownFactor;

// Runs `input` through a fresh shifter in 256-sample blocks, as the processor does.
std::vector<float> shift (const std::vector<float>& input, float factor)
{
    SpectralPitchShifter shifter;
    shifter.seedRandom (77);
    shifter.configure();
    shifter.setTransposeFactor (factor);

    std::vector<float> output (input.size());

    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        shifter.process (input.data() + start, output.data() + start, blockSize);

    return output;
}

std::size_t wholeBlocks (double seconds)
{
    return static_cast<std::size_t> (seconds * sampleRate) / blockSize * blockSize;
}

// A sine of `amplitude` switched on at sample `onset`.
std::vector<float> sine (double frequency, std::size_t length, double amplitude, std::size_t onset = 0)
{
    std::vector<float> samples (length, 0.0f);

    for (std::size_t n = onset; n < length; ++n)
        samples[n] = static_cast<float> (amplitude * std::sin (twoPi * frequency * static_cast<double> (n - onset) / sampleRate));

    return samples;
}

// Hann-windowed spectrum of `samples` at an arbitrary frequency, scaled so that a sine of
// amplitude A reads A at its own frequency.
double windowedAmplitude (const std::vector<float>& samples, double frequency)
{
    const auto length = static_cast<double> (samples.size());
    std::complex<double> sum;

    for (std::size_t n = 0; n < samples.size(); ++n)
    {
        const double time = static_cast<double> (n);
        const double window = 0.5 - 0.5 * std::cos (twoPi * time / length);
        sum += static_cast<double> (samples[n]) * window * std::polar (1.0, -twoPi * frequency * time / sampleRate);
    }

    return 4.0 * std::abs (sum) / length;
}

// The frequency of the strongest partial between `low` and `high` Hz: a scan finer than the
// window's main lobe (under a hertz wide over two seconds), then a golden-section search.
double strongestFrequency (const std::vector<float>& samples, double low, double high)
{
    constexpr double scanStep = 0.25;
    double best = low, bestAmplitude = -1.0;

    for (double frequency = low; frequency <= high; frequency += scanStep)
    {
        const double amplitude = windowedAmplitude (samples, frequency);

        if (amplitude > bestAmplitude)
        {
            bestAmplitude = amplitude;
            best = frequency;
        }
    }

    double a = best - scanStep, b = best + scanStep;
    const double goldenRatio = (std::sqrt (5.0) - 1.0) / 2.0;

    for (int i = 0; i < 30; ++i)
    {
        const double c = b - goldenRatio * (b - a);
        const double d = a + goldenRatio * (b - a);

        if (windowedAmplitude (samples, c) > windowedAmplitude (samples, d))
            b = d;
        else
            a = c;
    }

    return 0.5 * (a + b);
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

double rms (const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0.0;

    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double> (samples[n]) * static_cast<double> (samples[n]);

    return std::sqrt (sum / static_cast<double> (to - from));
}

// First sample from `from` at which the mean square over a centred window of 241 samples (two
// periods of 415 Hz) reaches half of `steadyMeanSquare`.
std::size_t halfEnergyCrossing (const std::vector<float>& samples, double steadyMeanSquare, std::size_t from)
{
    constexpr std::size_t halfWidth = 120;

    for (std::size_t n = std::max (from, halfWidth); n + halfWidth < samples.size(); ++n)
    {
        const double level = rms (samples, n - halfWidth, n + halfWidth + 1);

        if (level * level >= 0.5 * steadyMeanSquare)
            return n;
    }

    return samples.size();
}
} // namespace

TEST (SpectralPitchShifterSound, aSteadyToneAtAFactorOfOneComesOutUnchangedExactly576SamplesLater)
{
    // Two partials, 440 Hz and 1452 Hz.
    const auto length = wholeBlocks (1.0);
    auto input = sine (440.0, length, 0.5);
    const auto upper = sine (1452.0, length, 0.2);

    for (std::size_t n = 0; n < length; ++n)
        input[n] += upper[n];

    const auto output = shift (input, 1.0f);

    const auto largestError = [&] (std::size_t delay)
    {
        double largest = 0.0;

        for (std::size_t n = 20000; n < length; ++n)
            largest = std::max (largest, std::abs (static_cast<double> (output[n]) - static_cast<double> (input[n - delay])));

        return largest;
    };

    EXPECT_LT (largestError (latency), 1e-5);
    EXPECT_GT (largestError (latency - 1), 1e-2) << "one sample off must show";
    EXPECT_GT (largestError (latency + 1), 1e-2) << "one sample off must show";
}

TEST (SpectralPitchShifterSound, aBurstShiftedDownReachesTheOutputAbout576SamplesAfterTheInput)
{
    // Enough silence for the bypass, then a sine switched on in the middle of a block.
    const std::size_t onset = 40 * blockSize + 37;
    const std::size_t length = onset + wholeBlocks (1.0);
    const auto input = sine (440.0, length, 0.5, onset);
    const auto output = shift (input, semitoneDown);

    // The phase vocoder spreads each frame's onset over the frame, so the output fades in over
    // about a frame; its half-energy point still falls within a third of a hop of the
    // latency, well clear of one hop (144 samples) either way.
    const double inputSteady = 0.5 * 0.5 / 2.0;
    const double outputSteady = std::pow (rms (output, onset + 10000, length), 2.0);
    const auto inputCrossing = halfEnergyCrossing (input, inputSteady, 0);
    const auto outputCrossing = halfEnergyCrossing (output, outputSteady, onset);

    // The input's own crossing sits at its onset, give or take the sine's phase ripple.
    ASSERT_NEAR (static_cast<double> (inputCrossing), static_cast<double> (onset), 16.0);
    EXPECT_NEAR (static_cast<double> (outputCrossing - inputCrossing), static_cast<double> (latency), 48.0);
}

TEST (SpectralPitchShifterSound, aSine440HzComesOutAsOneSteadyToneOneSemitoneLower)
{
    // A full semitone down is 415.30 Hz, -100 cents.
    const auto length = wholeBlocks (3.0);
    const auto input = sine (440.0, length, 0.5);
    const auto output = shift (input, semitoneDown);

    // The steady state: the last two seconds.
    const std::vector<float> steady (output.end() - static_cast<std::ptrdiff_t> (2 * sampleRate), output.end());
    const double measured = strongestFrequency (steady, 380.0, 460.0);

    EXPECT_NEAR (cents (measured, 440.0), -100.0, 1.0) << "measured " << measured << " Hz";

    // One tone, not noise: nearly all of the output's power is in that partial, and the level
    // is kept within half a decibel.
    const double toneAmplitude = windowedAmplitude (steady, measured);
    const double outputRms = rms (steady, 0, steady.size());
    EXPECT_GT (toneAmplitude * toneAmplitude / 2.0, 0.95 * outputRms * outputRms);
    EXPECT_NEAR (20.0 * std::log10 (outputRms / rms (input, 0, length)), 0.0, 0.5);
}
