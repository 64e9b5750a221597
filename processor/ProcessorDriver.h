#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Drives a processor exactly as the desktop app's audio engine does: the bass arrives as one
// channel, goes into channel 0 of a cleared two-channel block, and the processed pair comes
// back. The engine, the render tool, the tests and the benchmarks all play the processor through
// this one class, so "renders exactly as the app plays" holds by construction.
class ProcessorDriver final
{
public:
    explicit ProcessorDriver (juce::AudioProcessor& processorToDrive);

    // Tells the processor the rate and the largest block, prepares it and sizes the block buffer.
    // Never concurrent with process().
    void prepare (double sampleRate, int maximumBlockSize);

    // Runs one block of `numSamples` input samples (nullptr: silence) through the processor and
    // returns the two processed channels. Audio thread: never allocates while the block is no
    // longer than prepared; a longer one grows the buffer once.
    const juce::AudioBuffer<float>& process (const float* input, int numSamples) noexcept;

    // The processor always gets two channels: it reads its input from channel 0 and writes the
    // stereo pair over both.
    static constexpr int processChannels = 2;

private:
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorDriver)
};
