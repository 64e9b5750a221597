/*
 * Keeps the dry input in a ring one block plus the longest delay long, and fades the processed
 * channel 0 towards that input read back `delay` samples before the current block's start.
 * remember() must come before play() in each block, because play() reads from the blockStart that
 * remember() sets.
 */
#include "processor/DelayedBypass.h"

void DelayedBypass::prepare (double sampleRate, int maximumBlockSize, int longestDelay)
{
    blockCapacity = juce::jmax (1, maximumBlockSize);
    // Example: a 512-sample block and a longest delay of 2048 give a 2560-sample ring, so a
    // 2048-sample delay still reads input the ring has not yet overwritten.
    history.assign ((size_t) (blockCapacity + juce::jmax (0, longestDelay)), 0.0f);
    writePosition = 0;
    blockStart = 0;
    fade.prepare (sampleRate, false);
    heard = false;
}

void DelayedBypass::remember (const float* input, int numSamples) noexcept
{
    jassert (numSamples <= blockCapacity);
    const auto size = (int) history.size();
    blockStart = writePosition;

    for (auto i = 0; i < numSamples; ++i)
    {
        history[(size_t) writePosition] = input[i];
        writePosition = writePosition + 1 == size ? 0 : writePosition + 1;
    }
}

void DelayedBypass::play (juce::AudioBuffer<float>& buffer, bool bypassed, int delay) noexcept
{
    // A plugin prepared while bypassed starts bypassed: nobody heard it play before.
    if (heard)
        fade.moveTo (bypassed);
    else
        fade.restAt (bypassed);

    heard = true;

    if (fade.restsOff() || buffer.getNumChannels() == 0)
        return;

    const auto size = (int) history.size();
    // Clamped so the read never reaches slots already taken by newer input.
    delay = juce::jlimit (0, size - blockCapacity, delay);
    auto* samples = buffer.getWritePointer (0);
    auto readPosition = blockStart - delay;

    if (readPosition < 0)
        readPosition += size;

    // One sample at a time through the fade, reading the ring where it wraps.
    for (auto i = 0; i < buffer.getNumSamples(); ++i)
    {
        fade.mix (samples + i, history.data() + readPosition, samples + i, 1);
        readPosition = readPosition + 1 == size ? 0 : readPosition + 1;
    }

    for (auto channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}
