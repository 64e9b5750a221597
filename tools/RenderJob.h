#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ProcessorDriver.h"
#include "tools/OutputFiles.h"
#include "tools/WavInput.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// One input rendered into one output, streamed block by block so memory stays the same whatever
// the length. Made on the main thread (the processor and its parameters belong there, and the
// outputs' temporary files are registered there), rendered on a thread of its own, and its
// files replaced on the main thread again, so an interruption never comes between two renames.
class RenderJob final
{
public:
    // A change at a time in the input, as a player's footswitch, controller or program change
    // would make it: one parameter's new value, or a whole preset's.
    struct Change
    {
        double seconds = 0.0;
        const ParameterSpec* spec = nullptr; // nullptr: `preset` is loaded instead
        float value = 0.0f;
        juce::MemoryBlock preset; // a state blob, parameters only
    };

    struct Setup
    {
        juce::MemoryBlock state; // the processor's state, settings applied
        int inputChannel = 0;
        int blockSize = 256;
        bool align = true;
        std::vector<Change> changes; // in the order given; those at the same sample land in this order
    };

    // Main thread: the processor in `setup.state`, prepared, and the outputs' temporary files
    // made. Throws a RenderError when one cannot be made.
    RenderJob (std::unique_ptr<WavInput> input, const juce::File& output, const juce::File& readouts, const Setup& setup);
    ~RenderJob();

    // The job's own thread: renders the input and finishes (syncs and checks) the temporary
    // files. Throws a RenderError.
    void render();

    // Main thread, after render(): renames the outputs over their targets. Throws a RenderError.
    void commit();

    const WavInput& input() const noexcept { return *wav; }
    juce::int64 framesToProcess() const noexcept;
    juce::int64 framesProcessed() const noexcept { return processed.load (std::memory_order_relaxed); }

private:
    void flushReadouts();
    void apply (const Change& change);

    std::unique_ptr<WavInput> wav;
    Setup setup;
    OrvaneDeepcutAudioProcessor processor;
    ProcessorDriver driver { processor };
    // The latency taken off the start and rendered after the end: the starting settings', which
    // the whole output keeps, whatever the changes do to it.
    int alignment = 0;
    // The sample each change lands on, in setup.changes' order; ordered by sample in `order`.
    std::vector<juce::int64> changeFrames;
    std::vector<size_t> order;

    OutputFiles::Pending audioOutput;
    std::optional<OutputFiles::Pending> readoutsOutput;
    std::string readoutsPending;

    std::atomic<juce::int64> processed { 0 };

    JUCE_DECLARE_NON_COPYABLE (RenderJob)
};
