#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <vector>

// Drives a processor the way the app's engine does: two-channel blocks, channel 0 = the input.
struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 256)
        : rate (sampleRate), block (blockSize)
    {
        driver.prepare (rate, block);
    }

    void set (const char* id, float realValue)
    {
        const auto known = processor.parameters.setRealValue (id, realValue);
        EXPECT_TRUE (known) << id;
    }

    float get (const char* id) const
    {
        return processor.parameters.getRealValue (id);
    }

    const ChannelStripReadOuts& readOuts() const { return processor.readOuts(); }

    // Every section off, output at 0 dB: the chain passes its input through untouched.
    void bypassEverything()
    {
        for (auto* id : { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn, ParameterIds::downTuneOn })
            set (id, 0.0f);
    }

    // One block, as the app's engine plays it; returns the processed pair.
    juce::AudioBuffer<float> processBlock (const float* input, int numSamples)
    {
        return driver.process (input, numSamples);
    }

    // The whole signal, block by block; returns channel 0 and, through right, channel 1.
    std::vector<float> process (const std::vector<float>& input, std::vector<float>* right = nullptr)
    {
        std::vector<float> left (input.size());
        if (right != nullptr)
            right->resize (input.size());

        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            const auto count = (int) std::min<size_t> ((size_t) block, input.size() - start);
            const auto out = processBlock (input.data() + start, count);
            std::copy (out.getReadPointer (0), out.getReadPointer (0) + count, left.begin() + (long) start);

            if (right != nullptr)
                std::copy (out.getReadPointer (1), out.getReadPointer (1) + count, right->begin() + (long) start);
        }

        return left;
    }

    double rate;
    int block;
    OrvaneDeepcutAudioProcessor processor;
    ProcessorDriver driver { processor };
};
