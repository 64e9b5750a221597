#include "standalone/StandaloneAudioEngine.h"

StandaloneAudioEngine::StandaloneAudioEngine()
{
    // A device that does not open leaves the engine silent until one is chosen in the Audio
    // Setup dialog, whose selector reports its own errors; so the error text is not kept.
    deviceManager.initialise (requestedInputChannels, requestedOutputChannels, nullptr, true);

    const auto preferred = findPreferredDeviceType (deviceManager.getAvailableDeviceTypes());

    if (preferred.isNotEmpty() && preferred != deviceManager.getCurrentAudioDeviceType())
        deviceManager.setCurrentAudioDeviceType (preferred, true);

    deviceManager.addAudioCallback (this);
}

StandaloneAudioEngine::~StandaloneAudioEngine()
{
    // No block may reach the processor once its destruction can begin: the members are destroyed
    // after this body, the processor before the device manager.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void StandaloneAudioEngine::setInputChannel (int index) noexcept
{
    inputChannel.store (juce::jmax (0, index), std::memory_order_relaxed);
}

int StandaloneAudioEngine::getInputChannel() const noexcept
{
    return inputChannel.load (std::memory_order_relaxed);
}

void StandaloneAudioEngine::selectInput (int physicalChannel)
{
    selectedInput = juce::jmax (0, physicalChannel);
    auto* device = deviceManager.getCurrentAudioDevice();

    // Without a device that lists this input there is nothing to activate: the index is passed
    // on as it is, and the engine plays whatever it is given at that position.
    if (device == nullptr || selectedInput >= device->getInputChannelNames().size())
    {
        setInputChannel (selectedInput);
        return;
    }

    if (! device->getActiveInputChannels()[selectedInput])
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.inputChannels = device->getActiveInputChannels();
        setup.inputChannels.setBit (selectedInput);
        setup.useDefaultInputChannels = false;
        deviceManager.setAudioDeviceSetup (setup, true);
        device = deviceManager.getCurrentAudioDevice();
    }

    const auto active = device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();

    // The callback counts among the delivered (active) inputs. An input the device would not
    // activate gets a position past them: silence.
    auto deliveredBelow = 0;

    for (auto bit = active.findNextSetBit (0); bit >= 0 && bit < selectedInput; bit = active.findNextSetBit (bit + 1))
        ++deliveredBelow;

    setInputChannel (active[selectedInput] ? deliveredBelow : active.countNumberOfSetBits());
}

juce::StringArray StandaloneAudioEngine::getInputNames() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getInputChannelNames();

    return {};
}

juce::String StandaloneAudioEngine::findPreferredDeviceType (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // ASIO drivers give the lowest latency on Windows, where they exist at all.
    for (auto* type : types)
        if (type->getTypeName().contains ("ASIO"))
            return type->getTypeName();

    // On Linux a running JACK server (PipeWire serves one too) owns the interface: opening ALSA
    // directly would fail or fight it. The type lists devices only while a server answers; its
    // scan never starts a server.
    for (auto* type : types)
    {
        if (type->getTypeName() == "JACK")
        {
            type->scanForDevices();

            if (! type->getDeviceNames (false).isEmpty() || ! type->getDeviceNames (true).isEmpty())
                return type->getTypeName();
        }
    }

    return {};
}

//==============================================================================
void StandaloneAudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                              int numInputChannels,
                                                              float* const* outputChannelData,
                                                              int numOutputChannels,
                                                              int numSamples,
                                                              const juce::AudioIODeviceCallbackContext&)
{
    numSamples = juce::jmax (0, numSamples);

    const auto channel = inputChannel.load (std::memory_order_relaxed);
    const auto* input = channel < numInputChannels && inputChannelData != nullptr ? inputChannelData[channel] : nullptr;
    const auto& processed = driver.process (input, numSamples);

    if (outputChannelData == nullptr)
        return;

    for (int output = 0; output < numOutputChannels; ++output)
    {
        auto* destination = outputChannelData[output];

        if (destination == nullptr || numSamples == 0)
            continue;

        if (output < processed.getNumChannels())
            juce::FloatVectorOperations::copy (destination, processed.getReadPointer (output), numSamples);
        else
            juce::FloatVectorOperations::clear (destination, numSamples);
    }
}

void StandaloneAudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    driver.prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void StandaloneAudioEngine::audioDeviceStopped()
{
    // The processor stays prepared: the next device start prepares it again, and releasing its
    // buffers here would only make that start allocate twice.
}
