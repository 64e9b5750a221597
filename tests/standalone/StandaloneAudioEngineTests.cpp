#include "FakeAudioDevice.h"
#include "support/IsolatedUser.h"

#include "editor/LatencyLine.h"
#include "processor/ParameterIds.h"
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

// Opens the engine's device again with its setup changed, as a player changes it in the Audio
// Setup dialog and the engine opens it when saved; returns the device that plays then.
FakeAudioIODevice* reopenWith (StandaloneAudioEngine& engine,
                               const FakeAudioIODeviceType& type,
                               const std::function<void (juce::XmlElement&)>& change)
{
    auto setup = engine.createSetupXml();

    if (setup == nullptr)
        return nullptr;

    change (*setup);
    return engine.openDevice (setup.get()) ? type.getCurrentDevice() : nullptr;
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

        FakeAudioIODeviceType* type = nullptr;
        StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (row.numInputs, 2) } }, &type));
        auto* device = type->getCurrentDevice();
        ASSERT_NE (device, nullptr);

        for (int channel = 0; channel < row.numInputs; ++channel)
            fillInput (*device, channel, std::vector<float> ((size_t) blockSize, 0.25f * (float) (channel + 1)));

        engine.setInputChannel (row.chosenIndex);
        EXPECT_EQ (engine.getInputChannel(), juce::jmax (0, row.chosenIndex));
        device->renderBlock (blockSize);

        const auto expectedDb = row.expectedPeak > 0.0f ? 20.0f * std::log10 (row.expectedPeak) : meterFloorDb;
        EXPECT_NEAR (engine.getProcessor().readOuts().inputLevelDb.load(), expectedDb, 1.0e-3);

        if (row.expectedPeak == 0.0f)
        {
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (device->outputs.getSample (0, i), 0.0f) << "sample " << i;
        }
    }
}

TEST_F (StandaloneAudioEngineTest, PlaysTheProcessedPairOnOutputsZeroAndOneAndSilenceOnTheRest)
{
    // The tone starts once the device's fade-in is over, so every sample after it compares
    // exactly; the fade has its own test.
    constexpr int fadeBlocks = (int) (StandaloneAudioEngine::fadeSeconds * sampleRate) / blockSize + 1;
    constexpr int numBlocks = fadeBlocks + 8;
    auto tone = Signals::harmonicTone (55.0, sampleRate, numBlocks * blockSize);
    std::fill (tone.begin(), tone.begin() + fadeBlocks * blockSize, 0.0f);
    const auto expected = referenceRender (tone, blockSize, sampleRate, blockSize);
    ASSERT_GT (std::abs (expected.back()) + std::abs (expected[expected.size() - 4 * blockSize]), 0.0f) << "the reference must not be silent";

    for (const int numOutputs : { 1, 2, 4 })
    {
        SCOPED_TRACE ("outputs: " + std::to_string (numOutputs));

        FakeAudioIODeviceType* type = nullptr;
        StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, numOutputs) } }, &type));

        // The engine opens two outputs; more are what a user switches on in the Audio Setup.
        auto* device = reopenWith (engine, *type, [numOutputs] (juce::XmlElement& setup)
                                   { setup.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("1", numOutputs)); });
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), numOutputs);

        for (int block = 0; block < numBlocks; ++block)
        {
            fillInput (*device, 0, std::vector<float> (tone.begin() + block * blockSize, tone.begin() + (block + 1) * blockSize));
            device->renderBlock (blockSize);

            if (block < fadeBlocks)
                continue;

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
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 2) } }, &type));
    auto* device = type->getCurrentDevice();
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
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr,
                                  fakeDeviceTypes ({ { "Studio", layoutWith (2, 2, 256, 48000.0) },
                                                     { "Laptop", layoutWith (2, 2, 512, 44100.0) } },
                                                   &type));
    ASSERT_NE (type->getCurrentDevice(), nullptr);
    auto& processor = engine.getProcessor();
    EXPECT_EQ (processor.getSampleRate(), 48000.0);
    EXPECT_EQ (processor.getBlockSize(), 256);

    // The laptop offers neither the studio's rate nor its block size: it opens at its own.
    auto* second = reopenWith (engine, *type, [] (juce::XmlElement& setup)
                               {
                                   setup.setAttribute ("audioInputDeviceName", "Laptop");
                                   setup.setAttribute ("audioOutputDeviceName", "Laptop"); });
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getName(), "Laptop");
    EXPECT_EQ (processor.getSampleRate(), 44100.0);
    EXPECT_EQ (processor.getBlockSize(), 512);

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
            auto layout = layoutWith (2, 2, 64);
            layout.pumpsBlocks = true;
            FakeAudioIODeviceType* type = nullptr;
            auto engine = std::make_unique<StandaloneAudioEngine> (nullptr, fakeDeviceTypes ({ { "Pumping", layout } }, &type));
            device = type->getCurrentDevice();
            // Its input stays silent: the device's own thread reads it from the first block on.
            ASSERT_NE (device, nullptr);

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

