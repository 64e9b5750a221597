#include "standalone/StandaloneAudioEngine.h"

#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "standalone/DeviceSetupXml.h"

#include <cmath>

#if JUCE_LINUX
    #include <dlfcn.h>
#endif

namespace
{
namespace xml = DeviceSetupXml;

struct DeviceNames
{
    juce::String type, input, output;
};

DeviceNames namesIn (const juce::XmlElement& setup)
{
    const auto both = setup.getStringAttribute (xml::bothDevices);

    if (both.isNotEmpty())
        return { setup.getStringAttribute (xml::type), both, both };

    return { setup.getStringAttribute (xml::type),
             setup.getStringAttribute (xml::inputDevice),
             setup.getStringAttribute (xml::outputDevice) };
}

// Device names compare as the device manager compares them.
bool sameDeviceName (const juce::String& a, const juce::String& b)
{
    return a.trim().equalsIgnoreCase (b.trim());
}

bool listContains (const juce::StringArray& names, const juce::String& name)
{
    for (auto& candidate : names)
        if (sameDeviceName (candidate, name))
            return true;

    return false;
}

// libjack reports every failed attempt to reach a server on stderr, five lines at a time, and
// the engine looks for one every two seconds while no device plays. JUCE loads the library at
// run time and quietens it only once a connection succeeded; this quietens it from the start.
void quietenJackLibrary()
{
#if JUCE_LINUX
    using MessageFunction = void (*) (const char*);
    using SetMessageFunction = void (*) (MessageFunction);

    auto* library = ::dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        return;

    for (auto* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<SetMessageFunction> (::dlsym (library, setter)))
            set ([] (const char*) {});

            // The library stays loaded: JUCE uses it, and the functions set live in it.
#endif
}

// Raises `peak` to `value` if it is larger, without a lock: the message thread resets it at
// any moment.
void raiseTo (std::atomic<float>& peak, float value) noexcept
{
    auto current = peak.load (std::memory_order_relaxed);

    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

StandaloneAudioEngine::StandaloneAudioEngine (const juce::XmlElement* savedSetup, DeviceTypes deviceTypes)
    : tunerOnValue (*processor.parameters.valueTreeState().getRawParameterValue (ParameterIds::tunerOn))
{
    quietenJackLibrary();

    // The manager creates the platform's types only when it has none of its own.
    for (auto& type : deviceTypes)
        deviceManager.addAudioDeviceType (std::move (type));

    deviceManager.addAudioCallback (this);
    // Every MIDI input switched on, whichever it is.
    deviceManager.addMidiInputDeviceCallback ({}, this);

    // The first use of the type list scans every type: no rescan needed here.
    deviceManager.getAvailableDeviceTypes();

    if (savedSetup == nullptr || ! openSetup (*savedSetup))
        openDefaultDevice (savedSetup);
}

StandaloneAudioEngine::~StandaloneAudioEngine()
{
    // No block or message may reach the processor once its destruction can begin: the members
    // are destroyed after this body, the processor before the device manager.
    deviceManager.removeMidiInputDeviceCallback ({}, this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

//==============================================================================
bool StandaloneAudioEngine::openDevice (const juce::XmlElement* savedSetup)
{
    deviceManager.closeAudioDevice();
    rescanDeviceTypes();

    if (savedSetup != nullptr && openSetup (*savedSetup))
        return true;

    openDefaultDevice (savedSetup);
    return false;
}

bool StandaloneAudioEngine::openSetup (const juce::XmlElement& setup)
{
    const auto names = namesIn (setup);
    auto* type = [&]() -> juce::AudioIODeviceType*
    {
        for (auto* candidate : deviceManager.getAvailableDeviceTypes())
            if (candidate->getTypeName() == names.type)
                return candidate;

        return nullptr;
    }();

    // Only a setup whose devices are all listed is tried: the device manager would otherwise
    // open something else of that type in their place, or stay on a type that has no device.
    if (! setup.hasTagName (xml::tag) || type == nullptr || (names.input.isEmpty() && names.output.isEmpty()))
        return false;

    if ((names.input.isNotEmpty() && ! listContains (type->getDeviceNames (true), names.input))
        || (names.output.isNotEmpty() && ! listContains (type->getDeviceNames (false), names.output)))
        return false;

    deviceManager.initialise (requestedInputChannels, requestedOutputChannels, &setup, false);
    return isRunning (setup);
}

void StandaloneAudioEngine::openDefaultDevice (const juce::XmlElement* savedSetup)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    juce::StringArray candidates;
    candidates.add (findPreferredDeviceType (types));

    for (auto* type : types)
        candidates.add (type->getTypeName());

    candidates.removeEmptyStrings();
    candidates.removeDuplicates (false);

    for (auto& typeName : candidates)
    {
        for (auto* type : types)
        {
            if (type->getTypeName() != typeName)
                continue;

            auto defaultName = [type] (bool forInput)
            {
                const auto names = type->getDeviceNames (forInput);
                return names.isEmpty() ? juce::String() : names[juce::jlimit (0, names.size() - 1, type->getDefaultDeviceIndex (forInput))];
            };

            juce::XmlElement setup (xml::tag);
            setup.setAttribute (xml::type, typeName);
            setup.setAttribute (xml::inputDevice, defaultName (true));
            setup.setAttribute (xml::outputDevice, defaultName (false));

            if (openSetup (setup))
                return;
        }
    }

    // Nothing opened: no device is the honest state. The manager still learns how many channels
    // to open, for a device chosen later in the Audio Setup dialog, and shows the type most
    // likely to come back there: the saved one, else the preferred one.
    deviceManager.initialise (requestedInputChannels, requestedOutputChannels, nullptr, false);

    if (hasRunningDevice())
        return;

    deviceManager.closeAudioDevice();

    const auto typeToShow = savedSetup != nullptr ? namesIn (*savedSetup).type : candidates[0];

    if (typeToShow.isNotEmpty() && deviceManager.getCurrentAudioDeviceType() != typeToShow)
        deviceManager.setCurrentAudioDeviceType (typeToShow, false);
}

void StandaloneAudioEngine::rescanDeviceTypes()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->scanForDevices();
}

void StandaloneAudioEngine::enableMidiInputs (const juce::StringArray& identifiers)
{
    // With none to switch on, the MIDI system is not even woken.
    if (identifiers.isEmpty())
        return;

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        if (identifiers.contains (input.identifier))
            deviceManager.setMidiInputDeviceEnabled (input.identifier, true);
}

juce::StringArray StandaloneAudioEngine::getEnabledMidiInputs() const
{
    juce::StringArray enabled;

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        if (deviceManager.isMidiInputDeviceEnabled (input.identifier))
            enabled.add (input.identifier);

    return enabled;
}

void StandaloneAudioEngine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    processor.midiControl().handleMessage (message);
}

bool StandaloneAudioEngine::hasRunningDevice()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

bool StandaloneAudioEngine::isAvailable (const juce::XmlElement& setup)
{
    const auto names = namesIn (setup);

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != names.type)
            continue;

