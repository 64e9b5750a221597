#pragma once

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