namespace
{
// Enough blocks for any fade the engine starts to have run its course.
int blocksToFadeIn (int blockLength = blockSize)
{
    return (int) std::ceil (StandaloneAudioEngine::fadeSeconds * sampleRate / blockLength) + 1;
}

void setParameter (OrvaneDeepcutAudioProcessor& processor, const char* id, float realValue)
{
    ASSERT_TRUE (processor.parameters.setRealValue (id, realValue)) << id;
}

float outputPeak (const FakeAudioIODevice& device, int channel, int numSamples)
{
    return device.outputs.getMagnitude (channel, 0, numSamples);
}
} // namespace

TEST_F (StandaloneAudioEngineTest, EveryDeviceStartFadesTheOutputsInFromSilence)
{
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 2) } }, &type));
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    // Every section off at 0 dB: the processed pair is the input itself, so the gain the engine
    // applies can be read straight off the outputs.
    for (auto* id : { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn, ParameterIds::downTuneOn })
        setParameter (engine.getProcessor(), id, 0.0f);

    fillInput (*device, 0, std::vector<float> ((size_t) blockSize, 0.5f));

    const auto fadeSamples = StandaloneAudioEngine::fadeSeconds * sampleRate;
    std::vector<float> gains;

    for (int block = 0; block < blocksToFadeIn(); ++block)
    {
        device->renderBlock (blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (device->outputs.getSample (0, i), device->outputs.getSample (1, i));
            gains.push_back (device->outputs.getSample (0, i) / 0.5f);
        }
    }

    EXPECT_NEAR (gains.front(), 1.0 / fadeSamples, 1.0e-6) << "the first sample is all but silent";

    for (size_t i = 1; i < gains.size(); ++i)
        ASSERT_GE (gains[i], gains[i - 1]) << "the fade only rises; sample " << i;

    EXPECT_NEAR (gains[(size_t) fadeSamples / 2 - 1], 0.5, 1.0e-3) << "linear, halfway after half the fade";
    EXPECT_EQ (gains.back(), 1.0f) << "and then exactly the processed signal";

    // A device started again (a new rate, a new device, the same one) fades in again.
    device = reopenWith (engine, *type, [] (juce::XmlElement&) {});
    ASSERT_NE (device, nullptr);
    fillInput (*device, 0, std::vector<float> ((size_t) blockSize, 0.5f));
    device->renderBlock (blockSize);
    EXPECT_LT (std::abs (device->outputs.getSample (0, 0)), 0.5f * 2.0f / (float) fadeSamples);
}

TEST_F (StandaloneAudioEngineTest, MuteGivesExactZerosOnEveryOutputWhileTheTunerKeepsReading)
{
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 4) } }, &type));
    auto* device = reopenWith (engine, *type, [] (juce::XmlElement& setup)
                               { setup.setAttribute ("audioDeviceOutChans", "1111"); });
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 4);
    setParameter (engine.getProcessor(), ParameterIds::tunerOn, 1.0f);

    // Open A, played on: the tuner needs a few of its analyses.
    const auto numBlocks = (int) sampleRate / blockSize;
    const auto tone = Signals::harmonicTone (110.0, sampleRate, numBlocks * blockSize);
    auto playBlock = [&] (int block)
    {
        fillInput (*device, 0, std::vector<float> (tone.begin() + block * blockSize, tone.begin() + (block + 1) * blockSize));
        device->renderBlock (blockSize);
    };

    int block = 0;

    for (; block < blocksToFadeIn(); ++block)
        playBlock (block);

    ASSERT_GT (outputPeak (*device, 0, blockSize), 0.01f) << "the tone plays before the mute";

    engine.setMuted (true);
    EXPECT_TRUE (engine.isMuted());

    // The fade out, then nothing but zeros, on every output, for the rest of the second.
    for (int fade = 0; fade < blocksToFadeIn(); ++fade, ++block)
        playBlock (block);

    engine.takeOutputPeak();

    int mutedBlocks = 0;

    for (; block < numBlocks; ++block, ++mutedBlocks)
    {
        playBlock (block);

        for (int output = 0; output < 4; ++output)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (device->outputs.getSample (output, i), 0.0f) << "output " << output << ", block " << block << ", sample " << i;
    }

    ASSERT_GT (mutedBlocks, 20);
    EXPECT_NEAR (engine.getProcessor().readOuts().tunerFrequencyHz.load(), 110.0f, 1.0f) << "the tuner still hears the bass";
    EXPECT_EQ (engine.takeOutputPeak(), 0.0f) << "the meter shows what the device receives";

    engine.setMuted (false);

    for (int fade = 0; fade < blocksToFadeIn(); ++fade)
        playBlock (fade);

    EXPECT_GT (outputPeak (*device, 0, blockSize), 0.01f) << "unmuted, it plays again";
}

