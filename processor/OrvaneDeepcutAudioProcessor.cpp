#include "processor/OrvaneDeepcutAudioProcessor.h"

#include "processor/ParameterIds.h"
#include "processor/TunerCorrelation.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The value tree's type, which is also the root element of the saved XML.
constexpr const char* stateType = "PARAMETERS";

// One equal-tempered semitone down: 2^(-1/12), the exponent taken in single precision and the
// power in double, as the shifter's tuning was measured with.
const float downTuneFactor = (float) std::pow (2.0, (double) (-1.0f / 12.0f));

// Levels below this read as silence on the meters.
constexpr float meterFloorDb = -80.0f;

// The compressor's ballistics are fixed: fast enough to catch a pick attack, slow enough not
// to pump on the low strings.
constexpr float compressorAttackMs = 15.0f;
constexpr float compressorReleaseMs = 100.0f;
// The gain-reduction meter spans 0 to 24 dB.
constexpr float maximumShownGainReductionDb = 24.0f;
// Keeps the peak ratio defined after a compressor that silenced the block.
constexpr float smallestPeak = 1.0e-9f;

struct EqBand
{
    float frequencyHz;
    float q;
};

// Bass-oriented bands: a low shelf under the fundamentals of the open strings, two peaks for
// the body and the growl, a high shelf for string and finger noise.
constexpr EqBand bassBand { 80.0f, 0.707f };
constexpr EqBand lowMidBand { 300.0f, 0.8f };
constexpr EqBand middleBand { 900.0f, 0.8f };
constexpr EqBand trebleBand { 3500.0f, 0.707f };

// The tuner analyses every fourth sample, detects fundamentals from 30 to 200 Hz (a five-string
// bass's low B is 30.87 Hz), and ignores anything quieter than about -66 dBFS RMS.
constexpr float tunerLowestHz = 30.0f;
constexpr float tunerHighestHz = 200.0f;
constexpr int tunerLargestLag = 1022; // every sum keeps at least two products
constexpr float tunerLevelGate = 0.0005f;
constexpr float tunerClarityThreshold = 0.25f;
constexpr double tunerAnalysisIntervalSeconds = 0.1;
// Each new estimate is blended with the running one, to steady the display.
constexpr float tunerSmoothingOld = 0.7f;
constexpr float tunerSmoothingNew = 0.3f;

bool isOn (const std::atomic<float>& switchValue) noexcept
{
    return switchValue.load (std::memory_order_relaxed) > 0.5f;
}

float load (const std::atomic<float>& value) noexcept
{
    return value.load (std::memory_order_relaxed);
}

float gainFromDecibels (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels);
}

float meterDecibels (float peak) noexcept
{
    return juce::Decibels::gainToDecibels (peak, meterFloorDb);
}

float blockPeak (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    return numSamples > 0 ? buffer.getMagnitude (0, numSamples) : 0.0f;
}

float blockPeak (const juce::dsp::AudioBlock<float>& block) noexcept
{
    auto peak = 0.0f;

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        const auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (samples[i]));
    }

    return peak;
}

// Reads a restored parameter value strictly: the whole text must be a number.
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size();
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* id, const char* name, bool defaultOn)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultOn);
}

std::unique_ptr<juce::AudioParameterFloat> makeControl (const char* id,
                                                        const char* name,
                                                        float start,
                                                        float end,
                                                        float interval,
                                                        float skew,
                                                        float defaultValue,
                                                        const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 },
        name,
        juce::NormalisableRange<float> (start, end, interval, skew, false),
        defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label));
}
} // namespace

