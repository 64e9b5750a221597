// process() must never allocate after configure(): the test program's allocation functions are
// the counting ones of support/AllocationCounter, and this counts around process calls.

#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"
#include "support/AllocationCounter.h"
#include "support/Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

TEST (SpectralPitchShifterAllocation, theCounterSeesAnAllocation)
{
    std::size_t seen = 0;
    {
        AllocationCounter::ScopedAllocationCount counter;
        // Kept in a volatile pointer so that the compiler cannot elide the pair.
        int* volatile value = new int (std::rand());
        delete value;
        seen = counter.count();
    }

    EXPECT_EQ (seen, 1u) << "one allocation";
}

TEST (SpectralPitchShifterAllocation, processAllocatesNothingAfterConfigure)
{
    SpectralPitchShifter shifter;
    shifter.seedRandom (5);
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);

    testsupport::SeededRandom random (8);
    const auto sound = random.uniformFloats (4096, -0.5f, 0.5f);
    const std::vector<float> silence (4096, 0.0f);
    std::vector<float> output (4096);

    // Every path: first steps with jitter and re-analysis, steady steps, blocks longer than the
    // history, the silence bypass and the return from it, empty blocks, listening only and the
    // restart from it.
    struct Call
    {
        const std::vector<float>* input;
        int numSamples;
        bool listenOnly = false;
    };

    const Call calls[] = {
        { &sound, 1 },
        { &sound, 256 },
        { &sound, 32 },
        { &sound, 1000 },
        { &sound, 100 },
        { &sound, 150 },
        { &silence, 4096 },
        { &silence, 256 },
        { &silence, 256 },
        { &silence, 0 },
        { &sound, 256 },
        { &sound, 4096 },
        { &sound, 0 },
        { &sound, 256, true },
        { &sound, 4096, true },
        { &sound, 256 },
    };

    int callsMade = 0;
    std::size_t allocationsSeen = 0;
    {
        AllocationCounter::ScopedAllocationCount counter;

        for (const auto& call : calls)
        {
            if (call.listenOnly)
                shifter.listen (call.input->data(), call.numSamples);
            else
                shifter.process (call.input->data(), output.data(), call.numSamples);

            ++callsMade;
        }

        allocationsSeen = counter.count();
    }

    EXPECT_EQ (callsMade, static_cast<int> (std::size (calls)));
    EXPECT_EQ (allocationsSeen, 0u);
}
