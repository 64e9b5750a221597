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

// Glides to the value, or takes it at once when nobody hears the setting.
void follow (GlidingValue& value, float target, bool atOnce) noexcept
{
    if (atOnce)
        value.setCurrentAndTargetValue (target);
    else
        value.setTargetValue (target);
}

std::array<float, 4> bandGainsOf (const ChannelStripSettings& settings) noexcept
{
    return { settings.bassDb, settings.lowMidDb, settings.middleDb, settings.trebleDb };
}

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
    monoSelected = settings.downTuneMono;
    monoShare = monoSelected ? 1.0f : 0.0f;
    monoShareStep = (float) (1.0 / juce::jmax (1.0, engineCrossfadeSeconds * sampleRate));

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (0, maximumBlockSize), 1 };

    publishedLatencySamples = latencySamples (settings);
    readOuts.latencyMs.store (publishedLatencySamples * 1000.0 / sampleRate);

    for (auto* fade : { &downTuneFade, &gateFade, &compressorFade, &distortionFade, &eqFade })
        fade->prepare (sampleRate, false);

    for (auto* value : { &gateOpenLevel, &gateGain, &compThresholdDb, &compRatio, &compGain, &drive, &wetShare, &distortionGain, &outputGain })
        value->reset (sampleRate, changeRampSeconds);

    for (auto& value : bandGainsDb)
        value.reset (sampleRate, changeRampSeconds);

    // Every switch and setting where these settings put them; the first block takes its own the
    // same way.
    settingsHeard = false;
    followSettings (settings);
    settingsHeard = false;

    // Designed here first, so that the designs hold their second-order size before the audio
    // thread assigns into them.
    designedSampleRate = 0.0; // the rate may be the same, the filters were still reset: design anew
    updateEqCoefficients (bandGainsOf (settings));

    compressor.prepare (spec);
    compressor.reset();
    equaliser.reset();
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

