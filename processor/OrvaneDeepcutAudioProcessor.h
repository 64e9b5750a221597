#pragma once

#include "processor/ChannelStrip.h"
#include "processor/DelayedBypass.h"
#include "processor/MidiControl.h"
#include "processor/ParameterLayer.h"
#include "processor/TunerReference.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The channel strip as a framework audio processor: one mono input, one stereo output. A thin
// adapter: the parameters and the saved state live in the parameter layer, the sound in the
// channel strip, and each block hands the strip a snapshot of the parameters.
class OrvaneDeepcutAudioProcessor final : public juce::AudioProcessor
    , private juce::Timer
{
public:
    OrvaneDeepcutAudioProcessor();
    ~OrvaneDeepcutAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Called on the audio thread; never allocates, locks or waits.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // The host's Bypass (a VST3 host's bypass parameter, an LV2 host's "enabled" port): the dry
    // bass on both outputs, delayed by the latency the plugin reports, faded in and out. Called
    // on the audio thread instead of processBlock while the host bypasses the plugin; never
    // allocates, locks or waits.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    //==============================================================================
    // Defined beside the editor, which the processor's own files never include.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    // A host's session: every parameter and the MIDI bindings. The desktop app and the presets
    // keep the parameters alone (parameters.saveState), the app its bindings with its settings.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Meters, tuner and latency, for the editor and the tools. Read-only, but for the device's
    // latency, which only the program playing the processor on a device knows.
    const ChannelStripReadOuts& readOuts() const noexcept { return strip.readOuts(); }
    void setDeviceLatencyMs (double milliseconds) noexcept { strip.setDeviceLatencyMs (milliseconds); }
    // The meters at the floor and the tuner without a note, for a device that stopped delivering
    // blocks. Not while blocks are processed.
    void showNoSignal() noexcept { strip.showNoSignal(); }

    // Controllers bound to parameters; messages reach it from processBlock's MIDI or, in the
    // desktop app, straight from the MIDI inputs.
    MidiControl& midiControl() noexcept { return midi; }

    // The tuner's reference pitch (A4, in Hz) as the editor last set it, limited as
    // TunerReference says, kept by a host's session with the plugin (the app keeps its own with
    // its settings) and given to every editor that opens. The default is written to no state, so
    // states from before the reference pitch stay byte for byte as they were. Message thread.
    float getTunerReference() const noexcept { return tunerReferenceHz; }
    void setTunerReference (float a4Hz) noexcept { tunerReferenceHz = TunerReference::limited (a4Hz); }

    // Called on the message thread when a program change asks for preset n. Without one, the
    // n-th factory preset (the n-th program) is loaded.
    std::function<void (int)> onProgramChange;

    ParameterLayer parameters;

private:
    // Tells the host when the delay changes with the down-tune switches, and moves the
    // parameters to the controllers' latest values. A host expects both on the message thread,
    // while switches and controllers may move on the audio thread, so the message thread looks
    // about thirty times a second.
    void timerCallback() override;
    // Tells the host the latency of the down-tune settings now in force, if it changed. Message
    // thread.
    void reportLatency();

    // Both processBlock and processBlockBypassed: the strip always plays, so that leaving Bypass
    // fades into a chain whose history is current.
    void play (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed) noexcept;

    ChannelStrip strip;
    DelayedBypass bypass;
    MidiControl midi;
    int currentProgram = 0;
    float tunerReferenceHz = TunerReference::defaultHz;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDeepcutAudioProcessor)
};
