#pragma once

#include "standalone/StandaloneAudioEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <thread>

// An audio device type of the tests' own, so the engine and the main component run against a
// device whose channels, names and blocks the test controls. Like the real device types it hands
// the callback only its active channels, in ascending channel order.
//
// By default nothing runs on its own: the test calls renderBlock() on its thread, which keeps
// every check deterministic. A pumping device instead runs blocks on a thread of its own, as a
// real interface does.
struct FakeDeviceLayout
{
    juce::StringArray inputNames { "In A", "In B" };
    juce::StringArray outputNames { "Out L", "Out R" };
    // What the device opens at by default, and what else it offers.
    double sampleRate = 48000.0;
    int blockSize = 256;
    juce::Array<double> otherSampleRates;
    juce::Array<int> otherBlockSizes;
    int inputLatencySamples = 0;
    int outputLatencySamples = 0;
    bool pumpsBlocks = false;
};

// A device with these inputs and the rest as FakeDeviceLayout says.
inline FakeDeviceLayout withInputs (const juce::StringArray& names)
{
    FakeDeviceLayout layout;
    layout.inputNames = names;
    return layout;
}

// The two devices the tests play on: a studio interface and a laptop's own.
inline const auto studio = withInputs ({ "In 1", "In 2", "In 3", "In 4" });
inline const auto laptop = withInputs ({ "Mic", "Line" });

class FakeAudioIODevice final : public juce::AudioIODevice
{
public:
    static constexpr const char* typeName = "Fake";
    // Room for the longest block a test sends, which may exceed the announced block size.
    static constexpr int capacity = 16384;

    // A device names its type as the type that made it does: the device manager takes the type
    // it plays from the device.
    FakeAudioIODevice (const juce::String& deviceName, const FakeDeviceLayout& layoutToUse, const juce::String& ownTypeName = typeName)
        : juce::AudioIODevice (deviceName, ownTypeName)
        , layout (layoutToUse)
    {
        inputs.setSize (juce::jmax (1, layout.inputNames.size()), capacity);
        outputs.setSize (juce::jmax (1, layout.outputNames.size()), capacity);
        inputs.clear();
        outputs.clear();
    }

    ~FakeAudioIODevice() override
    {
        close();

        if (onDestroyed != nullptr)
            onDestroyed();

        if (onGone != nullptr)
            onGone();
    }

    juce::StringArray getOutputChannelNames() override { return layout.outputNames; }
    juce::StringArray getInputChannelNames() override { return layout.inputNames; }

    juce::Array<double> getAvailableSampleRates() override
    {
        auto rates = layout.otherSampleRates;
        rates.addIfNotAlreadyThere (layout.sampleRate);
        rates.sort();
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        auto sizes = layout.otherBlockSizes;
        sizes.addIfNotAlreadyThere (layout.blockSize);
        sizes.sort();
        return sizes;
    }

    int getDefaultBufferSize() override { return layout.blockSize; }

