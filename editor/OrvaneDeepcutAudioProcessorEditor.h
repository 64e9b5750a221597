#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// The name of the equal-tempered note nearest to a frequency (A4 = 440 Hz), without an octave
// number; "--" when there is no pitch (0 or less, or not a finite number).
juce::String noteNameForFrequency (float frequencyHz);

// The channel strip's user interface: five section panels, six switches, fourteen knobs bound to
// the processor's parameters, three level meters, the tuner read-out and the latency line. Every
// child sits at a fixed position; a 33 ms timer polls the processor's read-outs.
//
// Runs on the message thread only. The owner destroys it before the processor.
class OrvaneDeepcutAudioProcessorEditor final : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    //==============================================================================
    // A rotary knob and the caption under it; created, shown and destroyed together.
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
    };

    //==============================================================================
    // A vertical bar meter. Input mode shows a level in dBFS (green, yellow above -12 dB, red above
    // -3 dB) with a threshold marker; gain-reduction mode shows a reduction growing downwards
    // from the top. It keeps no history: the editor smooths what it feeds in.
    class LevelMeter final : public juce::Component
    {
    public:
        static constexpr int inputMode = 0;
        static constexpr int gainReductionMode = 1;

        explicit LevelMeter (int meterMode);

        void setLevel (float newLevelDb);
        void setThreshold (float newThresholdDb);

        int getMode() const noexcept { return mode; }
        float getLevel() const noexcept { return level; }
        float getThreshold() const noexcept { return threshold; }

        // The level with one decimal and " dB", as printed under the bar.
        static juce::String valueText (float levelDb);

        //==============================================================================
        void paint (juce::Graphics& g) override;

    private:
        int mode;
        float level = -80.0f;
        float threshold = -80.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
    };

    //==============================================================================
    // A section's on/off switch: a round LED with a soft halo, lit in the section's accent while
    // on, and the section's name. It draws no background, so the panel shows through.
    class SectionToggleButton final : public juce::ToggleButton
    {
    public:
        SectionToggleButton (const juce::String& caption, juce::Colour accent);

        juce::Colour getAccentColour() const noexcept { return accentColour; }

        //==============================================================================
        // Public so that each look (off, on, hovered, pressed) can be drawn on its own.
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        juce::Colour accentColour;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionToggleButton)
    };

    //==============================================================================
    // The chromatic tuner's read-out: the nearest note, the pitch in Hz, a centre line with a dot
    // that turns green within 5 cents, an arrow on the side to tune towards, and a status text.
    // It adds no smoothing of its own; the analysis already steadies the reading.
    class TunerDisplay final : public juce::Component
    {
    public:
        // Where a pitch lies against the nearest equal-tempered note.
        struct Reading
        {
            float noteFrequencyHz;
            float cents;
            bool inTune;
        };

        TunerDisplay();

        void setFrequency (float newFrequencyHz);
        float getFrequency() const noexcept { return frequency; }

        // For a frequency above 0.
        static Reading readingFor (float frequencyHz);
        // "IN TUNE", or which way to turn the peg and by how many cents.
        static juce::String statusText (const Reading& reading);
        // The frequency with one decimal and " Hz", or "-- Hz" when there is no pitch.
        static juce::String frequencyText (float frequencyHz);

        //==============================================================================
        void paint (juce::Graphics& g) override;

    private:
        float frequency = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDisplay)
    };

    //==============================================================================
    explicit OrvaneDeepcutAudioProcessorEditor (OrvaneDeepcutAudioProcessor& processorToEdit);

    // An editor bound to a processor's parameters that shows read-outs from elsewhere: the
    // snapshot tool and the tests show exactly the meter and tuner values they name.
    OrvaneDeepcutAudioProcessorEditor (juce::AudioProcessor& processorToEdit,
                                       ParameterLayer& parametersToEdit,
                                       const ChannelStripReadOuts& readOutsToShow);
    ~OrvaneDeepcutAudioProcessorEditor() override;

    // The frequency that leaves the strip for a tuner reading: the down-tune lowers it by one
    // equal-tempered semitone. No pitch stays no pitch.
    static float outputFrequency (float tunerFrequencyHz, bool downTuneOn);
    static juce::String latencyText (double latencyMs);

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // The 33 ms tick. Public so that tools and tests can step the display without a message loop.
    void timerCallback() override;

private:
    //==============================================================================
    // Tests reach the children through this; the product never does.
    friend struct EditorTestAccess;

    void createKnob (const juce::String& parameterId, const juce::String& caption);
    void updateSectionEnablement();
    void setKnobRangeEnabled (int firstKnob, int numKnobs, bool enabled);

    //==============================================================================
    ParameterLayer& parameters;
    const ChannelStripReadOuts& readOuts;

    // The parameter values read at every tick and paint, looked up once.
    const std::atomic<float>& downTuneOnValue;
    const std::atomic<float>& gateThresholdValue;
    const std::atomic<float>& compThresholdValue;

    // Declaration order matters: members are destroyed in reverse, so every attachment goes
    // before the control it is bound to.
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> knobAttachments;

    juce::ToggleButton downTuneButton { "DOWN 1/2 STEP" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> downTuneAttachment;

    SectionToggleButton tunerButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> tunerAttachment;
    TunerDisplay tunerDisplay;

    SectionToggleButton gateButton;
    SectionToggleButton compressorButton;
    SectionToggleButton distortionButton;
    SectionToggleButton eqButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> gateAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> compressorAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> distortionAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> eqAttachment;

    LevelMeter gateMeter { LevelMeter::inputMode };
    LevelMeter compressorMeter { LevelMeter::inputMode };
    LevelMeter gainReductionMeter { LevelMeter::gainReductionMode };

    float smoothedInputLevel = -80.0f;
    float smoothedCompressorInputLevel = -80.0f;
    float smoothedGainReduction = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDeepcutAudioProcessorEditor)
};
