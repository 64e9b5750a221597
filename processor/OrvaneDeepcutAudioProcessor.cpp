#include "processor/OrvaneDeepcutAudioProcessor.h"

#include "files/StrictNumbers.h"
#include "processor/PresetLibrary.h"
#include "resources/Product.h"

namespace
{
// How often the message thread applies controller moves and checks the latency: a footswitch
// acts within a frame of the display, and a host compensates within a tenth of a second.
constexpr int messageChecksPerSecond = 30;

// The root attribute that carries the MIDI bindings in a host's session.
constexpr const char* midiBindingsAttribute = "midiBindings";
constexpr const char* tunerReferenceAttribute = "tunerReference";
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
    return Product::name;
}

void OrvaneDeepcutAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto settings = parameters.snapshot();
    strip.prepare (sampleRate, maximumExpectedSamplesPerBlock, settings);
    bypass.prepare (sampleRate, maximumExpectedSamplesPerBlock, strip.longestLatencySamples());

    if (strip.latencySamples (settings) != getLatencySamples())
        setLatencySamples (strip.latencySamples (settings));
}

void OrvaneDeepcutAudioProcessor::timerCallback()
{
    if (const auto program = midi.applyPending (parameters); program != MidiControl::noProgram)
    {
        if (onProgramChange != nullptr)
            onProgramChange (program);
        else if (program < getNumPrograms())
            setCurrentProgram (program);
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
    play (buffer, midiMessages, false);
}

void OrvaneDeepcutAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    play (buffer, midiMessages, true);
}

void OrvaneDeepcutAudioProcessor::play (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed) noexcept
{
    midi.handleBuffer (midiMessages);
    const auto settings = parameters.snapshot();
    // What the plugin reports for these settings (the message thread tells the host within a
    // thirtieth of a second): the delay the bypassed bass keeps.
    const auto latency = strip.latencySamples (settings);

    if (buffer.getNumChannels() == 0)
        return;

    // A block longer than the host promised (or any block before the first preparation) has no
    // room in the delay line: the strip plays it alone, as it plays such a block.
    if (buffer.getNumSamples() > bypass.maximumBlockSize())
    {
        strip.process (buffer, settings);
        return;
    }

    bypass.remember (buffer.getReadPointer (0), buffer.getNumSamples());
    strip.process (buffer, settings);
    bypass.play (buffer, bypassed, latency);
}

//==============================================================================
double OrvaneDeepcutAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaneDeepcutAudioProcessor::acceptsMidi() const { return true; }
bool OrvaneDeepcutAudioProcessor::producesMidi() const { return false; }

bool OrvaneDeepcutAudioProcessor::hasEditor() const { return true; }

// The host's programs are the factory presets; a player's own presets live in the app's folder,
// and a host keeps its own.
int OrvaneDeepcutAudioProcessor::getNumPrograms() { return PresetLibrary::numFactoryPresets(); }
int OrvaneDeepcutAudioProcessor::getCurrentProgram() { return currentProgram; }

void OrvaneDeepcutAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    const auto blob = PresetLibrary::factoryPresetState (index);
    parameters.restoreState (blob.getData(), (int) blob.getSize(), ParameterLayer::Restore::soundOnly);
    currentProgram = index;
    reportLatency();
}

const juce::String OrvaneDeepcutAudioProcessor::getProgramName (int index) { return PresetLibrary::factoryPresetName (index); }
// Factory presets keep their names.
void OrvaneDeepcutAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrvaneDeepcutAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::StringPairArray extra;

    if (const auto bindings = midi.saveBindings(); bindings.isNotEmpty())
        extra.set (midiBindingsAttribute, bindings);

    if (tunerReferenceHz != TunerReference::defaultHz)
        extra.set (tunerReferenceAttribute, juce::String (tunerReferenceHz));

    parameters.saveState (destData, extra);
}

void OrvaneDeepcutAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A session's bindings come with it; a state without any (a preset, an older session)
    // leaves none bound. An unusable state changes nothing at all.
    if (parameters.restoreState (data, sizeInBytes))
    {
        midi.restoreBindings (ParameterLayer::rootAttribute (data, sizeInBytes, midiBindingsAttribute));

        double reference = (double) TunerReference::defaultHz;
        const auto text = ParameterLayer::rootAttribute (data, sizeInBytes, tunerReferenceAttribute);
        setTunerReference (StrictNumbers::parseReal (text, reference) ? (float) reference : TunerReference::defaultHz);
    }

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