//==============================================================================
OrvaneDeepcutAudioProcessor::ParameterHandles::ParameterHandles (juce::AudioProcessorValueTreeState& state)
    : downTuneOn (*state.getRawParameterValue (ParameterIds::downTuneOn)), tunerOn (*state.getRawParameterValue (ParameterIds::tunerOn)), gateOn (*state.getRawParameterValue (ParameterIds::gateOn)), compressorOn (*state.getRawParameterValue (ParameterIds::compressorOn)), distortionOn (*state.getRawParameterValue (ParameterIds::distortionOn)), eqOn (*state.getRawParameterValue (ParameterIds::eqOn)), gateThreshold (*state.getRawParameterValue (ParameterIds::gateThreshold)), gateRelease (*state.getRawParameterValue (ParameterIds::gateRelease)), gateGain (*state.getRawParameterValue (ParameterIds::gateGain)), compThreshold (*state.getRawParameterValue (ParameterIds::compThreshold)), compRatio (*state.getRawParameterValue (ParameterIds::compRatio)), compGain (*state.getRawParameterValue (ParameterIds::compGain)), drive (*state.getRawParameterValue (ParameterIds::drive)), mix (*state.getRawParameterValue (ParameterIds::mix)), distGain (*state.getRawParameterValue (ParameterIds::distGain)), bass (*state.getRawParameterValue (ParameterIds::bass)), lowMid (*state.getRawParameterValue (ParameterIds::lowMid)), middle (*state.getRawParameterValue (ParameterIds::middle)), treble (*state.getRawParameterValue (ParameterIds::treble)), output (*state.getRawParameterValue (ParameterIds::output))
{
}

//==============================================================================
OrvaneDeepcutAudioProcessor::OrvaneDeepcutAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, stateType, createParameterLayout())
    , params (parameters)
{
}

OrvaneDeepcutAudioProcessor::~OrvaneDeepcutAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout OrvaneDeepcutAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeSwitch (id::downTuneOn, "DownTune", false),
                makeSwitch (id::tunerOn, "Tuner On", false),
                makeSwitch (id::gateOn, "Gate On", true),
                makeSwitch (id::compressorOn, "Compressor On", true),
                makeSwitch (id::distortionOn, "Distortion On", true),
                makeSwitch (id::eqOn, "EQ On", true));

    // The skew of 0.5 on release and ratio gives the short times and gentle ratios, where a bass
    // player spends most of the knob, more of its travel.
    layout.add (makeControl (id::gateThreshold, "Gate Threshold", -80.0f, -10.0f, 0.1f, 1.0f, -55.0f, "dB"),
                makeControl (id::gateRelease, "Gate Release", 20.0f, 500.0f, 1.0f, 0.5f, 150.0f, "ms"),
                makeControl (id::gateGain, "Gate Gain", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::compThreshold, "Comp Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -30.0f, "dB"),
                makeControl (id::compRatio, "Comp Ratio", 1.0f, 20.0f, 0.1f, 0.5f, 3.0f, ":1"),
                makeControl (id::compGain, "Comp Gain", -12.0f, 18.0f, 0.1f, 1.0f, 2.0f, "dB"),
                makeControl (id::drive, "Drive", 0.0f, 24.0f, 0.1f, 1.0f, 5.0f, "dB"),
                makeControl (id::mix, "Distortion Mix", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, "%"),
                makeControl (id::distGain, "Distortion Gain", -18.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::bass, "Bass", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::lowMid, "Low Mid", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::middle, "Middle", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::treble, "Treble", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"),
                makeControl (id::output, "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"));

    return layout;
}

//==============================================================================
const juce::String OrvaneDeepcutAudioProcessor::getName() const
{
    return "Orvane Deepcut";
}

void OrvaneDeepcutAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    tunerBuffer.fill (0.0f);
    tunerWritePos = 0;
    tunerFillCount = 0;
    tunerSamplesSinceAnalysis = 0;
    tunerFrequencyHz.store (0.0f);

    pitchShifter.configure();
    pitchShifter.setTransposeFactor (downTuneFactor);

    shiftBuffer.setSize (1, juce::jmax (0, maximumExpectedSamplesPerBlock));
    shiftBuffer.clear();

    // The shifter's latency is reported whether or not the down-tune is on, so that switching it
    // never changes what the host compensates for.
    const auto shifterLatency = pitchShifter.inputLatency() + pitchShifter.outputLatency();

    if (shifterLatency != getLatencySamples())
        setLatencySamples (shifterLatency);

    const auto numChannels = getTotalNumOutputChannels();
    const juce::dsp::ProcessSpec spec { sampleRate,
                                        (juce::uint32) juce::jmax (0, maximumExpectedSamplesPerBlock),
                                        (juce::uint32) numChannels };

    latencyMs.store (shifterLatency * 1000.0 / sampleRate);

    compressor.prepare (spec);
    bassFilter.prepare (spec);
    lowMidFilter.prepare (spec);
    middleFilter.prepare (spec);
    trebleFilter.prepare (spec);
    compressor.reset();
    bassFilter.reset();
    lowMidFilter.reset();
    middleFilter.reset();
    trebleFilter.reset();
    preparedChannels = numChannels;

    gateEnvelopes.assign ((size_t) numChannels, 0.0f);

    inputLevelDb.store (meterFloorDb);
    compressorInputLevelDb.store (meterFloorDb);
    gainReductionDb.store (0.0f);

    designedSampleRate = 0.0; // the rate may be the same, the filters were still reset: design anew
    updateEqCoefficients();
}

