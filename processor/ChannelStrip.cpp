#include "processor/ChannelStrip.h"

#include "pitchshift/Transposition.h"
#include "processor/EqualiserBands.h"
#include "processor/Levels.h"

#include <cmath>

namespace
{
// The compressor's ballistics are fixed: fast enough to catch a pick attack, slow enough not
// to pump on the low strings.
constexpr float compressorAttackMs = 15.0f;
constexpr float compressorReleaseMs = 100.0f;
// Switching between the down-tune engines glides over this long: short enough to feel
// immediate under a foot, long enough that the two differently delayed signals never click.
constexpr double engineCrossfadeSeconds = 0.02;
// Keeps the peak ratio defined after a compressor that silenced the block.
constexpr float smallestPeak = 1.0e-9f;

using EqualiserBands::bass;
using EqualiserBands::lowMid;
using EqualiserBands::middle;
using EqualiserBands::treble;

using Levels::gainFromDecibels;
using Levels::meterDecibels;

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

void storeRelaxed (std::atomic<float>& readOut, float value) noexcept
{
    readOut.store (value, std::memory_order_relaxed);
}
} // namespace

ChannelStrip::ChannelStrip() = default;

void ChannelStrip::prepare (double sampleRate,
                            int maximumBlockSize,
                            int inputChannels,
                            int outputChannels,
                            const ChannelStripSettings& settings)
{
    currentSampleRate = sampleRate;
    inputChannelCount = inputChannels;
    outputChannelCount = outputChannels;

    tuner.prepare (sampleRate);
    auto& readOuts = readOutValues;
    readOuts.tunerFrequencyHz.store (0.0f);

    pitchShifter.configure();
    pitchShifter.setTransposeFactor (Transposition::semitoneDownFactor);
    monoShifter.prepare (sampleRate, juce::jmax (1, maximumBlockSize));
    monoShifter.setTransposeFactor (Transposition::semitoneDownFactor);
    spectralLatencySamples.store (pitchShifter.latencySamples());
    monoLatencySamples.store (monoShifter.latencySamples());
    shiftedSamples.assign ((size_t) juce::jmax (0, maximumBlockSize), 0.0f);
    monoShiftedSamples.assign (shiftedSamples.size(), 0.0f);
    shifterPrepared = true;
    engineHeard = false;
    monoSelected = settings.downTuneMono;
    monoShare = monoSelected ? 1.0f : 0.0f;
    monoShareStep = (float) (1.0 / juce::jmax (1.0, engineCrossfadeSeconds * sampleRate));

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        (juce::uint32) juce::jmax (0, maximumBlockSize),
                                        (juce::uint32) outputChannels };

    publishedLatencySamples = latencySamples (settings);
    readOuts.latencyMs.store (publishedLatencySamples * 1000.0 / sampleRate);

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
    preparedChannels = outputChannels;

    gateEnvelopes.assign ((size_t) outputChannels, 0.0f);

    readOuts.inputLevelDb.store (Levels::meterFloorDb);
    readOuts.compressorInputLevelDb.store (Levels::meterFloorDb);
    readOuts.gainReductionDb.store (0.0f);

    designedSampleRate = 0.0; // the rate may be the same, the filters were still reset: design anew
    updateEqCoefficients (settings);
}

int ChannelStrip::latencySamples (const ChannelStripSettings& settings) const noexcept
{
    // With the down-tune off the bass passes undelayed: a player monitoring live hears it at once.
    if (! settings.downTuneOn)
        return 0;

    return settings.downTuneMono ? monoLatencySamples.load (std::memory_order_relaxed)
                                 : spectralLatencySamples.load (std::memory_order_relaxed);
}

