#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ProcessorDriver.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// Plays the processor on the audio interface: opens a device, and as that device's one audio
// callback feeds the chosen input to the processor and the processed pair to outputs 0 and 1.
// The processor is called directly, not through a processor player, so nothing sits between the
// device's block and processBlock.
//
// Audio starts flowing at the end of construction. Destruction stops the device before the
// processor goes away.
class StandaloneAudioEngine final : public juce::AudioIODeviceCallback
{
public:
    StandaloneAudioEngine();
    ~StandaloneAudioEngine() override;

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

    // The device type the engine switches to after the manager has opened its default: a type
    // whose name contains "ASIO" (Windows), else "JACK" when a JACK server answers (on PipeWire
    // desktops too), else none (an empty name: the default stays).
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

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    OrvaneDeepcutAudioProcessor processor;

private:
    static constexpr int requestedInputChannels = 2;
    static constexpr int requestedOutputChannels = 2;

    ProcessorDriver driver { processor };
    int selectedInput = 0;
    std::atomic<int> inputChannel { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioEngine)
};
