#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Test signals, in single precision like the audio they stand for.
namespace Signals
{
constexpr double twoPi = 6.283185307179586476925286766559;

inline std::vector<float> sine (double frequencyHz, double sampleRate, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> samples ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (twoPi * frequencyHz * i / sampleRate);

    return samples;
}

// A bass-like tone: harmonics k = 1..numHarmonics with amplitudes 1/k, scaled to the peak given.
inline std::vector<float> harmonicTone (double fundamentalHz, double sampleRate, int numSamples, int numHarmonics = 12, float peak = 0.5f)
{
    std::vector<double> sum ((size_t) numSamples, 0.0);

    for (int k = 1; k <= numHarmonics; ++k)
        for (int i = 0; i < numSamples; ++i)
            sum[(size_t) i] += std::sin (twoPi * k * fundamentalHz * i / sampleRate) / k;

    double largest = 1.0e-12;
    for (auto value : sum)
        largest = std::max (largest, std::abs (value));

    std::vector<float> samples ((size_t) numSamples);
    for (size_t i = 0; i < sum.size(); ++i)
        samples[i] = (float) (sum[i] / largest * (double) peak);

    return samples;
}

// A plucked bass note: harmonics k = 1..numHarmonics with amplitudes 1/k, each decaying at its
// own rate (the higher the harmonic, the faster, as on a real string), after an attack of a few
// milliseconds that starts at sample `onset`; silence before it. Scaled to the peak given.
inline std::vector<float> pluckedTone (double fundamentalHz,
                                       double sampleRate,
                                       int numSamples,
                                       int onset = 0,
                                       int numHarmonics = 12,
                                       float peak = 0.5f)
{
    // The fundamental rings for about 1.2 s (time constant); each harmonic above it dies faster.
    constexpr double fundamentalDecaySeconds = 1.2;
    // A 2 ms rise: as sharp as a pick, without a step that no string makes.
    constexpr double attackSeconds = 0.002;

    std::vector<double> sum ((size_t) numSamples, 0.0);

    for (int k = 1; k <= numHarmonics; ++k)
    {
        const auto decaySeconds = fundamentalDecaySeconds / (1.0 + 0.35 * (k - 1));

        for (int i = onset; i < numSamples; ++i)
        {
            const auto t = (i - onset) / sampleRate;
            const auto attack = std::min (1.0, t / attackSeconds);
            sum[(size_t) i] += attack * std::exp (-t / decaySeconds) * std::sin (twoPi * k * fundamentalHz * t) / k;
        }
    }

    double largest = 1.0e-12;
    for (auto value : sum)
        largest = std::max (largest, std::abs (value));

    std::vector<float> samples ((size_t) numSamples);
    for (size_t i = 0; i < sum.size(); ++i)
        samples[i] = (float) (sum[i] / largest * (double) peak);

    return samples;
}

// Uniform white noise with the given peak, from a fixed seed.
inline std::vector<float> noise (int numSamples, float peak, std::uint32_t seed = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-peak, peak);
    std::vector<float> samples ((size_t) numSamples);

    for (auto& sample : samples)
        sample = distribution (generator);

    return samples;
}
} // namespace Signals
