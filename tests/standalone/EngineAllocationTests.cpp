#include "FakeAudioDevice.h"
#include "support/IsolatedUser.h"

#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "standalone/StandaloneAudioEngine.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// This executable replaces the global allocation functions (support/AllocationCounter.cpp), so
// it holds only the checks that need them.

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
// Two seconds: long enough for the tuner's analysis (about ten a second) and the gate's and
// compressor's envelopes to run through all their states.
constexpr int numBlocks = (int) (2 * sampleRate) / blockSize;
// Every fourth stretch of this many blocks (about 0.1 s) is silent, so the gate closes and
// opens again.
constexpr int stretchBlocks = 20;

void switchEverySectionOn (OrvaneDeepcutAudioProcessor& processor)
{
    for (auto* id : ParameterTable::ids)
        if (juce::String (id).endsWith ("On"))
            processor.parameters.valueTreeState().getParameter (id)->setValueNotifyingHost (1.0f);
}

// Fills the device's first input with block `block` of the test signal.
void loadBlock (FakeAudioIODevice& device, const std::vector<float>& tone, int block)
{
    device.inputs.copyFrom (0, 0, tone.data() + block * blockSize, blockSize);

    if ((block / stretchBlocks) % 4 == 3)
        device.inputs.clear (0, 0, blockSize);
}
} // namespace

TEST (StandaloneAudioEngineAllocation, TheDeviceCallbackAllocatesNothingAtASteadyBlockSizeWhileFadingMutingAndMetering)
{
    IsolatedUser user;
    const auto tone = Signals::harmonicTone (41.2, sampleRate, blockSize * numBlocks, 12, 0.8f);

    struct Row
    {
        const char* name;
        bool throughDeviceManager;
    };

    // Through the device manager is how blocks really arrive; but JUCE's manager sizes a scratch
    // buffer of its own on the first block of its life (AudioDeviceManager::tempBuffer), so that
    // row starts counting at the second block. Called directly, the engine is counted from the
    // very first block after its device started.
    const Row rows[] = { { "engine called directly, from the first block", false },
                         { "through the device manager, after its first block", true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        FakeDeviceLayout layout;
        layout.blockSize = blockSize;
        FakeAudioIODeviceType* type = nullptr;
        StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Fake Interface", layout } }, &type));
        auto* device = type->getCurrentDevice();
        ASSERT_NE (device, nullptr);
        auto& processor = engine.getProcessor();
        switchEverySectionOn (processor);

        const float* inputs[] = { device->inputs.getReadPointer (0), device->inputs.getReadPointer (1) };
        float* outputs[] = { device->outputs.getWritePointer (0), device->outputs.getWritePointer (1) };

        // Loud enough to clip at the outputs, so the clip path runs too.
        processor.parameters.setRealValue (ParameterIds::output, 12.0f);

        // A footswitch bound to the down-tune and a pedal to the drive; their messages arrive
        // between blocks, as from a MIDI input's thread, program changes among them.
        auto& midi = processor.midiControl();
        midi.startLearning (ParameterIds::downTuneOn);
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, 0));
        midi.startLearning (ParameterIds::drive);
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 11, 0));

        auto runBlock = [&] (int block)
        {
            loadBlock (*device, tone, block);
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0));
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 11, block % 128));
            engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::programChange (1, block % 5));

            // Every path of the outputs: the fade-in of the device start, muting, the fade out,
            // muted silence and the fade back in.
            if (block == numBlocks / 3 || block == 2 * numBlocks / 3)
                engine.setMuted (! engine.isMuted());

            if (row.throughDeviceManager)
                device->renderBlock (blockSize);
            else
                engine.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, blockSize, {});
        };

        const auto firstCounted = row.throughDeviceManager ? 1 : 0;

        for (int block = 0; block < firstCounted; ++block)
            runBlock (block);

        int blocksRun = 0;
        AllocationCounter::start();

        for (int block = firstCounted; block < numBlocks; ++block)
        {
            runBlock (block);
            ++blocksRun;
        }

        const auto allocations = AllocationCounter::stop();

        EXPECT_EQ (blocksRun, numBlocks - firstCounted);
        EXPECT_EQ (allocations, 0u);
        EXPECT_GT (processor.readOuts().inputLevelDb.load(), -80.0f) << "the blocks must have carried sound";
        EXPECT_TRUE (engine.hasClipped()) << "the outputs must have reached full scale";
        EXPECT_FALSE (engine.isMuted()) << "and been muted and unmuted";
    }
}
