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

float blockPeak (const juce::dsp::AudioBlock<float>& mono) noexcept
{
    if (mono.getNumSamples() == 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (mono.getChannelPointer (0), (int) mono.getNumSamples());
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}

void storeRelaxed (std::atomic<float>& readOut, float value) noexcept
{
    readOut.store (value, std::memory_order_relaxed);
}
} // namespace

ChannelStrip::ChannelStrip() = default;

void ChannelStrip::prepare (double sampleRate, int maximumBlockSize, const ChannelStripSettings& settings)
{
    currentSampleRate = sampleRate;

    tuner.prepare (sampleRate);
    auto& readOuts = readOutValues;
    readOuts.tunerFrequencyHz.store (0.0f);

    pitchShifter.configure();
    pitchShifter.setTransposeFactor (Transposition::semitoneDownFactor);
    monoShifter.prepare (sampleRate);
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

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (0, maximumBlockSize), 1 };

    publishedLatencySamples = latencySamples (settings);
    readOuts.latencyMs.store (publishedLatencySamples * 1000.0 / sampleRate);

    // The coefficients first: a filter sizes its state for their order when it is prepared, and
    // would otherwise do so at its first block, on the audio thread.
    designedSampleRate = 0.0; // the rate may be the same, the filters were still reset: design anew
    updateEqCoefficients (settings);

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
    gateEnvelope = 0.0f;

    readOuts.inputLevelDb.store (Levels::meterFloorDb);
    readOuts.compressorInputLevelDb.store (Levels::meterFloorDb);
    readOuts.gainReductionDb.store (0.0f);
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

    if (buffer.getNumChannels() == 0)
        return;

    auto& readOuts = readOutValues;
    const auto mono = juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock (0);

    sanitiseInput (mono);

    // The tuner hears the bass as it arrives, before the down-tune.
    if (settings.tunerOn)
        tuner.push (mono.getChannelPointer (0), (int) mono.getNumSamples());
    else
        tuner.switchOff();

    storeRelaxed (readOuts.tunerFrequencyHz, tuner.frequencyHz());

    processDownTune (mono, settings);
    storeRelaxed (readOuts.inputLevelDb, meterDecibels (blockPeak (mono)));

    if (settings.gateOn)
        processGate (mono, settings);
    else
        gateEnvelope = 1.0f;

    const auto peakBeforeCompressor = blockPeak (mono);
    storeRelaxed (readOuts.compressorInputLevelDb, meterDecibels (peakBeforeCompressor));

    if (settings.compressorOn)
        processCompressor (mono, peakBeforeCompressor, settings);
    else
        storeRelaxed (readOuts.gainReductionDb, 0.0f);

    if (settings.distortionOn)
        processDistortion (mono, settings);

    if (settings.eqOn)
        processEqualiser (mono, settings);

    // At unity the samples are left as they are, denormals included: the chain with everything
    // off passes its input bit for bit.
    if (const auto outputGain = gainFromDecibels (settings.outputDb); outputGain != 1.0f)
        mono.multiplyBy (outputGain);

    recoverFromNonFiniteOutput (mono);

    for (auto channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void ChannelStrip::recoverFromNonFiniteOutput (MonoBlock mono) noexcept
{
    // The input and the settings are finite, so this should never fire; but should a section's
    // state ever turn to NaN or infinity it would stay so, and a NaN on a DAW's bus poisons
    // every plugin after this one. One block of silence, and the sections start clean.
    const auto* samples = mono.getChannelPointer (0);

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
    {
        if (! std::isfinite (samples[i]))
        {
            gateEnvelope = 0.0f;
            compressor.reset();
            bassFilter.reset();
            lowMidFilter.reset();
            middleFilter.reset();
            trebleFilter.reset();
            mono.clear();
            return;
        }
    }
}

void ChannelStrip::sanitiseInput (MonoBlock mono) noexcept
{
    // One NaN or infinity would latch the compressor's envelope and the filters' states for good;
    // as silence it passes and the chain is clean again by the next block. A finite sample near
    // the largest float would do the same, by overflowing inside a section, so samples are also
    // held within 60 dB above full scale: far beyond anything an instrument or a mix bus
    // carries, and far enough below the float's limit that no section's gains can overflow.
    constexpr float loudestInput = 1000.0f;
    auto* samples = mono.getChannelPointer (0);

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
        samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-loudestInput, loudestInput, samples[i]) : 0.0f;
}

