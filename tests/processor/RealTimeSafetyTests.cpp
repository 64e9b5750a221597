#include "ProcessorHarness.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
void randomiseEveryParameter (OrvaneDeepcutAudioProcessor& processor, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (unit (random));
}

bool isSubnormal (float value) { return std::fpclassify (value) == FP_SUBNORMAL; }
} // namespace

TEST (RealTimeSafety, processBlockAllocatesNothingAfterPreparationWhateverTheSettings)
{
    std::mt19937 random (7);

    for (const auto blockSize : { 1, 17, 64, 256, 1024, 4096 })
    {
        SCOPED_TRACE (blockSize);
        ProcessorHarness harness (48000.0, blockSize);
        const auto input = Signals::harmonicTone (41.2, 48000.0, 48000, 12, 0.8f);
        juce::AudioBuffer<float> buffer (2, blockSize);
        size_t allocations = 0;

        // A footswitch, a pedal and program changes arrive with the blocks, one of them while
        // a knob is learning its controller.
        auto& control = harness.processor.midiControl();
        control.startLearning (ParameterIds::downTuneOn);
        control.handleMessage (juce::MidiMessage::controllerEvent (1, 64, 0));
        control.startLearning (ParameterIds::drive);
        control.handleMessage (juce::MidiMessage::controllerEvent (1, 11, 0));
        control.startLearning (ParameterIds::treble);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 90), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, 30), 0);
        midi.addEvent (juce::MidiMessage::programChange (1, 3), 0);
        int blocks = 0;

        for (size_t start = 0; start + (size_t) blockSize <= input.size() && blocks < 400; start += (size_t) blockSize, ++blocks)
        {
            // Every parameter moves every block, switches included, by a factory preset in every
            // other block; the tuner and the down-tune are on in most blocks. Each block starts
            // new fades and glides over those still running.
            if (blocks % 2 == 0)
                harness.processor.setCurrentProgram ((blocks / 2) % harness.processor.getNumPrograms());
            else
                randomiseEveryParameter (harness.processor, random);

            harness.set (ParameterIds::tunerOn, blocks % 7 == 0 ? 0.0f : 1.0f);
            harness.set (ParameterIds::downTuneOn, blocks % 5 == 0 ? 0.0f : 1.0f);
            harness.set (ParameterIds::downTuneMono, blocks % 3 == 0 ? 0.0f : 1.0f);

            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, blockSize);

            AllocationCounter::start();
            harness.processor.processBlock (buffer, midi);
            allocations += AllocationCounter::stop();
        }

        EXPECT_GT (blocks, 10);
        EXPECT_EQ (allocations, 0u);
    }
}

TEST (RealTimeSafety, noNanInfinityOrSubnormalLeavesTheChainAtAnyRateAndBlockSize)
{
    std::mt19937 random (11);
    int checkedBlocks = 0;

    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (const auto blockSize : { 1, 17, 64, 256, 1024, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockSize));
            ProcessorHarness harness (rate, blockSize);
            // Noise at -6 dBFS, a quarter of a second at every combination.
            const auto input = Signals::noise ((int) (rate / 4), 0.5f, (std::uint32_t) blockSize);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            auto clean = true;

            for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
            {
                // Settings that rest for a while, then change in every block, switches and
                // presets included, so fades and glides start over one another.
                if (const auto block = start / (size_t) blockSize; block % 16 == 0)
                {
                    randomiseEveryParameter (harness.processor, random);
                    harness.set (ParameterIds::tunerOn, 1.0f);
                    // Both down-tune engines, in turn, at every combination.
                    harness.set (ParameterIds::downTuneOn, 1.0f);
                    harness.set (ParameterIds::downTuneMono, block % 32 == 0 ? 1.0f : 0.0f);
                }
                else if (block % 16 > 8)
                {
                    harness.processor.setCurrentProgram ((int) (block % 5));
                    harness.set (ParameterIds::downTuneOn, block % 2 == 0 ? 1.0f : 0.0f);
                }

                buffer.clear();
                buffer.copyFrom (0, 0, input.data() + start, blockSize);
                harness.processor.processBlock (buffer, midi);
                ++checkedBlocks;

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto value = buffer.getSample (channel, i);
                        clean = clean && std::isfinite (value) && ! isSubnormal (value);
                    }

                if (! clean)
                    break;
            }

            EXPECT_TRUE (clean);
            EXPECT_TRUE (std::isfinite (harness.readOuts().tunerFrequencyHz.load()));
        }
    }

    EXPECT_GT (checkedBlocks, 1000);
}
