#pragma once

#include "pitchshift/SpectralPitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// The channel strip: down-tune, noise gate, compressor, distortion, four-band equaliser and
// output gain on one bass input, played as an identical stereo pair, with a tuner beside the
// chain. The standalone engine hands it two-channel blocks whose channel 0 carries the input.
class OrvaneDeepcutAudioProcessor final : public juce::AudioProcessor
{
public:
    OrvaneDeepcutAudioProcessor();
    ~OrvaneDeepcutAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Called on the audio thread; never allocates, locks or waits.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Builds the four equaliser coefficient sets from the band gains and the sample rate.
    // Allocation-free; skips the design when neither a band gain nor the rate has changed,
    // which gives the same filtering as designing them afresh.
    void updateEqCoefficients();

    // Tuner: the raw input is collected in a ring and analysed about ten times a second.
    static constexpr int tunerRingSize = 4096;
    static constexpr int tunerDecimation = 4;
    static constexpr int tunerWindowSize = tunerRingSize / tunerDecimation;

    // Appends a block of raw input and runs the analysis when it is due. Audio thread only.
    void pushTunerSamples (const float* samples, int numSamples);
    // Normalised autocorrelation of the decimated ring; updates tunerFrequencyHz.
    void analyseTunerPitch();

    // A blob larger than this is refused before it reaches the XML parser, which has no nesting
    // limit; a real one is about 1.5 KB.
    static constexpr int maximumStateBlobBytes = 64 * 1024;

    // Whether setStateInformation would take this blob: the right wrapping, XML and root element.
    static bool isUsableStateBlob (const void* data, int sizeInBytes);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Read-outs for the editor: written on the audio thread (latencyMs by prepareToPlay only)
    // and read on the message thread without a lock.
    std::atomic<float> tunerFrequencyHz { 0.0f };
    std::atomic<double> latencyMs { 0.0 };
    std::atomic<float> inputLevelDb { -80.0f };
    std::atomic<float> compressorInputLevelDb { -80.0f };
    std::atomic<float> gainReductionDb { 0.0f };

private:
    //==============================================================================
    // The parameters' atomic values, looked up once at construction so that no block
    // searches for a parameter by its name.
    struct ParameterHandles
    {
        explicit ParameterHandles (juce::AudioProcessorValueTreeState& state);

        std::atomic<float>& downTuneOn;
        std::atomic<float>& tunerOn;
        std::atomic<float>& gateOn;
        std::atomic<float>& compressorOn;
        std::atomic<float>& distortionOn;
        std::atomic<float>& eqOn;
        std::atomic<float>& gateThreshold;
        std::atomic<float>& gateRelease;
        std::atomic<float>& gateGain;
        std::atomic<float>& compThreshold;
        std::atomic<float>& compRatio;
        std::atomic<float>& compGain;
        std::atomic<float>& drive;
        std::atomic<float>& mix;
        std::atomic<float>& distGain;
        std::atomic<float>& bass;
        std::atomic<float>& lowMid;
        std::atomic<float>& middle;
        std::atomic<float>& treble;
        std::atomic<float>& output;
    };

    using EqFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                    juce::dsp::IIR::Coefficients<float>>;

    void sanitiseInput (juce::AudioBuffer<float>& buffer) const;
    void processGate (juce::dsp::AudioBlock<float> block);
    void processCompressor (juce::dsp::AudioBlock<float> block, float peakBeforeCompressor);
    void processDistortion (juce::dsp::AudioBlock<float> block);
    void processEqualiser (juce::dsp::AudioBlock<float> block);

    // Turns unreadable or out-of-range values of a restored state into safe ones, in place.
    void sanitiseRestoredState (juce::ValueTree& restored) const;

    //==============================================================================
    ParameterHandles params;

    SpectralPitchShifter pitchShifter;
    juce::AudioBuffer<float> shiftBuffer;

    std::array<float, tunerRingSize> tunerBuffer {};
    int tunerWritePos = 0;
    int tunerFillCount = 0;
    int tunerSamplesSinceAnalysis = 0;

    juce::dsp::Compressor<float> compressor;
    EqFilter bassFilter, lowMidFilter, middleFilter, trebleFilter;

    double currentSampleRate = 44100.0;
    std::vector<float> gateEnvelopes;

    // What the equaliser's coefficients were last designed for: each band's gain in dB and the
    // rate. The first call always designs.
    std::array<float, 4> designedBandGainsDb {};
    double designedSampleRate = 0.0;

    // Channels the compressor and the equaliser were prepared for: their per-channel state holds
    // no more, so a wider block is processed on these channels only.
    int preparedChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDeepcutAudioProcessor)
};
