#pragma once

#include "pitchshift/MonoPitchShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "processor/ChannelStripSettings.h"
#include "processor/EqualiserCascade.h"
#include "processor/Levels.h"
#include "processor/SectionFade.h"
#include "processor/Tuner.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// What the strip shows the player: written on the audio thread (latencyMs in preparation only,
// deviceLatencyMs by the program that plays the strip), read on the message thread without a lock.
struct ChannelStripReadOuts
{
    std::atomic<float> inputLevelDb { Levels::meterFloorDb }; // block peak before the gate, dBFS
    std::atomic<float> compressorInputLevelDb { Levels::meterFloorDb }; // block peak before the compressor, dBFS
    std::atomic<float> gainReductionDb { 0.0f }; // how far the compressor pulled the peak down, 0 to 24 dB
    std::atomic<float> tunerFrequencyHz { 0.0f }; // 0 = no pitch, or the tuner is off
    std::atomic<double> latencyMs { 0.0 }; // what the down-tune delays the signal by
    std::atomic<double> deviceLatencyMs { -1.0 }; // the audio device's input plus output latency; below 0: not known

    // What the meters and the tuner show without a signal: for a device that stopped delivering
    // blocks, whose last block's values would otherwise stay on show.
    void showNoSignal() noexcept
    {
        inputLevelDb.store (Levels::meterFloorDb, std::memory_order_relaxed);
        compressorInputLevelDb.store (Levels::meterFloorDb, std::memory_order_relaxed);
        gainReductionDb.store (0.0f, std::memory_order_relaxed);
        tunerFrequencyHz.store (0.0f, std::memory_order_relaxed);
    }
};

// The channel strip itself: down-tune, noise gate, compressor, distortion, four-band equaliser
// and output gain on one bass input, with the tuner beside the chain. The bass is mono, and so is
// every section: each runs once, on channel 0, and the result is copied to the other output
// channels last, so they are identical by construction. It knows nothing of parameters or hosts:
// each block comes with a snapshot of the settings.
//
// Nothing the player does steps the waveform: a switched section fades between its input and its
// output, and a moved setting glides to its new value (SectionFade); with the settings held
// still, every section plays exactly as it would with constants, and one that is off is skipped.
// The first block after a preparation takes its settings as they are, with no fade.
//
// Lifecycle: prepare() (allocates), then process() per block on the audio thread, which never
// allocates, locks or waits; prepare() again whenever the rate or the block size changes.
class ChannelStrip final
{
public:
    ChannelStrip();

    // Sizes every buffer and resets every state: the gate starts closed, meters at the floor.
    // The equaliser is designed for `settings`.
    void prepare (double sampleRate, int maximumBlockSize, const ChannelStripSettings& settings);

    // One block: channel 0 is the bass in (any other channel's input is ignored), every channel
    // carries the result. A block longer than prepared passes every section but the down-tune.
    // Audio thread only.
    void process (juce::AudioBuffer<float>& buffer, const ChannelStripSettings& settings) noexcept;

    // The delay the strip adds with these settings, in samples: 0 with the down-tune off, else
    // the selected engine's (the spectral engine's is the same at every rate, the single-note
    // engine's is its delay at an attack). Any thread.
    int latencySamples (const ChannelStripSettings& settings) const noexcept;

    // The most latencySamples() can be at the prepared rate, whatever the settings. Any thread.
    int longestLatencySamples() const noexcept;

    const ChannelStripReadOuts& readOuts() const noexcept { return readOutValues; }

    // The desktop app tells the strip what its audio device adds, for the latency line; a
    // negative figure when no device plays. Message thread.
    void setDeviceLatencyMs (double milliseconds) noexcept { readOutValues.deviceLatencyMs.store (milliseconds, std::memory_order_relaxed); }
    // See ChannelStripReadOuts::showNoSignal. Not while blocks are processed.
    void showNoSignal() noexcept { readOutValues.showNoSignal(); }

private:
    // The bass as each section sees it: one channel of the block.
    using MonoBlock = juce::dsp::AudioBlock<float>;

    static void sanitiseInput (MonoBlock mono) noexcept;
    void recoverFromNonFiniteOutput (MonoBlock mono) noexcept;

    // Points the switches' fades and the settings' glides at this block's settings; the first
    // block after a preparation, and a section that rests off, take them at once.
    void followSettings (const ChannelStripSettings& settings) noexcept;

    // Runs one section over the block through its switch: skipped while it rests off, alone
    // while it rests on, and otherwise in short parts, each faded from its input to its output.
    template <typename Section>
    void playThroughSwitch (SectionFade& fade, MonoBlock mono, Section&& section) noexcept;

    void processDownTune (MonoBlock mono, const ChannelStripSettings& settings) noexcept;
    void processGate (MonoBlock mono, const ChannelStripSettings& settings) noexcept;
    void processCompressor (MonoBlock mono) noexcept;
    void processDistortion (MonoBlock mono) noexcept;
    void processEqualiser (MonoBlock mono) noexcept;
    void processOutputGain (MonoBlock mono) noexcept;

    // Builds the four equaliser coefficient sets from the band gains (dB) and the sample rate.
    // Allocation-free; skips the design of a band when neither its gain nor the rate has
    // changed, which gives the same filtering as designing it afresh.
    void updateEqCoefficients (const std::array<float, 4>& gainsDb) noexcept;

    ChannelStripReadOuts readOutValues;

    // The chosen down-tune engine shifts every block; the other listens, so that its history is
    // current the moment it is chosen. The output glides from one to the other (monoShare 0:
    // spectral, 1: single-note).
    SpectralPitchShifter pitchShifter;
    MonoPitchShifter monoShifter;
    std::vector<float> shiftedSamples, monoShiftedSamples;
    bool shifterPrepared = false;
    float monoShare = 0.0f;
    float monoShareStep = 0.0f;
    bool monoSelected = false;
    int publishedLatencySamples = 0;
    // Each engine's latency, fixed in preparation; read by the message thread too.
    std::atomic<int> spectralLatencySamples { 0 }, monoLatencySamples { 0 };

    Tuner tuner;

    juce::dsp::Compressor<float> compressor;
    // The sections that run the equaliser's four designs (bass, low mid, middle, treble).
    EqualiserCascade equaliser;

    double currentSampleRate = 44100.0;
    float gateEnvelope = 0.0f;

    // Each section's switch, and the settings that would step the output if they jumped, in the
    // units the sections compute with (linear gains, the compressor's dB and ratio, the
    // equaliser's dB). The gate's release only shapes how fast it closes, so it is read as it is.
    SectionFade downTuneFade, gateFade, compressorFade, distortionFade, eqFade;
    GlidingValue gateOpenLevel, gateGain, compThresholdDb, compRatio, compGain;
    GlidingValue drive, wetShare, distortionGain, outputGain;
    std::array<GlidingValue, 4> bandGainsDb;
    bool settingsHeard = false; // a block has been played since the last preparation

    // A section's input while its switch fades: the parts a fade runs in are this long.
    static constexpr int fadePartLength = 32;
    std::array<float, fadePartLength> sectionInput {};

    // What the equaliser's coefficients were last designed for: each band's gain in dB and the
    // rate. The first call always designs.
    std::array<float, 4> designedBandGainsDb {};
    double designedSampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