        type->scanForDevices();

        return (names.input.isNotEmpty() || names.output.isNotEmpty())
               && (names.input.isEmpty() || listContains (type->getDeviceNames (true), names.input))
               && (names.output.isEmpty() || listContains (type->getDeviceNames (false), names.output));
    }

    return false;
}

bool StandaloneAudioEngine::isRunning (const juce::XmlElement& setup)
{
    if (! hasRunningDevice())
        return false;

    const auto names = namesIn (setup);
    const auto current = deviceManager.getAudioDeviceSetup();

    return deviceManager.getCurrentAudioDeviceType() == names.type
           && (names.input.isEmpty() || sameDeviceName (current.inputDeviceName, names.input))
           && (names.output.isEmpty() || sameDeviceName (current.outputDeviceName, names.output));
}

std::unique_ptr<juce::XmlElement> StandaloneAudioEngine::createSetupXml()
{
    if (! hasRunningDevice())
        return {};

    auto* device = deviceManager.getCurrentAudioDevice();
    const auto current = deviceManager.getAudioDeviceSetup();

    auto setup = std::make_unique<juce::XmlElement> (xml::tag);
    setup->setAttribute (xml::type, deviceManager.getCurrentAudioDeviceType());
    setup->setAttribute (xml::outputDevice, current.outputDeviceName);
    setup->setAttribute (xml::inputDevice, current.inputDeviceName);
    setup->setAttribute (xml::rate, device->getCurrentSampleRate());
    setup->setAttribute (xml::bufferSize, device->getCurrentBufferSizeSamples());
    setup->setAttribute (xml::inputChannels, device->getActiveInputChannels().toString (2));
    setup->setAttribute (xml::outputChannels, device->getActiveOutputChannels().toString (2));
    return setup;
}

