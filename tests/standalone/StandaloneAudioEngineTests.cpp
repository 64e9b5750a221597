#include "FakeAudioDevice.h"
#include "IsolatedUser.h"

#include "standalone/StandaloneAudioEngine.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// What the processor's input meter shows for silence.
constexpr float meterFloorDb = -80.0f;

FakeDeviceLayout layoutWith (int numInputs, int numOutputs, int blockSizeToUse = blockSize, double rate = sampleRate)
{
    FakeDeviceLayout layout;
    layout.inputNames.clear();
    layout.outputNames.clear();

    for (int i = 0; i < numInputs; ++i)
        layout.inputNames.add ("In " + juce::String (i + 1));

    for (int i = 0; i < numOutputs; ++i)
        layout.outputNames.add ("Out " + juce::String (i + 1));

    layout.blockSize = blockSizeToUse;
    layout.sampleRate = rate;
    return layout;
}

void fillInput (FakeAudioIODevice& device, int channel, const std::vector<float>& samples)
{
    device.inputs.copyFrom (channel, 0, samples.data(), (int) samples.size());
}

// The processor driven as the engine must drive it, written out from the engine's contract:
// two channels, the input in channel 0, channel 1 silent, one processBlock per block.
std::vector<float> referenceRender (const std::vector<float>& input, int blockLength, double rate, int preparedBlockSize)
{
    OrvaneDeepcutAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, preparedBlockSize);
    processor.prepareToPlay (rate, preparedBlockSize);

    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (2, blockLength);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < input.size(); start += (size_t) blockLength)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, blockLength);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockLength, output.begin() + (long) start);
    }

    return output;
}

class StandaloneAudioEngineTest : public ::testing::Test
{
protected:
    IsolatedUser user;
};
} // namespace

TEST_F (StandaloneAudioEngineTest, FeedsTheChosenDeliveredInputToTheProcessorAndSilenceBeyondThem)
{
    struct Row
    {
        const char* name;
        int numInputs;
        int chosenIndex;
        float expectedPeak; // 0 for silence
    };

    // Input k carries a constant level of 0.25 * (k + 1), so the processor's input meter tells
    // which input it received.
    const Row rows[] = {
        { "first of two", 2, 0, 0.25f },
        { "second of two", 2, 1, 0.5f },
        { "negative index counts as the first", 2, -3, 0.25f },
        { "one beyond the delivered inputs", 2, 2, 0.0f },
        { "second on a device with one input", 1, 1, 0.0f },
        { "far beyond", 2, 1000, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        StandaloneAudioEngine engine;
        auto* device = switchToFakeDevice (engine.deviceManager, layoutWith (row.numInputs, 2));
        ASSERT_NE (device, nullptr);

        for (int channel = 0; channel < row.numInputs; ++channel)
            fillInput (*device, channel, std::vector<float> ((size_t) blockSize, 0.25f * (float) (channel + 1)));

        engine.setInputChannel (row.chosenIndex);
        EXPECT_EQ (engine.getInputChannel(), juce::jmax (0, row.chosenIndex));
        device->renderBlock (blockSize);

        const auto expectedDb = row.expectedPeak > 0.0f ? 20.0f * std::log10 (row.expectedPeak) : meterFloorDb;
        EXPECT_NEAR (engine.processor.readOuts().inputLevelDb.load(), expectedDb, 1.0e-3);

        if (row.expectedPeak == 0.0f)
        {
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (device->outputs.getSample (0, i), 0.0f) << "sample " << i;
        }
    }
}

TEST_F (StandaloneAudioEngineTest, PlaysTheProcessedPairOnOutputsZeroAndOneAndSilenceOnTheRest)
{
    const auto tone = Signals::harmonicTone (55.0, sampleRate, 8 * blockSize);
    const auto expected = referenceRender (tone, blockSize, sampleRate, blockSize);
    ASSERT_GT (std::abs (expected.back()) + std::abs (expected[expected.size() / 2]), 0.0f) << "the reference must not be silent";

    for (const int numOutputs : { 1, 2, 4 })
    {
        SCOPED_TRACE ("outputs: " + std::to_string (numOutputs));

        StandaloneAudioEngine engine;
        auto* device = switchToFakeDevice (engine.deviceManager, layoutWith (2, numOutputs));
        ASSERT_NE (device, nullptr);

        // The manager opens two outputs; more are what a user switches on in the Audio Setup.
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        setup.outputChannels.setRange (0, numOutputs, true);
        setup.useDefaultOutputChannels = false;
        ASSERT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), numOutputs);

        for (int block = 0; block < 8; ++block)
        {
            fillInput (*device, 0, std::vector<float> (tone.begin() + block * blockSize, tone.begin() + (block + 1) * blockSize));
            device->renderBlock (blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const auto want = expected[(size_t) (block * blockSize + i)];
                ASSERT_EQ (device->outputs.getSample (0, i), want) << "block " << block << " sample " << i;

                if (numOutputs > 1)
                {
                    ASSERT_EQ (device->outputs.getSample (1, i), want) << "block " << block << " sample " << i;
                }

                for (int output = 2; output < numOutputs; ++output)
                    ASSERT_EQ (device->outputs.getSample (output, i), 0.0f) << "output " << output << " sample " << i;
            }
        }
    }
}

