#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ProcessorDriver.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Plays the processor on the audio interface: opens a device, and as that device's one audio
// callback feeds the chosen input to the processor and the processed pair to outputs 0 and 1.
// The processor is called directly, not through a processor player, so nothing sits between the
// device's block and processBlock. On the way out it mutes, fades in and measures the outputs.
//
// Audio starts flowing at the end of construction. Destruction stops the device before the
// processor goes away. Which device and input to keep playing, and what of them to remember, is
// the DeviceKeeper's to decide.
class StandaloneAudioEngine final : public juce::AudioIODeviceCallback
    , public juce::MidiInputCallback
{
public:
    using DeviceTypes = std::vector<std::unique_ptr<juce::AudioIODeviceType>>;

    // Opens `savedSetup` (see openDevice), or the default device when there is none. The device
    // types offered are the platform's, or `deviceTypes` when any are given: the tests bring a
    // type of their own.
    explicit StandaloneAudioEngine (const juce::XmlElement* savedSetup = nullptr, DeviceTypes deviceTypes = {});
    ~StandaloneAudioEngine() override;

    //==============================================================================
    // Closes the current device and opens another: the device setup saved as a device manager's
    // "DEVICESETUP" element (type, devices, rate, block size, active channels) when its device is
    // listed now, else the preferred type's default device, else the first type's that has one.
    // Returns whether the saved setup is what plays. Rescans every type's devices on the way, so
    // it finds a JACK server started or an interface plugged in since. Message thread.
    bool openDevice (const juce::XmlElement* savedSetup);

    // Whether a device is open and delivering blocks. A JACK server that went away leaves its
    // device object behind, closed.
    bool hasRunningDevice();

    // Whether the devices `setup` names are listed now; rescans their type first.
    bool isAvailable (const juce::XmlElement& setup);

    // Whether the running device is the one `setup` names (type and device names).
    bool isRunning (const juce::XmlElement& setup);

    // The running setup, in the device manager's own "DEVICESETUP" form with every field
    // explicit, so that openDevice restores exactly it; null without a running device.
    std::unique_ptr<juce::XmlElement> createSetupXml();

    // What the running device adds on its way in and out, in milliseconds; -1 without a device.
    double getDeviceLatencyMs();

    // Hands the figure above to the processor, whose latency line shows it. Message thread.
    void updateDeviceLatency();

    // The running device, as the window names it.
    struct RunningDevice
    {
        juce::String typeName, name;
        // Where the inputs come from, as the device setup names it: the device's own name unless
        // its type opens inputs and outputs apart.
        juce::String inputDeviceName;
        double sampleRate = 0.0;
        int blockSize = 0;
    };

    // Empty without a running device.
    std::optional<RunningDevice> getRunningDevice();

    // The device type the Audio Setup dialog offers now: the running device's, or without one
    // the type the engine chose to show (see openDevice).
    juce::String getDeviceTypeName() const;

    // Why no device plays, as far as the engine can tell: the type the Audio Setup dialog offers
    // (the player's choice there, or the one the engine chose to show), the devices that type
    // lists, and whether a JACK server answers, as of the last scan (openDevice rescans).
    struct NoDeviceCause
    {
        juce::String typeName;
        juce::StringArray devicesListed;
        bool jackServerAnswers = false;
    };

    NoDeviceCause getNoDeviceCause();

    //==============================================================================
    // The Audio Setup dialog's controls: JUCE's device selector over the engine's devices, offering
    // the two inputs and two outputs the engine works on, and the MIDI inputs. More outputs may be
    // ticked (they play silence): a third ticked is added, rather than taking output 1's place.
    std::unique_ptr<juce::AudioDeviceSelectorComponent> createDeviceSelector();

    // A listener told on the message thread whenever the device, its settings or its channels
    // change, whoever changed them (the selector, the engine itself, a JACK server).
    void addDeviceListener (juce::ChangeListener* listener);
    void removeDeviceListener (juce::ChangeListener* listener);

    //==============================================================================
    // The processor the engine plays, for what the window builds around it: the editor, the
    // preset box, the saved state and the MIDI bindings. What the device decides for it (its
    // rate, block size, input and latency figure) the engine hands it itself.
    OrvaneDeepcutAudioProcessor& getProcessor() noexcept { return processor; }

    //==============================================================================
    // Feeds this input of the current device to the processor, counted among all the device's
    // inputs as it lists them. An input the device has not switched on is switched on first,
    // with the device's other settings kept; one it will not switch on, or one it does not have,
    // gives the processor silence rather than another input's signal. Message thread.
    void selectInput (int physicalChannel);
    int getSelectedInput() const noexcept { return selectedInput; }

    // Every input of the current device, active or not, by name (empty without a device).
    juce::StringArray getInputNames() const;

    // Chooses which of the inputs the device delivers to the callback feeds the processor,
    // counted among the delivered (active) inputs in ascending channel order; an index at or
    // beyond their number gives the processor silence. Negative indices count as 0.
    // Message thread; takes effect at the next block.
    void setInputChannel (int index) noexcept;
    int getInputChannel() const noexcept;

    //==============================================================================
    // Switches on the MIDI inputs named (by identifier) that are plugged in now: their messages
    // reach the processor's MIDI control. The Audio Setup dialog switches them on and off later.
    // Message thread.
    void enableMidiInputs (const juce::StringArray& identifiers);
    // The identifiers of the MIDI inputs switched on now.
    juce::StringArray getEnabledMidiInputs() const;

    // A message from any MIDI input switched on, on the MIDI thread: noted by the processor's MIDI
    // control without allocating, locking or waiting, so no flood can hold up the audio or the
    // window.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    //==============================================================================
    // Silences every output (after a fade of fadeSeconds) while the processor, and so the tuner,
    // keeps running. Any thread.
    void setMuted (bool shouldBeMuted) noexcept;
    bool isMuted() const noexcept;

    // Silences the outputs in the same way whenever the tuner is on, as a foot tuner does: the
    // tuner's switch is read at every block, so a footswitch mutes with it. Any thread.
    void setMutedWhileTuning (bool shouldBeMuted) noexcept;
    bool isMutedWhileTuning() const noexcept;

    // The largest output sample magnitude since the last call, as the device received it (after
    // mute and fade); 0 for silence. Message thread.
    float takeOutputPeak() noexcept;

    // Whether an output sample reached full scale (magnitude 1 or more, where the device clips)
    // since the last reset. Message thread.
    bool hasClipped() const noexcept;
    void resetClip() noexcept;

    // Called at every tick of the display. A device that delivered no block over the last
    // ticksWithoutBlocksBeforeNoSignal calls (a JACK server killed, an interface unplugged, often
    // with no word from the driver) leaves the meters and the tuner showing no signal instead of
    // its last block frozen. Message thread.
    void watchForStoppedBlocks() noexcept;

    // Longer than the longest block a device delivers (8192 samples at 44.1 kHz: 0.19 s) at the
    // display's 30 ticks a second, and well inside the second a player would wait: about 0.5 s.
    static constexpr int ticksWithoutBlocksBeforeNoSignal = 15;

    // How long the outputs take to fade in when a device starts or the mute is lifted, and to
    // fade out when muting: long enough that the first block never clicks, short enough that
    // nobody waits for it.
    static constexpr double fadeSeconds = 0.05;

    //==============================================================================
    // The device type the engine opens by default: a type whose name contains "ASIO" (Windows),
    // else "JACK" when a JACK server answers (on PipeWire desktops too), else none (an empty
    // name: the first type that lists a device).
    static juce::String findPreferredDeviceType (const juce::OwnedArray<juce::AudioIODeviceType>& types);

    //==============================================================================
    // Audio thread. Allocates nothing while the block size stays what it was at device start.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    // Destroyed in reverse: the driver, then the processor, then the device manager (whose device
    // the destructor has closed by then).
    juce::AudioDeviceManager deviceManager;
    OrvaneDeepcutAudioProcessor processor;

    static constexpr int requestedInputChannels = 2;
    static constexpr int requestedOutputChannels = 2;

    // Opens the default device; `savedSetup` (may be null) only names the type to show when
    // there is none.
    void openDefaultDevice (const juce::XmlElement* savedSetup);
    bool openSetup (const juce::XmlElement& setup);
    void rescanDeviceTypes();

    // Audio thread: copies the processed pair to the outputs through the mute and fade gain,
    // silence to the rest, and measures what was written.
    void writeOutputs (const juce::AudioBuffer<float>& processed, float* const* outputs, int numOutputs, int numSamples) noexcept;

    ProcessorDriver driver { processor };
    int selectedInput = 0;
    std::atomic<int> inputChannel { 0 };

    std::atomic<bool> muted { false };
    std::atomic<bool> mutedWhileTuning { false };
    // The tuner's switch as the processor's parameter holds it.
    const std::atomic<float>& tunerOnValue;
    // Audio thread only (and device start, which no block overlaps): the gain on the outputs now,
    // moving by fadeStep a sample towards 1, or 0 while muted.
    float outputGain = 0.0f;
    float fadeStep = 1.0f;

    std::atomic<float> outputPeak { 0.0f };
    std::atomic<bool> clipped { false };

    // Blocks the device delivered, and what watchForStoppedBlocks saw of the count.
    std::atomic<std::uint32_t> blocksDelivered { 0 };
    std::uint32_t blocksAtLastTick = 0;
    int ticksWithoutBlocks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioEngine)
};