void ChannelStrip::process (juce::AudioBuffer<float>& buffer, const ChannelStripSettings& settings) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    auto& readOuts = readOutValues;

    sanitiseInput (buffer);

    // The tuner hears the bass as it arrives, before the down-tune.
    if (settings.tunerOn && numChannels > 0)
        tuner.push (buffer.getReadPointer (0), numSamples);
    else
        tuner.switchOff();

    storeRelaxed (readOuts.tunerFrequencyHz, tuner.frequencyHz());

    for (auto channel = inputChannelCount; channel < outputChannelCount; ++channel)
        if (channel < numChannels)
            buffer.clear (channel, 0, numSamples);

    processDownTune (buffer, settings);

    if (numChannels >= 2 && numSamples > 0)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    storeRelaxed (readOuts.inputLevelDb, meterDecibels (blockPeak (buffer)));

    juce::dsp::AudioBlock<float> wholeBlock (buffer);
    const auto statefulBlock = wholeBlock.getSubsetChannelBlock (
        0,
        (size_t) juce::jmin (numChannels, preparedChannels));

    if (settings.gateOn)
        processGate (statefulBlock, settings);
    else
        std::fill (gateEnvelopes.begin(), gateEnvelopes.end(), 1.0f);

    const auto peakBeforeCompressor = blockPeak (buffer);
    storeRelaxed (readOuts.compressorInputLevelDb, meterDecibels (peakBeforeCompressor));

    if (settings.compressorOn)
        processCompressor (statefulBlock, peakBeforeCompressor, settings);
    else
        storeRelaxed (readOuts.gainReductionDb, 0.0f);

    if (settings.distortionOn)
        processDistortion (wholeBlock, settings);

    if (settings.eqOn)
        processEqualiser (statefulBlock, settings);

    buffer.applyGain (gainFromDecibels (settings.outputDb));
    recoverFromNonFiniteOutput (buffer);
}

void ChannelStrip::recoverFromNonFiniteOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    // The input and the settings are finite, so this should never fire; but should a section's
    // state ever turn to NaN or infinity it would stay so, and a NaN on a DAW's bus poisons
    // every plugin after this one. One block of silence, and the sections start clean.
    for (auto channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (auto i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                std::fill (gateEnvelopes.begin(), gateEnvelopes.end(), 0.0f);
                compressor.reset();
                bassFilter.reset();
                lowMidFilter.reset();
                middleFilter.reset();
                trebleFilter.reset();
                buffer.clear();
                return;
            }
        }
    }
}

void ChannelStrip::sanitiseInput (juce::AudioBuffer<float>& buffer) const noexcept
{
    // One NaN or infinity would latch the compressor's envelope and the filters' states for good;
    // as silence it passes and the chain is clean again by the next block. A finite sample near
    // the largest float would do the same, by overflowing inside a section, so samples are also
    // held within 60 dB above full scale: far beyond anything an instrument or a mix bus
    // carries, and far enough below the float's limit that no section's gains can overflow.
    constexpr float loudestInput = 1000.0f;
    const auto inputChannels = juce::jmin (buffer.getNumChannels(), inputChannelCount);

    for (auto channel = 0; channel < inputChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (auto i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-loudestInput, loudestInput, samples[i]) : 0.0f;
    }
}

void ChannelStrip::processDownTune (juce::AudioBuffer<float>& buffer, const ChannelStripSettings& settings) noexcept
{
    // The engines run on every block that fits, on or off, so that their history is current the
    // moment the down-tune is switched on. A block larger than prepared passes unshifted, and so
    // does every block before the first preparation, when the engines have no buffers yet.
    const auto numSamples = buffer.getNumSamples();

    if (buffer.getNumChannels() == 0 || ! shifterPrepared || (size_t) numSamples > shiftedSamples.size())
        return;

    const auto* input = buffer.getReadPointer (0);
    pitchShifter.process (input, shiftedSamples.data(), numSamples);
    monoShifter.process (input, monoShiftedSamples.data(), numSamples);

    monoSelected = settings.downTuneMono;

    if (const auto latency = latencySamples (settings); latency != publishedLatencySamples)
    {
        publishedLatencySamples = latency;
        readOutValues.latencyMs.store (latency * 1000.0 / currentSampleRate, std::memory_order_relaxed);
    }

    const auto target = monoSelected ? 1.0f : 0.0f;

    // While the down-tune is off nobody hears the engines, and before the first block after a
    // preparation nobody has heard them yet (a host may restore the settings between the two):
    // the choice takes effect at once.
    if (! settings.downTuneOn || ! engineHeard)
        monoShare = target;

    engineHeard = settings.downTuneOn;

    if (! settings.downTuneOn || numSamples == 0)
        return;

    if (monoShare == target)
    {
        buffer.copyFrom (0, 0, monoSelected ? monoShiftedSamples.data() : shiftedSamples.data(), numSamples);
        return;
    }

    // An equal-power glide would swell where the two engines agree; their outputs are the same
    // note, so a linear one keeps the level.
    auto* output = buffer.getWritePointer (0);

    for (auto i = 0; i < numSamples; ++i)
    {
        monoShare = target > monoShare ? std::min (target, monoShare + monoShareStep)
                                       : std::max (target, monoShare - monoShareStep);
        output[i] = shiftedSamples[(size_t) i] + monoShare * (monoShiftedSamples[(size_t) i] - shiftedSamples[(size_t) i]);
    }
}

