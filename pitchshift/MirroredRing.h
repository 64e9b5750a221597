#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The newest samples of a signal, each written twice (at i and i + size) so that any span of up
// to capacity() samples reads as one contiguous array wherever the ring wraps. Samples are numbered
// from 0, the first written after a reset; a number before that (negative) reads as silence
// until the ring has wrapped.
//
// prepare() allocates; nothing else does.
class MirroredRing final
{
public:
    // Room for at least `length` samples, rounded up to a power of two so that a sample's place
    // is its number masked. Allocates; resets.
    void prepare (std::int64_t length)
    {
        size = 1;

        while (size < length)
            size *= 2;

        mask = size - 1;
        samples.assign (static_cast<std::size_t> (2 * size), 0.0f);
        newestIndex = -1;
    }

    // Silence everywhere; the next sample written is number 0.
    void reset() noexcept
    {
        std::fill (samples.begin(), samples.end(), 0.0f);
        newestIndex = -1;
    }

    void write (float value) noexcept
    {
        ++newestIndex;
        const auto index = static_cast<std::size_t> (newestIndex & mask);
        samples[index] = value;
        samples[index + static_cast<std::size_t> (size)] = value;
    }

    // The number of the newest sample written, -1 before the first.
    std::int64_t newest() const noexcept { return newestIndex; }

    // Sample number `first` and the ones after it, contiguous for up to capacity() samples.
    const float* from (std::int64_t first) const noexcept { return samples.data() + (first & mask); }

    float at (std::int64_t index) const noexcept { return samples[static_cast<std::size_t> (index & mask)]; }

    std::int64_t capacity() const noexcept { return size; }

private:
    std::vector<float> samples;
    std::int64_t size = 0;
    std::int64_t mask = 0;
    std::int64_t newestIndex = -1;
};