TEST_F (StandaloneAudioEngineTest, ProcessesABlockLongerThanTheDeviceAnnouncedAtStart)
{
    StandaloneAudioEngine engine;
    auto* device = switchToFakeDevice (engine.deviceManager, layoutWith (2, 2));
    ASSERT_NE (device, nullptr);

    constexpr int longBlock = 4 * blockSize + 17;
    const auto tone = Signals::harmonicTone (41.2, sampleRate, longBlock);
    fillInput (*device, 0, tone);

    device->renderBlock (longBlock);

    for (int i = 0; i < longBlock; ++i)
    {
        ASSERT_NE (device->outputs.getSample (0, i), FakeAudioIODevice::untouchedMarker) << "sample " << i;
        ASSERT_EQ (device->outputs.getSample (1, i), device->outputs.getSample (0, i)) << "sample " << i;
    }

    float tailPeak = 0.0f;
    for (int i = longBlock - blockSize; i < longBlock; ++i)
        tailPeak = std::max (tailPeak, std::abs (device->outputs.getSample (0, i)));

    EXPECT_GT (tailPeak, 0.01f) << "the part beyond the announced size must be processed, not cleared";

    // And the announced size still works afterwards.
    device->renderBlock (blockSize);
    EXPECT_NE (device->outputs.getSample (0, blockSize - 1), FakeAudioIODevice::untouchedMarker);
}

TEST_F (StandaloneAudioEngineTest, PreparesTheProcessorAgainForEachNewDevice)
{
    StandaloneAudioEngine engine;
    auto* first = switchToFakeDevices (engine.deviceManager,
                                       { { "Studio", layoutWith (2, 2, 256, 48000.0) },
                                         { "Laptop", layoutWith (2, 2, 512, 44100.0) } });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (engine.processor.getSampleRate(), 48000.0);
    EXPECT_EQ (engine.processor.getBlockSize(), 256);

    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = "Laptop";
    ASSERT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());

    auto* second = dynamic_cast<FakeAudioIODevice*> (engine.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getName(), "Laptop");
    EXPECT_EQ (engine.processor.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.processor.getBlockSize(), 512);

    fillInput (*second, 0, Signals::harmonicTone (55.0, 44100.0, 512));
    second->renderBlock (512);
    EXPECT_NE (second->outputs.getSample (0, 511), FakeAudioIODevice::untouchedMarker);
    EXPECT_NE (second->outputs.getSample (0, 511), 0.0f);
}

TEST_F (StandaloneAudioEngineTest, DestroyingTheEngineWhileBlocksFlowStopsThemBeforeItReturns)
{
    // The device runs blocks on its own thread as fast as it can, so destruction races them.
    constexpr int repetitions = 10;

    for (int repetition = 0; repetition < repetitions; ++repetition)
    {
        SCOPED_TRACE ("repetition " + std::to_string (repetition));

        std::atomic<bool> deviceDestroyed { false };
        int blocksAtStop = -1, blocksAtEnd = -2;
        FakeAudioIODevice* device = nullptr;

        {
            auto engine = std::make_unique<StandaloneAudioEngine>();
            auto layout = layoutWith (2, 2, 64);
            layout.pumpsBlocks = true;
            device = switchToFakeDevices (engine->deviceManager, { { "Pumping", layout } });
            ASSERT_NE (device, nullptr);
            fillInput (*device, 0, Signals::harmonicTone (55.0, sampleRate, 64));

            const auto deadline = juce::Time::getMillisecondCounter() + 5000;
            while (device->blocksRendered.load() < 20 && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();

            ASSERT_GE (device->blocksRendered.load(), 20) << "the device must be running when the engine goes";

            device->onDestroyed = [&]
            {
                blocksAtStop = device->blocksAtStop.load();
                blocksAtEnd = device->blocksRendered.load();
                deviceDestroyed = true;
            };

            engine.reset();
            EXPECT_TRUE (deviceDestroyed.load()) << "the engine closes its device before it is gone";
        }

        EXPECT_EQ (blocksAtStop, blocksAtEnd) << "no block may run after the device was stopped";
    }
}

TEST (StandaloneAudioEnginePreference, PrefersAsioThenARunningJackServerElseKeepsTheDefault)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, bool>> types; // name, lists devices
        const char* expected;
    };

    const Row rows[] = {
        { "nothing to prefer", { { "ALSA", true } }, "" },
        { "JACK with a server", { { "ALSA", true }, { "JACK", true } }, "JACK" },
        { "JACK without a server", { { "ALSA", true }, { "JACK", false } }, "" },
        { "ASIO wins over JACK", { { "JACK", true }, { "ASIO", false } }, "ASIO" },
        { "a name containing ASIO", { { "Windows Audio", true }, { "Steinberg ASIO", true } }, "Steinberg ASIO" },
        { "the test is case-sensitive", { { "asio", true } }, "" },
        { "the first ASIO type", { { "ASIO one", true }, { "ASIO two", true } }, "ASIO one" },
        { "no types", {}, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::OwnedArray<juce::AudioIODeviceType> types;

        for (auto& [typeName, listsDevices] : row.types)
        {
            std::vector<std::pair<juce::String, FakeDeviceLayout>> devices;

            if (listsDevices)
                devices.push_back ({ "system", FakeDeviceLayout() });

            types.add (new FakeAudioIODeviceType (devices, typeName));
        }

        EXPECT_EQ (StandaloneAudioEngine::findPreferredDeviceType (types), juce::String (row.expected));
    }
}
