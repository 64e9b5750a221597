#pragma once

// Seeded pseudo-random numbers for tests: the same seed gives the same numbers on every run and
// platform (the mapping from the generator's output is spelled out here, not left to the
// standard library's distributions). Plain C++.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport
{
class SeededRandom final
{
public:
    explicit SeededRandom (std::uint32_t seed)
        : engine (seed) {}

    // Uniform in [low, high).
    double uniform (double low, double high)
    {
        constexpr double unitFrom32Bits = 1.0 / 4294967296.0;
        return low + static_cast<double> (static_cast<std::uint32_t> (engine())) * unitFrom32Bits * (high - low);
    }

    std::vector<double> uniformDoubles (std::size_t count, double low, double high)
    {
        std::vector<double> values (count);

        for (auto& value : values)
            value = uniform (low, high);

        return values;
    }

    std::vector<float> uniformFloats (std::size_t count, float low, float high)
    {
        std::vector<float> values (count);

        for (auto& value : values)
            value = static_cast<float> (uniform (static_cast<double> (low), static_cast<double> (high)));

        return values;
    }

private:
    std::mt19937 engine;
};
} // namespace testsupport
