#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// Independent measurements for checking audio: levels, and the amplitude and frequency of a tone.
namespace Measure
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline double decibels (double gain) { return 20.0 * std::log10 (gain); }

inline double peak (const float* samples, std::size_t count)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max (largest, (double) std::abs (samples[i]));
    return largest;
}

// Amplitude of the component at one frequency: the correlation with a cosine and a sine over
// a whole number of periods (or long enough that the remainder does not matter), in double.
inline double toneAmplitude (const float* samples, std::size_t count, double frequencyHz, double sampleRate)
{
    std::complex<double> sum;

    for (std::size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * std::polar (1.0, -twoPi * frequencyHz * (double) i / sampleRate);

    return 2.0 * std::abs (sum) / (double) count;
}

// Frequency of the strongest partial near an estimate, by maximising the windowed DFT
// magnitude with a golden-section search: independent of any FFT in the code under test.
inline double refineFrequency (const float* samples, std::size_t count, double sampleRate, double estimateHz, double searchWidthHz)
{
    auto magnitude = [&] (double frequency)
    {
        // The DFT's phasor and the window advance by recurrence: a few multiplies a sample.
        const auto step = std::polar (1.0, -twoPi * frequency / sampleRate);
        const auto windowStep = std::polar (1.0, twoPi / (double) (count - 1));
        std::complex<double> phasor (1.0, 0.0), windowPhasor (1.0, 0.0), sum;

        for (std::size_t i = 0; i < count; ++i)
        {
            const auto window = 0.5 - 0.5 * windowPhasor.real(); // Hann
            sum += window * (double) samples[i] * phasor;
            phasor *= step;
            windowPhasor *= windowStep;
        }

        return std::abs (sum);
    };

    const double ratio = 0.6180339887498949;
    double low = estimateHz - searchWidthHz, high = estimateHz + searchWidthHz;
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    double magnitudeA = magnitude (a), magnitudeB = magnitude (b);

    for (int iteration = 0; iteration < 60; ++iteration)
    {
        if (magnitudeA > magnitudeB)
        {
            high = b;
            b = a;
            magnitudeB = magnitudeA;
            a = high - ratio * (high - low);
            magnitudeA = magnitude (a);
        }
        else
        {
            low = a;
            a = b;
            magnitudeA = magnitudeB;
            b = low + ratio * (high - low);
            magnitudeB = magnitude (b);
        }
    }

    return 0.5 * (low + high);
}

// Frequency of the strongest partial between two frequencies: a scan of the windowed DFT
// magnitude in quarter-bin steps, then a golden-section search around the best step.
inline double strongestFrequency (const float* samples, std::size_t count, double sampleRate, double lowHz, double highHz)
{
    const auto step = 0.25 * sampleRate / (double) count;
    double best = lowHz, bestMagnitude = -1.0;

    for (auto frequency = lowHz; frequency <= highHz; frequency += step)
    {
        const auto magnitude = toneAmplitude (samples, count, frequency, sampleRate);

        if (magnitude > bestMagnitude)
        {
            bestMagnitude = magnitude;
            best = frequency;
        }
    }

    return refineFrequency (samples, count, sampleRate, best, step);
}

inline double cents (double measuredHz, double expectedHz)
{
    return 1200.0 * std::log2 (measuredHz / expectedHz);
}
} // namespace Measure