double StandaloneAudioEngine::getDeviceLatencyMs()
{
    if (! hasRunningDevice())
        return -1.0;

    auto* device = deviceManager.getCurrentAudioDevice();
    const auto rate = device->getCurrentSampleRate();

    if (rate <= 0.0)
        return -1.0;

    const auto samples = juce::jmax (0, device->getInputLatencyInSamples()) + juce::jmax (0, device->getOutputLatencyInSamples());
    return samples * 1000.0 / rate;
}

void StandaloneAudioEngine::updateDeviceLatency()
{
    processor.setDeviceLatencyMs (getDeviceLatencyMs());
}

std::optional<StandaloneAudioEngine::RunningDevice> StandaloneAudioEngine::getRunningDevice()
{
    if (! hasRunningDevice())
        return {};

    auto* device = deviceManager.getCurrentAudioDevice();
    return RunningDevice { device->getTypeName(),
                           device->getName(),
                           deviceManager.getAudioDeviceSetup().inputDeviceName,
                           device->getCurrentSampleRate(),
                           device->getCurrentBufferSizeSamples() };
}

juce::String StandaloneAudioEngine::getDeviceTypeName() const
{
    return deviceManager.getCurrentAudioDeviceType();
}

StandaloneAudioEngine::NoDeviceCause StandaloneAudioEngine::getNoDeviceCause()
{
    NoDeviceCause cause;
    cause.typeName = deviceManager.getCurrentAudioDeviceType();

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        auto listed = type->getDeviceNames (true);
        listed.addArray (type->getDeviceNames (false));
        listed.removeDuplicates (false);

        if (type->getTypeName() == cause.typeName)
            cause.devicesListed = listed;

        // The JACK type lists its server's ports only while the server answers.
        if (type->getTypeName() == "JACK")
            cause.jackServerAnswers = ! listed.isEmpty();
    }

    return cause;
}

//==============================================================================
std::unique_ptr<juce::AudioDeviceSelectorComponent> StandaloneAudioEngine::createDeviceSelector()
{
    // The MIDI inputs are listed, as the engine listens to every one switched on; it sends none.
    constexpr auto showMidiInputs = true, showMidiOutput = false, showStereoPairs = false, hideAdvancedOptions = false;
    // At its maximum the selector makes room for a newly ticked channel by unticking the first,
    // which would silence the main output mid-set; above any interface's count it never does.
    constexpr int mostOutputsOffered = 256;

    return std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager,
                                                                 requestedInputChannels,
                                                                 requestedInputChannels,
                                                                 requestedOutputChannels,
                                                                 mostOutputsOffered,
                                                                 showMidiInputs,
                                                                 showMidiOutput,
                                                                 showStereoPairs,
                                                                 hideAdvancedOptions);
}

void StandaloneAudioEngine::addDeviceListener (juce::ChangeListener* listener)
{
    deviceManager.addChangeListener (listener);
}

void StandaloneAudioEngine::removeDeviceListener (juce::ChangeListener* listener)
{
    deviceManager.removeChangeListener (listener);
}

//==============================================================================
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

//==============================================================================
void StandaloneAudioEngine::setMuted (bool shouldBeMuted) noexcept
{
    muted.store (shouldBeMuted, std::memory_order_relaxed);
}

bool StandaloneAudioEngine::isMuted() const noexcept
{
    return muted.load (std::memory_order_relaxed);
}

