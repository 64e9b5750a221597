#pragma once

#include <algorithm>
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

inline double rms (const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * (double) samples[i];
    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}

// The largest change from one sample to the next: what a click is made of. A steady bass moves
// by at most 2 pi f times its amplitude over the rate per sample; a switch that jumps the
// waveform shows as a step far above that.
inline double largestStep (const float* samples, std::size_t count)
{
    double largest = 0.0;
    for (std::size_t i = 1; i < count; ++i)
        largest = std::max (largest, std::abs ((double) samples[i] - (double) samples[i - 1]));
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

// Frequency of one partial near `expectedHz`, from how fast its phase turns: the phase at the
// expected frequency in Hann-windowed segments half-overlapping along the signal, unwrapped
// and fitted with a straight line. Segments span eight periods of `spacingHz`, the distance to
// the nearest other partial, whose leakage then stays below -80 dB; the unwrapping holds for
// partials within spacingHz / 8 of the expectation. Needs at least three segments' worth.
inline double partialFrequency (const float* samples, std::size_t count, double sampleRate, double expectedHz, double spacingHz)
{
    const auto segment = (std::size_t) std::ceil (8.0 * sampleRate / spacingHz);
    const auto hop = segment / 2;
    const auto step = std::polar (1.0, -twoPi * expectedHz / sampleRate);
    const auto windowStep = std::polar (1.0, twoPi / (double) segment);

    std::vector<double> times, phases;
    double unwrapped = 0.0, previous = 0.0;

    for (std::size_t start = 0; start + segment <= count; start += hop)
    {
        // The phasor runs on absolute time, so a partial exactly at the expectation keeps a
        // constant phase from segment to segment.
        auto phasor = std::polar (1.0, -twoPi * expectedHz * (double) start / sampleRate);
        std::complex<double> windowPhasor (1.0, 0.0), sum;

        for (std::size_t i = 0; i < segment; ++i)
        {
            sum += (0.5 - 0.5 * windowPhasor.real()) * (double) samples[start + i] * phasor;
            phasor *= step;
            windowPhasor *= windowStep;
        }

        const double phase = std::arg (sum);

        if (phases.empty())
            unwrapped = phase;
        else
            unwrapped += std::remainder (phase - previous, twoPi);

        previous = phase;
        times.push_back (((double) start + 0.5 * (double) segment) / sampleRate);
        phases.push_back (unwrapped);
    }

    if (times.size() < 3)
        return 0.0;

    double meanTime = 0.0, meanPhase = 0.0;

    for (std::size_t k = 0; k < times.size(); ++k)
    {
        meanTime += times[k] / (double) times.size();
        meanPhase += phases[k] / (double) times.size();
    }

    double covariance = 0.0, variance = 0.0;

    for (std::size_t k = 0; k < times.size(); ++k)
    {
        covariance += (times[k] - meanTime) * (phases[k] - meanPhase);
        variance += (times[k] - meanTime) * (times[k] - meanTime);
    }

    // Against e^{-i w t}, a partial at w + d still turns at d: the slope is the deviation, in
    // radians per second.
    return expectedHz + covariance / variance / twoPi;
}

// Energy left over when sines at the given frequencies (each with its own amplitude and phase)
// and a DC offset are fitted to the signal by least squares, over the signal's whole energy:
// 0 for a signal made of exactly those partials, 1 for one with nothing at them.
inline double residualAfterFit (const float* samples, std::size_t count, double sampleRate, const std::vector<double>& frequenciesHz)
{
    // Basis: a constant, then a cosine and a sine per frequency, produced by rotating phasors.
    const auto size = 1 + 2 * frequenciesHz.size();
    std::vector<double> gram (size * size, 0.0), projection (size, 0.0), basis (size);
    std::vector<std::complex<double>> phasors (frequenciesHz.size(), { 1.0, 0.0 }), steps;

    for (auto frequency : frequenciesHz)
        steps.push_back (std::polar (1.0, twoPi * frequency / sampleRate));

    double energy = 0.0;

    for (std::size_t i = 0; i < count; ++i)
    {
        basis[0] = 1.0;

        for (std::size_t f = 0; f < phasors.size(); ++f)
        {
            basis[1 + 2 * f] = phasors[f].real();
            basis[2 + 2 * f] = phasors[f].imag();
            phasors[f] *= steps[f];
        }

        const auto value = (double) samples[i];
        energy += value * value;

        for (std::size_t r = 0; r < size; ++r)
        {
            projection[r] += basis[r] * value;

            for (std::size_t c = r; c < size; ++c)
                gram[r * size + c] += basis[r] * basis[c];
        }
    }

    if (energy <= 0.0)
        return 0.0;

    // Cholesky on the normal equations, with a whisker of ridge so that a pair of nearly equal
    // frequencies cannot make them singular.
    for (std::size_t r = 0; r < size; ++r)
    {
        gram[r * size + r] += 1.0e-12 * (double) count;

        for (std::size_t c = 0; c < r; ++c)
            gram[r * size + c] = gram[c * size + r];
    }

    std::vector<double> lower (size * size, 0.0);

    for (std::size_t r = 0; r < size; ++r)
        for (std::size_t c = 0; c <= r; ++c)
        {
            double sum = gram[r * size + c];

            for (std::size_t k = 0; k < c; ++k)
                sum -= lower[r * size + k] * lower[c * size + k];

            lower[r * size + c] = r == c ? std::sqrt (std::max (sum, 1.0e-300)) : sum / lower[c * size + c];
        }

    // Solve L z = b; the fitted energy is |z|^2 (that is, b' G^-1 b).
    double fitted = 0.0;
    std::vector<double> z (size, 0.0);

    for (std::size_t r = 0; r < size; ++r)
    {
        double sum = projection[r];

        for (std::size_t k = 0; k < r; ++k)
            sum -= lower[r * size + k] * z[k];

        z[r] = sum / lower[r * size + r];
        fitted += z[r] * z[r];
    }

    return std::max (0.0, energy - fitted) / energy;
}

// The residual after fitting the harmonic series k * fundamentalHz, k = 1..numHarmonics.
inline double offHarmonicEnergy (const float* samples, std::size_t count, double sampleRate, double fundamentalHz, int numHarmonics)
{
    std::vector<double> frequencies;

    for (int k = 1; k <= numHarmonics; ++k)
        frequencies.push_back (k * fundamentalHz);

    return residualAfterFit (samples, count, sampleRate, frequencies);
}
} // namespace Measure
