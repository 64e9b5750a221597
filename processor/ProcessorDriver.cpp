/*
 * Plays a processor the way the app's audio engine does: prepare sizes a two-channel block and
 * readies the processor, then each process call clears the block, copies the mono input into
 * channel 0, runs the processor with an empty MIDI buffer and returns the block, valid until the
 * next call.
 */
#include "processor/ProcessorDriver.h"

ProcessorDriver::ProcessorDriver (juce::AudioProcessor& processorToDrive)
    : processor (processorToDrive)
{
}

void ProcessorDriver::prepare (double sampleRate, int maximumBlockSize)
{
    maximumBlockSize = juce::jmax (0, maximumBlockSize);
    block.setSize (processChannels, maximumBlockSize, false, true, true);

    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor.prepareToPlay (sampleRate, maximumBlockSize);
}

const juce::AudioBuffer<float>& ProcessorDriver::process (const float* input, int numSamples) noexcept
{
    numSamples = juce::jmax (0, numSamples);

    // Keeps the allocation of the largest block so far: only a block longer than that allocates.
    if (block.getNumChannels() != processChannels || block.getNumSamples() != numSamples)
        block.setSize (processChannels, numSamples, false, false, true);

    // Channel 1 still holds the last block's output, and a null input must come through as
    // silence.
    block.clear();

    if (input != nullptr && numSamples > 0)
        block.copyFrom (0, 0, input, numSamples);

    // The processor may have left events in the buffer during the previous block.
    midi.clear();
    processor.processBlock (block, midi);
    return block;
}
