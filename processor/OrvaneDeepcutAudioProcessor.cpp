#include "processor/OrvaneDeepcutAudioProcessor.h"

#include "processor/PresetLibrary.h"

namespace
{
// How often the message thread applies controller moves and checks the latency: a footswitch
// acts within a frame of the display, and a host compensates within a tenth of a second.
constexpr int messageChecksPerSecond = 30;
} // namespace

OrvaneDeepcutAudioProcessor::OrvaneDeepcutAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this)
{
    startTimerHz (messageChecksPerSecond);
}

OrvaneDeepcutAudioProcessor::~OrvaneDeepcutAudioProcessor()
{
    stopTimer();
}

//==============================================================================
const juce::String OrvaneDeepcutAudioProcessor::getName() const
{
    return "Orvane Deepcut";
}

void OrvaneDeepcutAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto settings = parameters.snapshot();
    strip.prepare (sampleRate,
                   maximumExpectedSamplesPerBlock,
                   getTotalNumInputChannels(),
                   getTotalNumOutputChannels(),
                   settings);

    if (strip.latencySamples (settings) != getLatencySamples())
        setLatencySamples (strip.latencySamples (settings));
}

void OrvaneDeepcutAudioProcessor::timerCallback()
{
    if (const auto program = midi.applyPending (parameters); program != MidiControl::noProgram)
    {
        if (onProgramChange != nullptr)
            onProgramChange (program);
        else if (program < PresetLibrary::numFactoryPresets())
            PresetLibrary (juce::File()).load (PresetLibrary::factoryPresetName (program), *this);
    }

    reportLatency();
}

void OrvaneDeepcutAudioProcessor::reportLatency()
{
    const auto latency = strip.latencySamples (parameters.snapshot());

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void OrvaneDeepcutAudioProcessor::releaseResources()
{
}

void OrvaneDeepcutAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    midi.handleBuffer (midiMessages);
    strip.process (buffer, parameters.snapshot());
}

//==============================================================================
double OrvaneDeepcutAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaneDeepcutAudioProcessor::acceptsMidi() const { return true; }
bool OrvaneDeepcutAudioProcessor::producesMidi() const { return false; }

bool OrvaneDeepcutAudioProcessor::hasEditor() const { return true; }

int OrvaneDeepcutAudioProcessor::getNumPrograms() { return 1; }
int OrvaneDeepcutAudioProcessor::getCurrentProgram() { return 0; }
void OrvaneDeepcutAudioProcessor::setCurrentProgram (int) {}
const juce::String OrvaneDeepcutAudioProcessor::getProgramName (int) { return {}; }
void OrvaneDeepcutAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrvaneDeepcutAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    parameters.saveState (destData);
}

void OrvaneDeepcutAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    parameters.restoreState (data, sizeInBytes);

    // A host restoring a session into a prepared plugin (an LV2 plugin is prepared before its
    // state arrives) hears the restored down-tune's latency now, before it plays, rather than
    // at the next check.
    reportLatency();
}

//==============================================================================
bool OrvaneDeepcutAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
