#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"

#include <vector>

// Drives a processor the way the app's engine does: two-channel blocks, channel 0 = the input.
struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 256)
        : rate (sampleRate), block (blockSize)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void set (const char* id, float realValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    float get (const char* id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    // Every section off, output at 0 dB: the chain passes its input through untouched.
    void bypassEverything()
    {
        for (auto* id : { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn, ParameterIds::downTuneOn })
            set (id, 0.0f);
    }

    // One block; returns the processed pair.
    juce::AudioBuffer<float> processBlock (const float* input, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();

        if (numSamples > 0)
            buffer.copyFrom (0, 0, input, numSamples);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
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
};
