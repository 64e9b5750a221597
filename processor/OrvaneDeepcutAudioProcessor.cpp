#include "processor/OrvaneDeepcutAudioProcessor.h"

namespace
{
// How often the message thread checks whether the host must hear of a new latency: quick enough
// that a host compensates within a tenth of a second of a switch.
constexpr int latencyChecksPerSecond = 10;
} // namespace

OrvaneDeepcutAudioProcessor::OrvaneDeepcutAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this)
{
    startTimerHz (latencyChecksPerSecond);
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
    const auto latency = strip.latencySamples (parameters.snapshot());

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void OrvaneDeepcutAudioProcessor::releaseResources()
{
}

void OrvaneDeepcutAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    strip.process (buffer, parameters.snapshot());
}

//==============================================================================
double OrvaneDeepcutAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaneDeepcutAudioProcessor::acceptsMidi() const { return false; }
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
}

//==============================================================================
bool OrvaneDeepcutAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