// With the option on, the tuner's switch mutes the outputs, as a foot tuner does, and switching
// the tuner off plays them again; a footswitch's change is heard within the next blocks, as the
// switch is read at every block. With the option off the tuner mutes nothing.
TEST_F (StandaloneAudioEngineTest, MuteWhileTuningSilencesTheOutputsExactlyWhileTheTunerIsOn)
{
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 2) } }, &type));
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    const auto tone = Signals::harmonicTone (110.0, sampleRate, blockSize);
    fillInput (*device, 0, tone);

    // The peak of each output over the blocks of one fade.
    auto playAFade = [&]
    {
        for (int block = 0; block < blocksToFadeIn(); ++block)
            device->renderBlock (blockSize);

        return std::max (outputPeak (*device, 0, blockSize), outputPeak (*device, 1, blockSize));
    };

    struct Step
    {
        bool option, tunerOn, silent;
    };

    const Step steps[] = {
        { false, false, false },
        { false, true, false }, // the tuner alone mutes nothing
        { true, true, true },
        { true, false, false },
        { true, true, true },
        { false, true, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String ("option ") + (step.option ? "on" : "off") + ", tuner " + (step.tunerOn ? "on" : "off"));
        engine.setMutedWhileTuning (step.option);
        EXPECT_EQ (engine.isMutedWhileTuning(), step.option);
        setParameter (engine.getProcessor(), ParameterIds::tunerOn, step.tunerOn ? 1.0f : 0.0f);
        playAFade();
        device->renderBlock (blockSize);

        if (step.silent)
        {
            for (int output = 0; output < 2; ++output)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (device->outputs.getSample (output, i), 0.0f) << output << ", " << i;
        }
        else
        {
            EXPECT_GT (outputPeak (*device, 0, blockSize), 0.01f);
        }

        EXPECT_FALSE (engine.isMuted()) << "the player's own MUTE is not touched";
    }
}

TEST_F (StandaloneAudioEngineTest, AnOutputAtPlusTwelveDecibelsLightsTheClipIndicatorUntilItIsReset)
{
    struct Row
    {
        const char* name;
        float outputDb;
        bool clips;
    };

    // A low E at half scale through the chain with its compressor off: 12 dB more takes it well
    // past full scale; at -6 dB it stays below.
    const Row rows[] = { { "+12 dB", 12.0f, true }, { "-6 dB", -6.0f, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        FakeAudioIODeviceType* type = nullptr;
        StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 2) } }, &type));
        auto* device = type->getCurrentDevice();
        ASSERT_NE (device, nullptr);
        setParameter (engine.getProcessor(), ParameterIds::compressorOn, 0.0f);
        setParameter (engine.getProcessor(), ParameterIds::output, row.outputDb);

        const auto numBlocks = 2 * blocksToFadeIn();
        const auto tone = Signals::harmonicTone (41.2, sampleRate, numBlocks * blockSize, 12, 0.5f);
        float largest = 0.0f;

        for (int block = 0; block < numBlocks; ++block)
        {
            fillInput (*device, 0, std::vector<float> (tone.begin() + block * blockSize, tone.begin() + (block + 1) * blockSize));
            device->renderBlock (blockSize);
            largest = std::max ({ largest, outputPeak (*device, 0, blockSize), outputPeak (*device, 1, blockSize) });
        }

        // The engine's own measurement agrees with what the device received.
        EXPECT_EQ (engine.takeOutputPeak(), largest);
        EXPECT_EQ (engine.takeOutputPeak(), 0.0f) << "a peak is handed out once";
        EXPECT_EQ (largest >= 1.0f, row.clips) << "largest sample " << largest;
        EXPECT_EQ (engine.hasClipped(), row.clips);

        // The lamp holds through quiet blocks until the player puts it out.
        fillInput (*device, 0, std::vector<float> ((size_t) blockSize, 0.0f));
        device->renderBlock (blockSize);
        EXPECT_EQ (engine.hasClipped(), row.clips);
        engine.resetClip();
        EXPECT_FALSE (engine.hasClipped());
    }
}