int ChannelStrip::longestLatencySamples() const noexcept
{
    return std::max (monoLatencySamples.load (std::memory_order_relaxed), spectralLatencySamples.load (std::memory_order_relaxed));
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

    followSettings (settings);

    processDownTune (mono, settings);
    storeRelaxed (readOuts.inputLevelDb, meterDecibels (blockPeak (mono)));

    if (gateFade.restsOff())
        gateEnvelope = 1.0f;

    playThroughSwitch (gateFade, mono, [&] (MonoBlock part)
                       { processGate (part, settings); });

    storeRelaxed (readOuts.compressorInputLevelDb, meterDecibels (blockPeak (mono)));

    if (compressorFade.restsOff())
        storeRelaxed (readOuts.gainReductionDb, 0.0f);

    playThroughSwitch (compressorFade, mono, [this] (MonoBlock part)
                       { processCompressor (part); });
    playThroughSwitch (distortionFade, mono, [this] (MonoBlock part)
                       { processDistortion (part); });
    playThroughSwitch (eqFade, mono, [this] (MonoBlock part)
                       { processEqualiser (part); });
    processOutputGain (mono);

    recoverFromNonFiniteOutput (mono);

    for (auto channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
}

void ChannelStrip::followSettings (const ChannelStripSettings& settings) noexcept
{
    // The first block after a preparation plays its settings at once: a host may restore a
    // session between the two, and nobody has heard the strip yet.
    const auto atOnce = ! settingsHeard;
    settingsHeard = true;

    if (atOnce)
        monoShare = settings.downTuneMono ? 1.0f : 0.0f;

    // A section that rests off takes its settings at once, so that switching it on fades in
    // the sound now set rather than a glide from the one it had when it was switched off.
    const auto follows = [atOnce] (SectionFade& fade, bool on)
    {
        const auto silent = atOnce || fade.restsOff();

        if (atOnce)
            fade.restAt (on);
        else
            fade.moveTo (on);

        return silent;
    };

    follows (downTuneFade, settings.downTuneOn);

    const auto gateSilent = follows (gateFade, settings.gateOn);
    follow (gateOpenLevel, gainFromDecibels (settings.gateThresholdDb), gateSilent);
    follow (gateGain, gainFromDecibels (settings.gateGainDb), gateSilent);

    const auto compressorSilent = follows (compressorFade, settings.compressorOn);
    follow (compThresholdDb, settings.compThresholdDb, compressorSilent);
    follow (compRatio, settings.compRatio, compressorSilent);
    follow (compGain, gainFromDecibels (settings.compGainDb), compressorSilent);

    const auto distortionSilent = follows (distortionFade, settings.distortionOn);
    follow (drive, gainFromDecibels (settings.driveDb), distortionSilent);
    follow (wetShare, settings.mixPercent * 0.01f, distortionSilent);
    follow (distortionGain, gainFromDecibels (settings.distGainDb), distortionSilent);

    const auto eqSilent = follows (eqFade, settings.eqOn);
    const auto bandGains = bandGainsOf (settings);

    for (size_t band = 0; band < bandGains.size(); ++band)
        follow (bandGainsDb[band], bandGains[band], eqSilent);

    follow (outputGain, gainFromDecibels (settings.outputDb), atOnce);
}

template <typename Section>
void ChannelStrip::playThroughSwitch (SectionFade& fade, MonoBlock mono, Section&& section) noexcept
{
    if (fade.restsOff())
        return;

    if (! fade.isFading())
    {
        section (mono);
        return;
    }

    const auto numSamples = mono.getNumSamples();

    for (size_t start = 0; start < numSamples; start += (size_t) fadePartLength)
    {
        const auto length = std::min ((size_t) fadePartLength, numSamples - start);
        auto part = mono.getSubBlock (start, length);
        auto* samples = part.getChannelPointer (0);

        std::copy_n (samples, length, sectionInput.data());
        section (part);
        fade.mix (sectionInput.data(), samples, samples, (int) length);
    }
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
            equaliser.reset();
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
    // The chosen engine runs on every block that fits, on or off, so that it plays the moment
    // the down-tune is switched on as if it had always been on; the other one only listens,
    // keeping its input history for the moment it is chosen. A block larger than prepared passes
    // unshifted, and so does every block before the first preparation, when the engines have no
    // buffers yet.
    const auto numSamples = (int) mono.getNumSamples();

    if (! shifterPrepared || (size_t) numSamples > shiftedSamples.size())
        return;

    monoSelected = settings.downTuneMono;
    const auto target = monoSelected ? 1.0f : 0.0f;

    // While the down-tune rests off nobody hears the engines: the choice takes effect at once.
    const auto heard = ! downTuneFade.restsOff();

    if (! heard)
        monoShare = target;

    // Both run while the output glides from one to the other.
    auto* samples = mono.getChannelPointer (0);

    if (monoShare < 1.0f || target < 1.0f)
        pitchShifter.process (samples, shiftedSamples.data(), numSamples);
    else
        pitchShifter.listen (samples, numSamples);

    if (monoShare > 0.0f || target > 0.0f)
        monoShifter.process (samples, monoShiftedSamples.data(), numSamples);
    else
        monoShifter.listen (samples, numSamples);

    if (const auto latency = latencySamples (settings); latency != publishedLatencySamples)
    {
        publishedLatencySamples = latency;
        readOutValues.latencyMs.store (latency * 1000.0 / currentSampleRate, std::memory_order_relaxed);
    }

    if (! heard)
        return;

    const float* shifted = monoSelected ? monoShiftedSamples.data() : shiftedSamples.data();

    if (monoShare != target)
    {
        // An equal-power glide would swell where the two engines agree; their outputs are the
        // same note, so a linear one keeps the level.
        for (auto i = 0; i < numSamples; ++i)
        {
            monoShare = target > monoShare ? std::min (target, monoShare + monoShareStep)
                                           : std::max (target, monoShare - monoShareStep);
            shiftedSamples[(size_t) i] += monoShare * (monoShiftedSamples[(size_t) i] - shiftedSamples[(size_t) i]);
        }

        shifted = shiftedSamples.data();
    }

    // The switch fades between the bass as it arrives, which is what the down-tune plays while
    // off (undelayed, so a player monitoring live hears no latency), and the shifted bass. The
    // two are a semitone apart, so they beat for the moment of the fade rather than comb.
    if (downTuneFade.isFading())
        downTuneFade.mix (samples, shifted, samples, numSamples);
    else
        std::copy_n (shifted, numSamples, samples);
}

void ChannelStrip::processGate (MonoBlock mono, const ChannelStripSettings& settings) noexcept
{
    const auto sampleRate = (float) currentSampleRate;
    // Per-sample release factor: the gain falls to 1/e of its value after the release time.
    const auto releaseFactor = std::exp (-1.0f / (sampleRate * (settings.gateReleaseMs * 0.001f)));

    auto* samples = mono.getChannelPointer (0);
    auto envelope = gateEnvelope;

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
    {
        const auto openLevel = gateOpenLevel.getNextValue();
        const auto makeUp = gateGain.getNextValue();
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

void ChannelStrip::processCompressor (MonoBlock mono) noexcept
{
    const auto peakBeforeCompressor = blockPeak (mono);
    compressor.setAttack (compressorAttackMs);
    compressor.setRelease (compressorReleaseMs);

    if (compThresholdDb.isSmoothing() || compRatio.isSmoothing())
    {
        // The compressor's gain follows its threshold and ratio at once, so while they glide it
        // hears them sample by sample (each setting recomputes a few constants: for one ramp's
        // length, no more).
        auto* samples = mono.getChannelPointer (0);

        for (size_t i = 0; i < mono.getNumSamples(); ++i)
        {
            compressor.setThreshold (compThresholdDb.getNextValue());
            compressor.setRatio (compRatio.getNextValue());
            samples[i] = compressor.processSample (0, samples[i]);
        }
    }
    else
    {
        compressor.setThreshold (compThresholdDb.getTargetValue());
        compressor.setRatio (compRatio.getTargetValue());
        compressor.process (juce::dsp::ProcessContextReplacing<float> (mono));
    }

    // The meter shows how far the compressor pulled the block's peak down, not its momentary gain.
    auto reductionDb = 0.0f;

    if (peakBeforeCompressor > 0.0f)
    {
        const auto ratio = peakBeforeCompressor / std::max (blockPeak (mono), smallestPeak);
        reductionDb = std::max (juce::Decibels::gainToDecibels (ratio), 0.0f);
    }

    storeRelaxed (readOutValues.gainReductionDb, juce::jlimit (0.0f, Levels::maximumShownGainReductionDb, reductionDb));

    if (compGain.isSmoothing())
        compGain.applyGain (mono.getChannelPointer (0), (int) mono.getNumSamples());
    else
        mono.multiplyBy (compGain.getTargetValue());
}

void ChannelStrip::processDistortion (MonoBlock mono) noexcept
{
    auto* samples = mono.getChannelPointer (0);
    const auto numSamples = mono.getNumSamples();

    // The same sum either way; with the settings still, without a glide's step per sample.
    if (! drive.isSmoothing() && ! wetShare.isSmoothing() && ! distortionGain.isSmoothing())
    {
        const auto driveGain = drive.getTargetValue();
        const auto wet = wetShare.getTargetValue();
        const auto dry = 1.0f - wet;
        const auto gain = distortionGain.getTargetValue();

        for (size_t i = 0; i < numSamples; ++i)
            samples[i] = (std::tanh (driveGain * samples[i]) * wet + samples[i] * dry) * gain;

        return;
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto driveGain = drive.getNextValue();
        const auto wet = wetShare.getNextValue();
        const auto dry = 1.0f - wet;
        const auto gain = distortionGain.getNextValue();
        const auto s = samples[i];
        samples[i] = (std::tanh (driveGain * s) * wet + s * dry) * gain;
    }
}

void ChannelStrip::processEqualiser (MonoBlock mono) noexcept
{
    const auto gliding = std::any_of (bandGainsDb.begin(), bandGainsDb.end(), [] (const GlidingValue& gain)
                                      { return gain.isSmoothing(); });

    if (! gliding)
    {
        std::array<float, 4> gains {};

        for (size_t band = 0; band < gains.size(); ++band)
            gains[band] = bandGainsDb[band].getTargetValue();

        updateEqCoefficients (gains);
        equaliser.process (mono.getChannelPointer (0), mono.getNumSamples());
        return;
    }

    // A gliding band is designed anew at every sample, each design a step further along the
    // glide. Designs every few samples would move a boosted treble's fizz by a fraction of a
    // decibel at once, heard as a zipper; one per sample costs a few designs' worth of time for
    // one ramp's length. The last design is the target's own, so the filters end exactly where
    // a fixed setting puts them.
    auto* samples = mono.getChannelPointer (0);

    for (size_t i = 0; i < mono.getNumSamples(); ++i)
    {
        std::array<float, 4> gains {};

        for (size_t band = 0; band < gains.size(); ++band)
            gains[band] = bandGainsDb[band].getNextValue();

        updateEqCoefficients (gains);
        samples[i] = equaliser.processSample (samples[i]);
    }
}

void ChannelStrip::processOutputGain (MonoBlock mono) noexcept
{
    // At unity the samples are left as they are, denormals included: the chain with everything
    // off passes its input bit for bit.
    if (outputGain.isSmoothing())
        outputGain.applyGain (mono.getChannelPointer (0), (int) mono.getNumSamples());
    else if (const auto gain = outputGain.getTargetValue(); gain != 1.0f)
        mono.multiplyBy (gain);
}

void ChannelStrip::updateEqCoefficients (const std::array<float, 4>& gainsDb) noexcept
{
    // Designed in double, as the cascade runs them (see EqualiserCascade).
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;

    const auto newRate = currentSampleRate != designedSampleRate;
    designedSampleRate = currentSampleRate;

    const auto designs = [&] (size_t band)
    {
        const auto changed = newRate || gainsDb[band] != designedBandGainsDb[band];
        designedBandGainsDb[band] = gainsDb[band];
        return changed;
    };

    // A new design changes the coefficients only: the sections carry on from their states.
    const auto rate = currentSampleRate;
    const auto setEqDesign = [this] (size_t band, const std::array<double, 6>& design)
    { equaliser.setCoefficients (band, design); };
    const auto gainOf = [&gainsDb] (size_t band)
    { return std::pow (10.0, (double) gainsDb[band] * 0.05); };

    if (designs (0))
        setEqDesign (0, Design::makeLowShelf (rate, (double) bass.frequencyHz, (double) bass.q, gainOf (0)));

    if (designs (1))
        setEqDesign (1, Design::makePeakFilter (rate, (double) lowMid.frequencyHz, (double) lowMid.q, gainOf (1)));

    if (designs (2))
        setEqDesign (2, Design::makePeakFilter (rate, (double) middle.frequencyHz, (double) middle.q, gainOf (2)));

    if (designs (3))
        setEqDesign (3, Design::makeHighShelf (rate, (double) treble.frequencyHz, (double) treble.q, gainOf (3)));
}