void OrvaneDeepcutAudioProcessor::releaseResources()
{
}

void OrvaneDeepcutAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    sanitiseInput (buffer);

    const auto gateOn = isOn (params.gateOn);
    const auto compressorOn = isOn (params.compressorOn);
    const auto distortionOn = isOn (params.distortionOn);
    const auto eqOn = isOn (params.eqOn);

    if (isOn (params.tunerOn) && numChannels > 0)
    {
        pushTunerSamples (buffer.getReadPointer (0), numSamples);
    }
    else
    {
        tunerFillCount = 0;
        tunerSamplesSinceAnalysis = 0;
        tunerFrequencyHz.store (0.0f, std::memory_order_relaxed);
    }

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < numChannels)
            buffer.clear (channel, 0, numSamples);

    // The shifter runs on every block that fits, on or off, so that its history is current the
    // moment the down-tune is switched on. A block larger than prepared passes unshifted, and so
    // does every block before the first preparation, when the shifter has no buffers yet.
    if (numChannels > 0 && shiftBuffer.getNumChannels() > 0 && numSamples <= shiftBuffer.getNumSamples())
    {
        const float* shifterInput[] = { buffer.getReadPointer (0) };
        float* shifterOutput[] = { shiftBuffer.getWritePointer (0) };
        pitchShifter.process (shifterInput, numSamples, shifterOutput, numSamples);

        if (isOn (params.downTuneOn) && numSamples > 0)
            buffer.copyFrom (0, 0, shiftBuffer, 0, 0, numSamples);
    }

    if (numChannels >= 2 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    inputLevelDb.store (meterDecibels (blockPeak (buffer)), std::memory_order_relaxed);

    juce::dsp::AudioBlock<float> wholeBlock (buffer);
    const auto statefulBlock = wholeBlock.getSubsetChannelBlock (
        0,
        (size_t) juce::jmin (numChannels, preparedChannels));

    if (gateOn)
        processGate (statefulBlock);
    else
        std::fill (gateEnvelopes.begin(), gateEnvelopes.end(), 1.0f);

    const auto peakBeforeCompressor = blockPeak (buffer);
    compressorInputLevelDb.store (meterDecibels (peakBeforeCompressor), std::memory_order_relaxed);

    if (compressorOn)
        processCompressor (statefulBlock, peakBeforeCompressor);
    else
        gainReductionDb.store (0.0f, std::memory_order_relaxed);

    if (distortionOn)
        processDistortion (wholeBlock);

    if (eqOn)
        processEqualiser (statefulBlock);

    buffer.applyGain (gainFromDecibels (load (params.output)));
}

void OrvaneDeepcutAudioProcessor::sanitiseInput (juce::AudioBuffer<float>& buffer) const
{
    // One NaN or infinity would latch the compressor's envelope and the filters' states for good;
    // as silence it passes and the chain is clean again by the next block.
    const auto inputChannels = juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels());

    for (auto channel = 0; channel < inputChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (auto i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void OrvaneDeepcutAudioProcessor::processGate (juce::dsp::AudioBlock<float> block)
{
    const auto openLevel = gainFromDecibels (load (params.gateThreshold));
    const auto sampleRate = (float) currentSampleRate;
    // Per-sample release factor: the gain falls to 1/e of its value after the release time.
    const auto releaseFactor = std::exp (-1.0f / (sampleRate * (load (params.gateRelease) * 0.001f)));
    const auto makeUp = gainFromDecibels (load (params.gateGain));

    const auto channels = juce::jmin (block.getNumChannels(), gateEnvelopes.size());

    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        auto envelope = gateEnvelopes[channel];

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            const auto target = std::abs (x) >= openLevel ? 1.0f : 0.0f;

            if (target > envelope)
                envelope = target;
            else
                envelope *= releaseFactor;

            samples[i] = makeUp * envelope * x;
        }

        gateEnvelopes[channel] = envelope;
    }
}