    // Opens at the rate and block size asked for when the device offers them, else its defaults.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double rate, int blockSize) override
    {
        currentRate = getAvailableSampleRates().contains (rate) ? rate : layout.sampleRate;
        currentBlockSize = getAvailableBufferSizes().contains (blockSize) ? blockSize : layout.blockSize;
        activeInputs = inputChannels;
        activeInputs.setRange (layout.inputNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1), false);
        activeOutputs = outputChannels;
        activeOutputs.setRange (layout.outputNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1), false);
        isOpenFlag = true;
        ++openCount;
        return {};
    }

    void close() override
    {
        stop();
        isOpenFlag = false;
    }

    bool isOpen() override { return isOpenFlag; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback.load() != nullptr)
            return;

        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);

        if (layout.pumpsBlocks)
        {
            keepPumping.store (true);
            pump = std::thread ([this]
                                {
                                    while (keepPumping.load())
                                    {
                                        renderBlock (layout.blockSize);
                                        std::this_thread::yield();
                                    } });
        }
    }

    void stop() override
    {
        keepPumping.store (false);

        if (pump.joinable())
            pump.join();

        if (auto* previous = callback.exchange (nullptr))
        {
            blocksAtStop.store (blocksRendered.load());
            previous->audioDeviceStopped();
        }
    }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentBlockSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return layout.outputLatencySamples; }
    int getInputLatencyInSamples() override { return layout.inputLatencySamples; }

    // One block through the callback: the active inputs' samples from `inputs`, written to the
    // active outputs' rows of `outputs` (filled with a marker first, so an untouched output shows).
    void renderBlock (int numSamples)
    {
        jassert (numSamples <= capacity);
        auto* target = callback.load();

        if (target == nullptr)
            return;

        const float* inputPointers[maxChannels] {};
        float* outputPointers[maxChannels] {};
        int numInputs = 0, numOutputs = 0;

        for (int channel = 0; channel < layout.inputNames.size() && numInputs < maxChannels; ++channel)
            if (activeInputs[channel])
                inputPointers[numInputs++] = inputs.getReadPointer (channel);

        for (int channel = 0; channel < layout.outputNames.size() && numOutputs < maxChannels; ++channel)
        {
            if (activeOutputs[channel])
            {
                juce::FloatVectorOperations::fill (outputs.getWritePointer (channel), untouchedMarker, numSamples);
                outputPointers[numOutputs++] = outputs.getWritePointer (channel);
            }
        }

        target->audioDeviceIOCallbackWithContext (inputPointers, numInputs, outputPointers, numOutputs, numSamples, {});
        blocksRendered.fetch_add (1);
    }

    static constexpr float untouchedMarker = 1234.5f;
    static constexpr int maxChannels = 16;

    // Rows indexed by physical channel; the test fills inputs and reads outputs.
    juce::AudioBuffer<float> inputs, outputs;
    std::atomic<int> blocksRendered { 0 };
    std::atomic<int> blocksAtStop { -1 };
    int openCount = 0;
    std::function<void()> onDestroyed;

private:
    friend class FakeAudioIODeviceType;
    // The type's own note that its device is gone; onDestroyed stays free for the tests.
    std::function<void()> onGone;

    FakeDeviceLayout layout;
    double currentRate = layout.sampleRate;
    int currentBlockSize = layout.blockSize;
    juce::BigInteger activeInputs, activeOutputs;
    bool isOpenFlag = false;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> keepPumping { false };
    std::thread pump;
};

// A device type listing the devices given, all sharing one channel layout per device. What it
// offers can change, as an interface is plugged in or a server started: the list it reports
// follows at its next scan. It knows the device of its own that the engine holds, so the tests
// reach the device without reaching into the engine.
class FakeAudioIODeviceType final : public juce::AudioIODeviceType
{
public:
    using Devices = std::vector<std::pair<juce::String, FakeDeviceLayout>>;

    explicit FakeAudioIODeviceType (Devices devicesToOffer,
                                    const juce::String& name = FakeAudioIODevice::typeName)
        : juce::AudioIODeviceType (name)
        , offered (std::move (devicesToOffer))
        , devices (offered)
    {
    }

    void scanForDevices() override { devices = offered; }

    // Takes effect at the next scan.
    void offer (Devices devicesToOffer) { offered = std::move (devicesToOffer); }

    juce::StringArray getDeviceNames (bool) const override
    {
        juce::StringArray names;

        for (auto& device : devices)
            names.add (device.first);

        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return devices.empty() ? -1 : 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override
    {
        const auto wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

        for (auto& device : devices)
        {
            if (device.first == wanted)
            {
                auto* created = new FakeAudioIODevice (wanted, device.second, getTypeName());
                created->onDestroyed = onDeviceDestroyed;
                created->onGone = [this, created]
                {
                    if (current == created)
                        current = nullptr;
                };
                current = created;
                return created;
            }
        }

        return nullptr;
    }

    // The device of this type created last and not destroyed since: the device manager holds
    // one device at a time, so this is the one it plays, if it plays one of this type.
    FakeAudioIODevice* getCurrentDevice() const noexcept { return current; }

    std::function<void()> onDeviceDestroyed;

private:
    Devices offered, devices;
    FakeAudioIODevice* current = nullptr;
};

// One fake device type for an engine or a main component to offer in place of the platform's.
// `type`, if given, receives the type, which its new owner keeps alive.
inline StandaloneAudioEngine::DeviceTypes fakeDeviceTypes (FakeAudioIODeviceType::Devices devices,
                                                           FakeAudioIODeviceType** type = nullptr)
{
    auto made = std::make_unique<FakeAudioIODeviceType> (std::move (devices));

    if (type != nullptr)
        *type = made.get();

    StandaloneAudioEngine::DeviceTypes types;
    types.push_back (std::move (made));
    return types;
}