void ChannelStrip::processDownTune (MonoBlock mono, const ChannelStripSettings& settings) noexcept
{
    // The engines run on every block that fits, on or off, so that their history is current the
    // moment the down-tune is switched on. A block larger than prepared passes unshifted, and so
    // does every block before the first preparation, when the engines have no buffers yet.
    const auto numSamples = (int) mono.getNumSamples();

    if (! shifterPrepared || (size_t) numSamples > shiftedSamples.size())
        return;

    auto* samples = mono.getChannelPointer (0);
    pitchShifter.process (samples, shiftedSamples.data(), numSamples);
    monoShifter.process (samples, monoShiftedSamples.data(), numSamples);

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
        std::copy_n (monoSelected ? monoShiftedSamples.data() : shiftedSamples.data(), numSamples, samples);
        return;
    }

    // An equal-power glide would swell where the two engines agree; their outputs are the same
    // note, so a linear one keeps the level.
    for (auto i = 0; i < numSamples; ++i)
    {
        monoShare = target > monoShare ? std::min (target, monoShare + monoShareStep)
                                       : std::max (target, monoShare - monoShareStep);
        samples[i] = shiftedSamples[(size_t) i] + monoShare * (monoShiftedSamples[(size_t) i] - shiftedSamples[(size_t) i]);
    }
}

void ChannelStrip::processGate (MonoBlock mono, const ChannelStripSettings& settings) noexcept
{
    const auto openLevel = gainFromDecibels (settings.gateThresholdDb);
    const auto sampleRate = (float) currentSampleRate;
    // Per-sample release factor: the gain falls to 1/e of its value after the release time.
    const auto releaseFactor = std::exp (-1.0f / (sampleRate * (settings.gateReleaseMs * 0.001f)));
    const auto makeUp = gainFromDecibels (settings.gateGainDb);

    auto* samples = mono.getChannelPointer (0);
    auto envelope = gateEnvelope;

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
    {
        const auto x = samples[i];
        const auto target = std::abs (x) >= openLevel ? 1.0f : 0.0f;

        if (target > envelope)
            envelope = target;
        else
            envelope *= releaseFactor;

        samples[i] = makeUp * envelope * x;
    }

    gateEnvelope = envelope;
}

void ChannelStrip::processCompressor (MonoBlock mono, float peakBeforeCompressor, const ChannelStripSettings& settings) noexcept
{
    compressor.setThreshold (settings.compThresholdDb);
    compressor.setRatio (settings.compRatio);
    compressor.setAttack (compressorAttackMs);
    compressor.setRelease (compressorReleaseMs);

    compressor.process (juce::dsp::ProcessContextReplacing<float> (mono));

    // The meter shows how far the compressor pulled the block's peak down, not its momentary gain.
    auto reductionDb = 0.0f;

    if (peakBeforeCompressor > 0.0f)
    {
        const auto ratio = peakBeforeCompressor / std::max (blockPeak (mono), smallestPeak);
        reductionDb = std::max (juce::Decibels::gainToDecibels (ratio), 0.0f);
    }

    storeRelaxed (readOutValues.gainReductionDb, juce::jlimit (0.0f, Levels::maximumShownGainReductionDb, reductionDb));

    mono.multiplyBy (gainFromDecibels (settings.compGainDb));
}

void ChannelStrip::processDistortion (MonoBlock mono, const ChannelStripSettings& settings) noexcept
{
    const auto drive = gainFromDecibels (settings.driveDb);
    const auto wet = settings.mixPercent * 0.01f;
    const auto dry = 1.0f - wet;
    const auto gain = gainFromDecibels (settings.distGainDb);
    auto* samples = mono.getChannelPointer (0);

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
    {
        const auto s = samples[i];
        samples[i] = (std::tanh (drive * s) * wet + s * dry) * gain;
    }
}

void ChannelStrip::processEqualiser (MonoBlock mono, const ChannelStripSettings& settings) noexcept
{
    updateEqCoefficients (settings);

    const juce::dsp::ProcessContextReplacing<float> context (mono);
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
    *bassFilter.coefficients = Design::makeLowShelf (rate, bass.frequencyHz, bass.q, gainFromDecibels (bandGainsDb[0]));
    *lowMidFilter.coefficients = Design::makePeakFilter (rate, lowMid.frequencyHz, lowMid.q, gainFromDecibels (bandGainsDb[1]));
    *middleFilter.coefficients = Design::makePeakFilter (rate, middle.frequencyHz, middle.q, gainFromDecibels (bandGainsDb[2]));
    *trebleFilter.coefficients = Design::makeHighShelf (rate, treble.frequencyHz, treble.q, gainFromDecibels (bandGainsDb[3]));
}
