// process() must never allocate after configure(): this file replaces the global allocation
// functions of the whole test program with counting ones, and counts around process calls.

#include "pitchshift/SpectralPitchShifter.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };
std::atomic<long> deallocations { 0 };

void* countedAllocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);

    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void countedFree (void* memory) noexcept
{
    if (memory != nullptr && counting.load (std::memory_order_relaxed))
        deallocations.fetch_add (1, std::memory_order_relaxed);

    std::free (memory);
}

// Counts allocations and frees made while it lives.
class AllocationCounter final
{
public:
    AllocationCounter()
    {
        allocations = 0;
        deallocations = 0;
        counting = true;
    }

    ~AllocationCounter() { counting = false; }

    long count() const { return allocations.load() + deallocations.load(); }
};
} // namespace

void* operator new (std::size_t size)
{
    return countedAllocate (size);
}

void* operator new[] (std::size_t size)
{
    return countedAllocate (size);
}

void operator delete (void* memory) noexcept
{
    countedFree (memory);
}

void operator delete[] (void* memory) noexcept
{
    countedFree (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    countedFree (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    countedFree (memory);
}

TEST (SpectralPitchShifterAllocation, theCounterSeesAnAllocation)
{
    long seen = 0;
    {
        AllocationCounter counter;
        // Kept in a volatile pointer so that the compiler cannot elide the pair.
        int* volatile value = new int (std::rand());
        delete value;
        seen = counter.count();
    }

    EXPECT_EQ (seen, 2) << "one allocation and one free";
}

TEST (SpectralPitchShifterAllocation, processAllocatesNothingAfterConfigure)
{
    SpectralPitchShifter shifter;
    shifter.seedRandom (5);
    shifter.configure();
    shifter.setTransposeFactor (static_cast<float> (std::pow (2.0, static_cast<double> (-1.0f / 12.0f))));

    testsupport::SeededRandom random (8);
    const auto sound = random.uniformFloats (4096, -0.5f, 0.5f);
    const std::vector<float> silence (4096, 0.0f);
    std::vector<float> output (4096);

    // Every path: first steps with jitter and re-analysis, steady steps, blocks longer than the
    // history, unequal counts, the silence bypass and the return from it, empty blocks.
    struct Call
    {
        const std::vector<float>* input;
        int inputSamples;
        int outputSamples;
    };

    const Call calls[] = {
        { &sound, 1, 1 },
        { &sound, 256, 256 },
        { &sound, 32, 32 },
        { &sound, 1000, 1000 },
        { &sound, 100, 150 },
        { &sound, 150, 100 },
        { &silence, 4096, 4096 },
        { &silence, 256, 256 },
        { &silence, 256, 256 },
        { &silence, 0, 64 },
        { &sound, 256, 256 },
        { &sound, 4096, 4096 },
        { &sound, 0, 0 },
    };

    int callsMade = 0;
    long allocationsSeen = 0;
    {
        AllocationCounter counter;

        for (const auto& call : calls)
        {
            const float* inputs[] = { call.input->data() };
            float* outputs[] = { output.data() };
            shifter.process (inputs, call.inputSamples, outputs, call.outputSamples);
            ++callsMade;
        }

        allocationsSeen = counter.count();
    }

    EXPECT_EQ (callsMade, static_cast<int> (std::size (calls)));
    EXPECT_EQ (allocationsSeen, 0);
}