TEST_F (StandaloneAudioEngineTest, OpensTheSavedSetupWhenItsDeviceIsListedAndOtherwiseSaysSo)
{
    auto studioWithModes = layoutWith (4, 2);
    studioWithModes.otherSampleRates = { 44100.0, 96000.0 };
    studioWithModes.otherBlockSizes = { 64, 128, 512 };

    // What a player chose earlier: the studioWithModes interface at 44.1 kHz, 128 samples, inputs 1 and 3.
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", FakeAudioIODevice::typeName);
    saved.setAttribute ("audioOutputDeviceName", "Studio");
    saved.setAttribute ("audioInputDeviceName", "Studio");
    saved.setAttribute ("audioDeviceRate", 44100.0);
    saved.setAttribute ("audioDeviceBufferSize", 128);
    saved.setAttribute ("audioDeviceInChans", "101");
    saved.setAttribute ("audioDeviceOutChans", "11");

    struct Row
    {
        const char* name;
        FakeAudioIODeviceType::Devices devices;
        bool restored;
        const char* expectedDevice; // empty: none plays
    };

    const Row rows[] = {
        { "listed: restored exactly", { { "Laptop", layoutWith (2, 2) }, { "Studio", studioWithModes } }, true, "Studio" },
        { "missing: the default plays instead", { { "Laptop", layoutWith (2, 2) } }, false, "Laptop" },
        { "no device at all", {}, false, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FakeAudioIODeviceType* type = nullptr;
        StandaloneAudioEngine engine (&saved, fakeDeviceTypes (row.devices, &type));

        EXPECT_EQ (engine.isRunning (saved), row.restored);
        EXPECT_EQ (engine.hasRunningDevice(), juce::String (row.expectedDevice).isNotEmpty());
        EXPECT_EQ (engine.isAvailable (saved), row.restored);

        auto* device = type->getCurrentDevice();

        if (device == nullptr)
        {
            EXPECT_EQ (juce::String (row.expectedDevice), "");
            EXPECT_EQ (engine.createSetupXml(), nullptr);
            EXPECT_EQ (engine.getDeviceLatencyMs(), -1.0);
            EXPECT_FALSE (engine.getRunningDevice().has_value());
            EXPECT_EQ (engine.getDeviceTypeName(), FakeAudioIODevice::typeName) << "the dialog shows the saved type";
        }
        else
        {
            EXPECT_EQ (device->getName(), juce::String (row.expectedDevice));
            ASSERT_TRUE (engine.getRunningDevice().has_value());
            EXPECT_EQ (engine.getRunningDevice()->name, juce::String (row.expectedDevice));
        }

        if (row.restored)
        {
            EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), 128);
            EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b101));
            EXPECT_EQ (engine.getProcessor().getSampleRate(), 44100.0) << "the processor is prepared for it";

            // What the engine would save now opens the same setup again.
            const auto resaved = engine.createSetupXml();
            ASSERT_NE (resaved, nullptr);
            EXPECT_TRUE (resaved->isEquivalentTo (&saved, true)) << resaved->toString();
        }

        // The saved device appears later (plugged in): opening again finds it.
        type->offer ({ { "Studio", studioWithModes } });
        EXPECT_TRUE (engine.isAvailable (saved));
        EXPECT_TRUE (engine.openDevice (&saved));
        EXPECT_TRUE (engine.isRunning (saved));
        EXPECT_EQ (type->getCurrentDevice()->getCurrentBufferSizeSamples(), 128);
    }
}

TEST_F (StandaloneAudioEngineTest, TheLatencyLineAddsTheDevicesOwnLatencyToWhatTheChainAdds)
{
    // 128 samples in and 384 out at 48 kHz: 512 samples, 10.7 ms.
    auto layout = layoutWith (2, 2);
    layout.inputLatencySamples = 128;
    layout.outputLatencySamples = 384;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layout } }));
    ASSERT_TRUE (engine.hasRunningDevice());
    EXPECT_NEAR (engine.getDeviceLatencyMs(), 512.0 * 1000.0 / 48000.0, 1.0e-9);

    struct Row
    {
        double chainMs, deviceMs;
        const char* expected;
    };

    const Row rows[] = {
        { 12.0, 10.6667, "LATENCY 12.0 ms + DEVICE 10.7 ms" },
        { 0.0, 10.6667, "LATENCY 0.0 ms + DEVICE 10.7 ms" }, // the down-tune off: the chain delays nothing
        { 12.0, -1.0, "LATENCY 12.0 ms" }, // no device, or a host that does not say
        { 5.26, 0.0, "LATENCY 5.3 ms + DEVICE 0.0 ms" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        ChannelStripReadOuts readOuts;
        readOuts.latencyMs.store (row.chainMs);
        readOuts.deviceLatencyMs.store (row.deviceMs);
        EXPECT_EQ (LatencyLine::text (readOuts), juce::String (row.expected));
    }

    // The processor's read-outs carry the device's figure, once the engine has told them (the main
    // component has it do so at every device change).
    engine.updateDeviceLatency();
    EXPECT_EQ (LatencyLine::text (engine.getProcessor().readOuts()), "LATENCY 0.0 ms + DEVICE 10.7 ms") << "the down-tune is off by default";
}