void OrvaneDeepcutAudioProcessor::processCompressor (juce::dsp::AudioBlock<float> block, float peakBeforeCompressor)
{
    compressor.setThreshold (load (params.compThreshold));
    compressor.setRatio (load (params.compRatio));
    compressor.setAttack (compressorAttackMs);
    compressor.setRelease (compressorReleaseMs);

    compressor.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The meter shows how far the compressor pulled the block's peak down, not its momentary gain.
    auto reductionDb = 0.0f;

    if (peakBeforeCompressor > 0.0f)
    {
        const auto ratio = peakBeforeCompressor / std::max (blockPeak (block), smallestPeak);
        reductionDb = std::max (juce::Decibels::gainToDecibels (ratio), 0.0f);
    }

    gainReductionDb.store (juce::jlimit (0.0f, maximumShownGainReductionDb, reductionDb),
                           std::memory_order_relaxed);

    block.multiplyBy (gainFromDecibels (load (params.compGain)));
}

void OrvaneDeepcutAudioProcessor::processDistortion (juce::dsp::AudioBlock<float> block)
{
    const auto drive = gainFromDecibels (load (params.drive));
    const auto wet = load (params.mix) * 0.01f;
    const auto dry = 1.0f - wet;
    const auto gain = gainFromDecibels (load (params.distGain));

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto s = samples[i];
            samples[i] = (std::tanh (drive * s) * wet + s * dry) * gain;
        }
    }
}

void OrvaneDeepcutAudioProcessor::processEqualiser (juce::dsp::AudioBlock<float> block)
{
    updateEqCoefficients();

    const juce::dsp::ProcessContextReplacing<float> context (block);
    bassFilter.process (context);
    lowMidFilter.process (context);
    middleFilter.process (context);
    trebleFilter.process (context);
}

void OrvaneDeepcutAudioProcessor::updateEqCoefficients()
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    const std::array<float, 4> bandGainsDb { load (params.bass), load (params.lowMid), load (params.middle), load (params.treble) };

    if (bandGainsDb == designedBandGainsDb && currentSampleRate == designedSampleRate)
        return;

    designedBandGainsDb = bandGainsDb;
    designedSampleRate = currentSampleRate;

    // Assigning into the shared coefficient sets keeps the filters' running states.
    *bassFilter.state = Design::makeLowShelf (currentSampleRate, bassBand.frequencyHz, bassBand.q, gainFromDecibels (bandGainsDb[0]));
    *lowMidFilter.state = Design::makePeakFilter (currentSampleRate, lowMidBand.frequencyHz, lowMidBand.q, gainFromDecibels (bandGainsDb[1]));
    *middleFilter.state = Design::makePeakFilter (currentSampleRate, middleBand.frequencyHz, middleBand.q, gainFromDecibels (bandGainsDb[2]));
    *trebleFilter.state = Design::makeHighShelf (currentSampleRate, trebleBand.frequencyHz, trebleBand.q, gainFromDecibels (bandGainsDb[3]));
}

//==============================================================================
void OrvaneDeepcutAudioProcessor::pushTunerSamples (const float* samples, int numSamples)
{
    for (auto i = 0; i < numSamples; ++i)
    {
        tunerBuffer[(size_t) tunerWritePos] = samples[i];
        tunerWritePos = (tunerWritePos + 1) % tunerRingSize;
        tunerFillCount = juce::jmin (tunerFillCount + 1, tunerRingSize);
    }

    tunerSamplesSinceAnalysis += juce::jmax (0, numSamples);

    const auto analysisInterval = (int) (currentSampleRate * tunerAnalysisIntervalSeconds);

    if (tunerFillCount == tunerRingSize && tunerSamplesSinceAnalysis >= analysisInterval)
    {
        tunerSamplesSinceAnalysis = 0;
        analyseTunerPitch();
    }
}

