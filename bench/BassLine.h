#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// A played bass line: plucked harmonic tones on the open strings (B0 to G2), half a second
// each, each decaying, with a little noise: chain_bench's input, sample for sample. The pitch
// shifter's benchmark plays it to the spectral shifter: between its decaying partials most bands
// are quiet, a different path through the shifter from a steady tone's.
inline std::vector<float> bassLine (int numSamples, double sampleRate)
{
    const double notes[] = { 41.2, 55.0, 73.4, 98.0, 30.87 };
    std::vector<float> samples ((std::size_t) numSamples);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.001f, 0.001f);
    const auto noteLength = (int) sampleRate / 2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto note = notes[(std::size_t) (i / noteLength) % 5];
        const auto t = (double) (i % noteLength) / sampleRate;
        double value = 0.0;

        for (int k = 1; k <= 8; ++k)
            value += std::sin (2.0 * M_PI * k * note * t) / k * std::exp (-t * (2.0 + k));

        samples[(std::size_t) i] = (float) (0.4 * value) + noise (random);
    }

    return samples;
}
