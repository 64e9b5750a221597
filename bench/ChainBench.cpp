// chain_bench: the whole channel strip's cost, driven as the app's engine drives it.
//
// Prints, per configuration, the real-time factor (seconds of audio processed per second of CPU
// time on this thread) and the worst single block as a percentage of that block's duration, the
// figure that decides whether a live player hears a dropout. Both count this thread's CPU time,
// so that another process taking the core in the middle of a block does not count against the
// chain. The machine may be shared and busy: compare rows measured in the same run.

#include "BassLine.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "pitchshift/Transposition.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double highRate = 96000.0; // where the worst 64-sample block is shortest

struct Configuration
{
    const char* name;
    int blockSize;
    std::vector<std::pair<const char*, float>> settings;
    int minimumBlocks;
    double rate = sampleRate;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

struct Result
{
    double realTimeFactor;
    double worstBlockPercent;
    int blocks;
};

// A fresh processor with a configuration's settings, prepared as the app's engine prepares it.
struct Chain
{
    explicit Chain (const Configuration& configuration)
        : driver (processor)
    {
        for (const auto& [id, value] : configuration.settings)
            processor.parameters.setRealValue (id, value);

        driver.prepare (configuration.rate, configuration.blockSize);
    }

    OrvaneDeepcutAudioProcessor processor;
    ProcessorDriver driver;
};

// One pass over the input; returns the CPU seconds of every block.
std::vector<double> timeBlocks (const Configuration& configuration, const std::vector<float>& input, int blocks)
{
    Chain chain (configuration);
    const auto blockSize = configuration.blockSize;
    const auto blocksInInput = (int) input.size() / blockSize;
    std::vector<double> seconds ((size_t) blocks);

    for (int b = 0; b < blocks; ++b)
    {
        const auto* source = input.data() + (size_t) (b % blocksInInput) * (size_t) blockSize;
        const auto blockStart = threadCpuSeconds();

        // Exactly the engine's work per block.
        chain.driver.process (source, blockSize);

        seconds[(size_t) b] = threadCpuSeconds() - blockStart;
    }

    return seconds;
}

// One pass over the input, timed as a whole: the CPU seconds of all blocks. (Reading this
// thread's CPU clock is a system call costing about as much as a 64-sample block of the chain,
// so the real-time factor is taken from passes that read it only twice.)
double timePass (const Configuration& configuration, const std::vector<float>& input, int blocks)
{
    Chain chain (configuration);
    const auto blockSize = configuration.blockSize;
    const auto blocksInInput = (int) input.size() / blockSize;
    const auto start = threadCpuSeconds();

    for (int b = 0; b < blocks; ++b)
        chain.driver.process (input.data() + (size_t) (b % blocksInInput) * (size_t) blockSize, blockSize);

    return threadCpuSeconds() - start;
}

// The machine is a shared virtual one: an interrupt or a stolen time slice can land in any
// block. Three identical passes, and each block's cheapest time, keep what the chain itself
// costs (the tuner's analyses, the shifter's steps recur at the same blocks in every pass)
// and drop what the machine added; the cheapest of three whole passes gives the real-time
// factor.
Result run (const Configuration& configuration, const std::vector<float>& input)
{
    constexpr int passes = 3;
    const auto blockSize = configuration.blockSize;
    const auto warmUpBlocks = (int) configuration.rate / blockSize; // caches and fresh pages
    const auto blocks = std::max ((int) input.size() / blockSize, configuration.minimumBlocks) + warmUpBlocks;

    std::vector<double> cheapest ((size_t) blocks, 1.0e9);
    double cheapestPass = 1.0e9;

    for (int pass = 0; pass < passes; ++pass)
    {
        const auto seconds = timeBlocks (configuration, input, blocks);

        for (size_t b = 0; b < seconds.size(); ++b)
            cheapest[b] = std::min (cheapest[b], seconds[b]);

        cheapestPass = std::min (cheapestPass, timePass (configuration, input, blocks));
    }

    const auto worst = *std::max_element (cheapest.begin() + warmUpBlocks, cheapest.end());
    const auto audioSeconds = (double) blocks * blockSize / configuration.rate;
    return { audioSeconds / cheapestPass, 100.0 * worst / (blockSize / configuration.rate), blocks - warmUpBlocks };
}
// CPU seconds per second of audio of the pitch shifter alone, fed as the processor feeds it.
double shifterCpuPerAudioSecond (const std::vector<float>& input, int blockSize)
{
    SpectralPitchShifter shifter;
    shifter.configure();
    shifter.setTransposeFactor (Transposition::semitoneDownFactor);
    std::vector<float> output ((size_t) blockSize);
    const auto blocks = (int) input.size() / blockSize;
    double best = 1.0e9;

    for (int pass = 0; pass < 3; ++pass)
    {
        const auto start = threadCpuSeconds();

        for (int b = 0; b < blocks; ++b)
        {
            shifter.process (input.data() + (size_t) b * (size_t) blockSize, output.data(), blockSize);
        }

        best = std::min (best, threadCpuSeconds() - start);
    }

    return best / ((double) blocks * blockSize / sampleRate);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto input = bassLine ((int) sampleRate * 20, sampleRate);
    const auto highRateInput = bassLine ((int) highRate * 10, highRate);
    const std::vector<std::pair<const char*, float>> defaults;
    const std::vector<std::pair<const char*, float>> fullDrive { { ParameterIds::drive, 24.0f }, { ParameterIds::mix, 100.0f } };
    const std::vector<std::pair<const char*, float>> everythingOn { { ParameterIds::tunerOn, 1.0f }, { ParameterIds::downTuneOn, 1.0f } };
    const std::vector<std::pair<const char*, float>> everythingOnMono { { ParameterIds::tunerOn, 1.0f }, { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f } };
    auto allSections = everythingOn;
    allSections.insert (allSections.end(), { { ParameterIds::gateOn, 1.0f }, { ParameterIds::compressorOn, 1.0f }, { ParameterIds::distortionOn, 1.0f }, { ParameterIds::eqOn, 1.0f } });
    auto allSectionsMono = allSections;
    allSectionsMono.emplace_back (ParameterIds::downTuneMono, 1.0f);

    // 10,000 blocks at least where the worst block is the figure that matters.
    const std::vector<Configuration> configurations {
        { "defaults", 64, defaults, 0 },
        { "defaults", 256, defaults, 0 },
        { "defaults", 1024, defaults, 0 },
        { "full drive", 64, fullDrive, 0 },
        { "full drive", 256, fullDrive, 0 },
        { "full drive", 1024, fullDrive, 0 },
        { "tuner + down-tune", 32, everythingOn, 10000 },
        { "tuner + down-tune", 64, everythingOn, 10000 },
        { "tuner + down-tune", 128, everythingOn, 10000 },
        { "tuner + down-tune", 256, everythingOn, 10000 },
        { "tuner + MONO", 64, everythingOnMono, 10000 },
        { "tuner + MONO", 256, everythingOnMono, 10000 },
        { "everything, 96 kHz", 64, allSections, 10000, highRate },
        { "everything + MONO, 96k", 64, allSectionsMono, 10000, highRate },
    };

    std::printf ("Whole chain at 48 kHz (unless named), driven as the app's engine drives it\n");
    std::printf ("%-24s %6s %8s %14s %18s\n", "settings", "block", "blocks", "x real time", "worst block %");

    double defaultsAt256 = 0.0;

    for (const auto& configuration : configurations)
    {
        const auto result = run (configuration, configuration.rate == highRate ? highRateInput : input);
        std::printf ("%-24s %6d %8d %13.0fx %17.1f%%\n", configuration.name, configuration.blockSize, result.blocks, result.realTimeFactor, result.worstBlockPercent);

        if (configuration.settings.empty() && configuration.blockSize == 256)
            defaultsAt256 = result.realTimeFactor;
    }

    // The shifter runs on every block, down-tune on or off; what the rest of the chain costs is
    // the difference, measured in the same run.
    const auto shifterShare = shifterCpuPerAudioSecond (input, 256);
    std::printf ("\nAt 256-sample blocks: the pitch shifter alone %.0fx real time (%.2f ms per second of audio);\n"
                 "the chain without it (defaults, by difference) %.0fx real time.\n",
                 1.0 / shifterShare,
                 shifterShare * 1000.0,
                 1.0 / (1.0 / defaultsAt256 - shifterShare));

    return 0;
}
