#pragma once

#include "pitchshift/MonoPitchShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "processor/ChannelStripSettings.h"
#include "processor/Levels.h"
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

    const ChannelStripReadOuts& readOuts() const noexcept { return readOutValues; }

    // The desktop app tells the strip what its audio device adds, for the latency line; a
    // negative figure when no device plays. Message thread.
    void setDeviceLatencyMs (double milliseconds) noexcept { readOutValues.deviceLatencyMs.store (milliseconds, std::memory_order_relaxed); }
    // See ChannelStripReadOuts::showNoSignal. Not while blocks are processed.
    void showNoSignal() noexcept { readOutValues.showNoSignal(); }

private:
    // The bass as each section sees it: one channel of the block.
    using MonoBlock = juce::dsp::AudioBlock<float>;
    using EqFilter = juce::dsp::IIR::Filter<float>;

    static void sanitiseInput (MonoBlock mono) noexcept;
    void recoverFromNonFiniteOutput (MonoBlock mono) noexcept;
    void processDownTune (MonoBlock mono, const ChannelStripSettings& settings) noexcept;
    void processGate (MonoBlock mono, const ChannelStripSettings& settings) noexcept;
    void processCompressor (MonoBlock mono, float peakBeforeCompressor, const ChannelStripSettings& settings) noexcept;
    static void processDistortion (MonoBlock mono, const ChannelStripSettings& settings) noexcept;
    void processEqualiser (MonoBlock mono, const ChannelStripSettings& settings) noexcept;

    // Builds the four equaliser coefficient sets from the band gains and the sample rate.
    // Allocation-free; skips the design when neither a band gain nor the rate has changed,
    // which gives the same filtering as designing them afresh.
    void updateEqCoefficients (const ChannelStripSettings& settings) noexcept;

    ChannelStripReadOuts readOutValues;

    // Both down-tune engines hear every block, so either one's history is current the moment it
    // is chosen; the output glides from one to the other (monoShare 0: spectral, 1: single-note).
    SpectralPitchShifter pitchShifter;
    MonoPitchShifter monoShifter;
    std::vector<float> shiftedSamples, monoShiftedSamples;
    bool shifterPrepared = false;
    float monoShare = 0.0f;
    float monoShareStep = 0.0f;
    bool monoSelected = false;
    bool engineHeard = false; // a down-tuned block has been played since the last preparation
    int publishedLatencySamples = 0;
    // Each engine's latency, fixed in preparation; read by the message thread too.
    std::atomic<int> spectralLatencySamples { 0 }, monoLatencySamples { 0 };

    Tuner tuner;

    juce::dsp::Compressor<float> compressor;
    EqFilter bassFilter, lowMidFilter, middleFilter, trebleFilter;

    double currentSampleRate = 44100.0;
    float gateEnvelope = 0.0f;

    // What the equaliser's coefficients were last designed for: each band's gain in dB and the
    // rate. The first call always designs.
    std::array<float, 4> designedBandGainsDb {};
    double designedSampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