void ChannelStrip::processGate (juce::dsp::AudioBlock<float> block, const ChannelStripSettings& settings) noexcept
{
    const auto openLevel = gainFromDecibels (settings.gateThresholdDb);
    const auto sampleRate = (float) currentSampleRate;
    // Per-sample release factor: the gain falls to 1/e of its value after the release time.
    const auto releaseFactor = std::exp (-1.0f / (sampleRate * (settings.gateReleaseMs * 0.001f)));
    const auto makeUp = gainFromDecibels (settings.gateGainDb);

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

void ChannelStrip::processCompressor (juce::dsp::AudioBlock<float> block,
                                      float peakBeforeCompressor,
                                      const ChannelStripSettings& settings) noexcept
{
    compressor.setThreshold (settings.compThresholdDb);
    compressor.setRatio (settings.compRatio);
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

    storeRelaxed (readOutValues.gainReductionDb, juce::jlimit (0.0f, Levels::maximumShownGainReductionDb, reductionDb));

    block.multiplyBy (gainFromDecibels (settings.compGainDb));
}

void ChannelStrip::processDistortion (juce::dsp::AudioBlock<float> block, const ChannelStripSettings& settings) noexcept
{
    const auto drive = gainFromDecibels (settings.driveDb);
    const auto wet = settings.mixPercent * 0.01f;
    const auto dry = 1.0f - wet;
    const auto gain = gainFromDecibels (settings.distGainDb);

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

void ChannelStrip::processEqualiser (juce::dsp::AudioBlock<float> block, const ChannelStripSettings& settings) noexcept
{
    updateEqCoefficients (settings);

    const juce::dsp::ProcessContextReplacing<float> context (block);
    bassFilter.process (context);
    lowMidFilter.process (context);
    middleFilter.process (context);
    trebleFilter.process (context);
}

void ChannelStrip::updateEqCoefficients (const ChannelStripSettings& settings) noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;

    const std::array<float, 4> bandGainsDb { settings.bassDb, settings.lowMidDb, settings.middleDb, settings.trebleDb };

    if (bandGainsDb == designedBandGainsDb && currentSampleRate == designedSampleRate)
        return;

    designedBandGainsDb = bandGainsDb;
    designedSampleRate = currentSampleRate;

    // Assigning into the shared coefficient sets keeps the filters' running states.
    const auto rate = currentSampleRate;
    *bassFilter.state = Design::makeLowShelf (rate, bass.frequencyHz, bass.q, gainFromDecibels (bandGainsDb[0]));
    *lowMidFilter.state = Design::makePeakFilter (rate, lowMid.frequencyHz, lowMid.q, gainFromDecibels (bandGainsDb[1]));
    *middleFilter.state = Design::makePeakFilter (rate, middle.frequencyHz, middle.q, gainFromDecibels (bandGainsDb[2]));
    *trebleFilter.state = Design::makeHighShelf (rate, treble.frequencyHz, treble.q, gainFromDecibels (bandGainsDb[3]));
}