void OrvaneDeepcutAudioProcessor::analyseTunerPitch()
{
    // Every fourth sample of the whole ring, oldest first. The missing anti-alias filter does not
    // matter for the fundamentals looked for here. The zeros past the window let the
    // correlation read a vector of lags at once.
    static_assert (tunerWindowSize == TunerCorrelation::size);
    std::array<float, TunerCorrelation::size + TunerCorrelation::padding> x {};

    for (auto k = 0; k < tunerWindowSize; ++k)
        x[(size_t) k] = tunerBuffer[(size_t) ((tunerWritePos + tunerDecimation * k) % tunerRingSize)];

    constexpr auto inverseWindowSize = 1.0f / (float) tunerWindowSize;

    auto sum = 0.0f;
    for (auto k = 0; k < tunerWindowSize; ++k)
        sum += x[(size_t) k];

    const auto mean = sum * inverseWindowSize;
    auto sumOfSquares = 0.0f;

    for (auto k = 0; k < tunerWindowSize; ++k)
    {
        x[(size_t) k] -= mean;
        sumOfSquares += x[(size_t) k] * x[(size_t) k];
    }

    if (std::sqrt (sumOfSquares * inverseWindowSize) < tunerLevelGate)
    {
        tunerFrequencyHz.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const auto decimatedRate = (float) currentSampleRate * (1.0f / (float) tunerDecimation);
    const auto maxLag = juce::jmin ((int) (decimatedRate / tunerLowestHz), tunerLargestLag);
    const auto minLag = (int) (decimatedRate / tunerHighestHz);

    if (minLag > maxLag || minLag < 1)
    {
        tunerFrequencyHz.store (0.0f, std::memory_order_relaxed);
        return;
    }

    std::array<float, TunerCorrelation::size> correlations;
    TunerCorrelation::correlate (x.data(), minLag, maxLag, correlations.data());

    // The global maximum wins, the shortest lag among equals; only a positive correlation counts.
    auto best = 0.0f;
    auto bestLag = 0;

    for (auto lag = minLag; lag <= maxLag; ++lag)
    {
        if (correlations[(size_t) (lag - minLag)] > best)
        {
            best = correlations[(size_t) (lag - minLag)];
            bestLag = lag;
        }
    }

    if (bestLag > 0 && best >= tunerClarityThreshold)
    {
        const auto estimate = decimatedRate / (float) bestLag;
        const auto previous = tunerFrequencyHz.load (std::memory_order_relaxed);
        tunerFrequencyHz.store (previous > 0.0f ? tunerSmoothingOld * previous + tunerSmoothingNew * estimate
                                                : estimate,
                                std::memory_order_relaxed);
    }
    else
    {
        tunerFrequencyHz.store (0.0f, std::memory_order_relaxed);
    }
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
    destData.reset();

    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > OrvaneDeepcutAudioProcessor::maximumStateBlobBytes)
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType))
        return {};

    return xml;
}
} // namespace

bool OrvaneDeepcutAudioProcessor::isUsableStateBlob (const void* data, int sizeInBytes)
{
    return parseStateBlob (data, sizeInBytes) != nullptr;
}

void OrvaneDeepcutAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    sanitiseRestoredState (restored);
    parameters.replaceState (restored);
}

void OrvaneDeepcutAudioProcessor::sanitiseRestoredState (juce::ValueTree& restored) const
{
    // JUCE would turn "nan" into a NaN parameter (its clamps let NaN through) and text into 0, and
    // the bad value would be saved again at quit. A value that is not a finite number keeps the
    // parameter as it is; a number outside the range is clamped to it. An entry that is missing
    // altogether restores the parameter's default, so a state saved before a parameter existed
    // still loads.
    static const juce::Identifier idProperty ("id");
    static const juce::Identifier valueProperty ("value");

    for (auto child : restored)
    {
        auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());

        if (parameter == nullptr || ! child.hasProperty (valueProperty))
            continue;

        const auto& range = parameter->getNormalisableRange();
        double value = 0.0;

        if (parseNumber (child.getProperty (valueProperty).toString(), value) && std::isfinite (value))
            value = juce::jlimit ((double) range.start, (double) range.end, value);
        else
            value = range.convertFrom0to1 (parameter->getValue());

        child.setProperty (valueProperty, value, nullptr);
    }
}

//==============================================================================
bool OrvaneDeepcutAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