namespace
{
// Every component of a class under `parent`, depth first.
template <typename ComponentClass>
std::vector<ComponentClass*> findAll (juce::Component& parent)
{
    std::vector<ComponentClass*> found;

    for (auto* child : parent.getChildren())
    {
        if (auto* wanted = dynamic_cast<ComponentClass*> (child))
            found.push_back (wanted);

        const auto below = findAll<ComponentClass> (*child);
        found.insert (found.end(), below.begin(), below.end());
    }

    return found;
}
} // namespace

// The Audio Setup dialog's output list, driven as a player drives it: ticking a third output
// adds it, and the main pair keeps playing; unticking one of three leaves the other two.
TEST_F (StandaloneAudioEngineTest, TickingAThirdOutputKeepsOutputsOneAndTwo)
{
    FakeAudioIODeviceType* type = nullptr;
    StandaloneAudioEngine engine (nullptr, fakeDeviceTypes ({ { "Studio", layoutWith (2, 4) } }, &type));
    ASSERT_NE (type->getCurrentDevice(), nullptr);
    ASSERT_EQ (type->getCurrentDevice()->getActiveOutputChannels(), juce::BigInteger (0b11));

    const auto selector = engine.createDeviceSelector();
    selector->setSize (500, 420);

    // The only channel list shown: two inputs of two leave nothing to choose.
    juce::ListBox* outputs = nullptr;

    for (auto* list : findAll<juce::ListBox> (*selector))
        if (list->isVisible() && list->getModel() != nullptr && list->getModel()->getNumRows() == 4)
            outputs = list;

    ASSERT_NE (outputs, nullptr);

    auto tick = [&] (int row)
    {
        outputs->getModel()->returnKeyPressed (row);
        auto* device = type->getCurrentDevice();
        return device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
    };

    EXPECT_EQ (tick (2), juce::BigInteger (0b111));
    EXPECT_EQ (tick (3), juce::BigInteger (0b1111));
    EXPECT_EQ (tick (1), juce::BigInteger (0b1101));
}

// With JACK running and the player choosing another type in the Audio Setup that has no device,
// the engine tells which: the line under the top bar must not blame a JACK server that answers.
TEST_F (StandaloneAudioEngineTest, SaysWhichTypeHasNoDeviceAndWhetherJackAnswers)
{
    StandaloneAudioEngine::DeviceTypes types;
    auto jack = std::make_unique<FakeAudioIODeviceType> (FakeAudioIODeviceType::Devices { { "system", layoutWith (2, 2) } }, "JACK");
    auto alsa = std::make_unique<FakeAudioIODeviceType> (FakeAudioIODeviceType::Devices {}, "ALSA");
    auto* jackType = jack.get();
    types.push_back (std::move (alsa));
    types.push_back (std::move (jack));

    StandaloneAudioEngine engine (nullptr, std::move (types));
    ASSERT_NE (jackType->getCurrentDevice(), nullptr) << "a running JACK server is preferred";

    const auto selector = engine.createDeviceSelector();
    selector->setSize (500, 420);
    juce::ComboBox* typeBox = nullptr;

    for (auto* box : findAll<juce::ComboBox> (*selector))
        if (box->getNumItems() == 2 && box->getItemText (0) == "ALSA")
            typeBox = box;

    ASSERT_NE (typeBox, nullptr);
    typeBox->setSelectedItemIndex (0, juce::sendNotificationSync);

    ASSERT_FALSE (engine.hasRunningDevice());
    const auto cause = engine.getNoDeviceCause();
    EXPECT_EQ (cause.typeName, "ALSA");
    EXPECT_TRUE (cause.devicesListed.isEmpty());
    EXPECT_TRUE (cause.jackServerAnswers);
}