void StandaloneAudioEngine::watchForStoppedBlocks() noexcept
{
    const auto blocks = blocksDelivered.load (std::memory_order_relaxed);
    ticksWithoutBlocks = blocks == blocksAtLastTick ? ticksWithoutBlocks + 1 : 0;
    blocksAtLastTick = blocks;

    // No block runs now, so nothing writes the read-outs back over this.
    if (ticksWithoutBlocks >= ticksWithoutBlocksBeforeNoSignal)
        processor.showNoSignal();
}

void StandaloneAudioEngine::setMutedWhileTuning (bool shouldBeMuted) noexcept
{
    mutedWhileTuning.store (shouldBeMuted, std::memory_order_relaxed);
}

bool StandaloneAudioEngine::isMutedWhileTuning() const noexcept
{
    return mutedWhileTuning.load (std::memory_order_relaxed);
}

float StandaloneAudioEngine::takeOutputPeak() noexcept
{
    return outputPeak.exchange (0.0f, std::memory_order_relaxed);
}

bool StandaloneAudioEngine::hasClipped() const noexcept
{
    return clipped.load (std::memory_order_relaxed);
}

void StandaloneAudioEngine::resetClip() noexcept
{
    clipped.store (false, std::memory_order_relaxed);
}

//==============================================================================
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

    if (outputChannelData != nullptr && numSamples > 0)
        writeOutputs (processed, outputChannelData, numOutputChannels, numSamples);

    blocksDelivered.fetch_add (1, std::memory_order_relaxed);
}

void StandaloneAudioEngine::writeOutputs (const juce::AudioBuffer<float>& processed,
                                          float* const* outputs,
                                          int numOutputs,
                                          int numSamples) noexcept
{
    const auto tuning = switchIsOn (tunerOnValue.load (std::memory_order_relaxed));
    const auto silent = muted.load (std::memory_order_relaxed) || (tuning && mutedWhileTuning.load (std::memory_order_relaxed));
    const auto target = silent ? 0.0f : 1.0f;
    const auto startGain = outputGain;
    const auto step = target > startGain ? fadeStep : -fadeStep;

    // The gain after `samples` samples of the fade; the same for every output.
    auto gainAfter = [&] (int samples)
    {
        const auto gain = startGain + step * (float) samples;
        return step > 0.0f ? juce::jmin (target, gain) : juce::jmax (target, gain);
    };

    auto peak = 0.0f;

    for (int output = 0; output < numOutputs; ++output)
    {
        auto* destination = outputs[output];

        if (destination == nullptr)
            continue;

        if (output >= processed.getNumChannels() || (startGain == 0.0f && target == 0.0f))
        {
            juce::FloatVectorOperations::clear (destination, numSamples);
            continue;
        }

        const auto* source = processed.getReadPointer (output);

        if (startGain == target)
        {
            // At full level the samples pass untouched, bit for bit.
            juce::FloatVectorOperations::copy (destination, source, numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                destination[i] = source[i] * gainAfter (i + 1);
        }

        const auto range = juce::FloatVectorOperations::findMinAndMax (destination, numSamples);
        peak = juce::jmax (peak, -range.getStart(), range.getEnd());
    }

    outputGain = gainAfter (numSamples);

    // NaN never reaches here (the strip cleans its input), so a plain comparison finds clipping.
    raiseTo (outputPeak, peak);

    if (peak >= 1.0f)
        clipped.store (true, std::memory_order_relaxed);
}

void StandaloneAudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto rate = device->getCurrentSampleRate();
    driver.prepare (rate, device->getCurrentBufferSizeSamples());

    // Every start fades in from silence: the first blocks of a device, and of the processor just
    // prepared, must not reach the speakers as a click.
    outputGain = 0.0f;
    fadeStep = rate > 0.0 ? (float) (1.0 / (fadeSeconds * rate)) : 1.0f;
}

void StandaloneAudioEngine::audioDeviceStopped()
{
    // The processor stays prepared: the next device start prepares it again, and releasing its
    // buffers here would only make that start allocate twice.
}
