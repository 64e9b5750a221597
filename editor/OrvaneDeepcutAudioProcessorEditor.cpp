#include "editor/OrvaneDeepcutAudioProcessorEditor.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "processor/ParameterIds.h"

#include <array>
#include <cmath>
#include <utility>

namespace
{
constexpr int editorWidth = 760;
constexpr int editorHeight = 720;
// About 30 updates a second: the meters look continuous and the work stays negligible.
constexpr int updatePeriodMs = 33;

// A switch parameter is on above the middle of its 0..1 range.
constexpr float switchOnThreshold = 0.5f;

// A dimmed knob stays readable; a dimmed meter recedes further, as it shows nothing useful.
constexpr float disabledKnobAlpha = 0.35f;
constexpr float disabledMeterAlpha = 0.25f;

// Meter ballistics per tick: a level rises fast so peaks show, and falls slowly so they can be
// read. Gain reduction is steadier in both directions.
constexpr float levelRiseFactor = 0.65f;
constexpr float levelFallFactor = 0.1f;
constexpr float gainReductionRiseFactor = 0.55f;
constexpr float gainReductionFallFactor = 0.12f;

float smoothTowards (float current, float target, float riseFactor, float fallFactor)
{
    const auto factor = target > current ? riseFactor : fallFactor;
    return current + (target - current) * factor;
}

bool isOn (const std::atomic<float>& switchValue)
{
    return switchValue.load (std::memory_order_relaxed) > switchOnThreshold;
}

//==============================================================================
// Knob look: the default rotary knob with the strip's colours.
constexpr int knobTextBoxWidth = 72;
constexpr int knobTextBoxHeight = 20;
constexpr float knobCaptionHeight = 12.0f;

// Every knob's slider is 100 high, its value box included; the caption sits right under it.
constexpr int knobSliderHeight = 100;
constexpr int knobCaptionBoxHeight = 22;

struct KnobPlacement
{
    int sliderX, sliderY, sliderWidth;
    int labelX, labelWidth;
};

// The gate and compressor knobs: two side by side with a third centred under them. The
// compressor's captions are wider than its narrow sliders so "THRESHOLD" fits.
constexpr std::array<KnobPlacement, 6> dynamicsKnobPlacements { {
    { 265, 125, 92, 265, 92 },
    { 365, 125, 92, 365, 92 },
    { 315, 250, 92, 315, 92 },
    { 540, 125, 72, 535, 82 },
    { 615, 125, 72, 610, 82 },
    { 575, 250, 82, 575, 82 },
} };

constexpr int knobRowY = 455;
constexpr int distortionRowX = 35;
constexpr int distortionRowStep = 89;
constexpr int distortionKnobWidth = 82;
constexpr int eqRowX = 335;
constexpr int eqRowStep = 80;
constexpr int eqRowEnd = 735;
constexpr int eqKnobWidth = 76;

// Knob index ranges governed by each section switch, in creation order.
constexpr int firstGateKnob = 0;
constexpr int numGateKnobs = 3;
constexpr int firstCompressorKnob = 3;
constexpr int numCompressorKnobs = 3;
constexpr int firstDistortionKnob = 6;
constexpr int numDistortionKnobs = 3;
// The four bands and the output gain: the output knob lives in the equaliser's panel.
constexpr int firstEqKnob = 9;
constexpr int numEqKnobs = 5;

//==============================================================================
// Painted layout, in editor coordinates.
constexpr float panelCornerSize = 10.0f;
constexpr float panelOutlineThickness = 2.0f;

const juce::Rectangle<float> downTunePanel { 15.0f, 85.0f, 180.0f, 300.0f };
const juce::Rectangle<float> gatePanel { 205.0f, 85.0f, 265.0f, 300.0f };
const juce::Rectangle<float> compressorPanel { 480.0f, 85.0f, 265.0f, 300.0f };
const juce::Rectangle<float> distortionPanel { 15.0f, 395.0f, 300.0f, 310.0f };
const juce::Rectangle<float> eqPanel { 325.0f, 395.0f, 420.0f, 310.0f };

constexpr float titleFontHeight = 28.0f;
constexpr float chainLineFontHeight = 13.0f;
constexpr float headingFontHeight = 15.0f;
constexpr float outputCaptionFontHeight = 11.0f;
constexpr float outputNoteFontHeight = 27.0f;
constexpr float outputFrequencyFontHeight = 10.0f;
constexpr float latencyFontHeight = 10.0f;

// The header's texts start at these x positions and keep the same margin on the right, so only
// they follow the editor's width.
constexpr float titleX = 25.0f;
constexpr float titleY = 15.0f;
constexpr float titleBoxHeight = 40.0f;
constexpr float chainLineX = 28.0f;
constexpr float chainLineY = 50.0f;
constexpr float chainLineBoxHeight = 22.0f;

// The heading sits in the top 38 pixels of the down-tune panel.
constexpr float headingBoxHeight = 38.0f;

// The output note block, under the tuner display, and the latency line at the panel's foot.
const juce::Rectangle<float> outputCaptionArea { 30.0f, 300.0f, 150.0f, 16.0f };
const juce::Rectangle<float> outputNoteArea { 30.0f, 315.0f, 150.0f, 30.0f };
const juce::Rectangle<float> outputFrequencyArea { 30.0f, 342.0f, 150.0f, 16.0f };
const juce::Rectangle<float> latencyArea { 25.0f, 362.0f, 160.0f, 18.0f };
} // namespace

//==============================================================================
// Lives with the editor, so that the processor's own code needs no GUI.
juce::AudioProcessorEditor* OrvaneDeepcutAudioProcessor::createEditor()
{
    return new OrvaneDeepcutAudioProcessorEditor (*this);
}

//==============================================================================
OrvaneDeepcutAudioProcessorEditor::OrvaneDeepcutAudioProcessorEditor (OrvaneDeepcutAudioProcessor& processorToEdit)
    : OrvaneDeepcutAudioProcessorEditor (processorToEdit, processorToEdit.parameters, processorToEdit.readOuts())
{
}

OrvaneDeepcutAudioProcessorEditor::OrvaneDeepcutAudioProcessorEditor (juce::AudioProcessor& processorToEdit,
                                                                      ParameterLayer& parametersToEdit,
                                                                      const ChannelStripReadOuts& readOutsToShow)
    : AudioProcessorEditor (processorToEdit)
    , parameters (parametersToEdit)
    , readOuts (readOutsToShow)
    , downTuneOnValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::downTuneOn))
    , gateThresholdValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::gateThreshold))
    , compThresholdValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::compThreshold))
    , tunerButton ("TUNER", EditorPalette::amber)
    , gateButton ("NOISE GATE", EditorPalette::amber)
    , compressorButton ("COMPRESSOR", EditorPalette::amber)
    , distortionButton ("DISTORTION", EditorPalette::distortionAccent)
    , eqButton ("EQUALIZER", EditorPalette::amber)
{
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    auto& state = parameters.valueTreeState();

    downTuneButton.setButtonText ("DOWN 1/2 STEP");
    downTuneButton.setClickingTogglesState (true);
    downTuneButton.setColour (juce::ToggleButton::textColourId, EditorPalette::captionText);
    downTuneButton.setColour (juce::ToggleButton::tickColourId, EditorPalette::amber);
    downTuneButton.setColour (juce::ToggleButton::tickDisabledColourId, EditorPalette::disabledTick);
    addAndMakeVisible (downTuneButton);

    addAndMakeVisible (tunerButton);
    addAndMakeVisible (tunerDisplay);

    downTuneAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::downTuneOn, downTuneButton);
    tunerAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::tunerOn, tunerButton);

    addAndMakeVisible (gateButton);
    addAndMakeVisible (compressorButton);
    addAndMakeVisible (distortionButton);
    addAndMakeVisible (eqButton);
    gateAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::gateOn, gateButton);
    compressorAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::compressorOn, compressorButton);
    distortionAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::distortionOn, distortionButton);
    eqAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::eqOn, eqButton);

    // This order is the knob index order that updateSectionEnablement relies on.
    createKnob (ParameterIds::gateThreshold, "THRESHOLD");
    createKnob (ParameterIds::gateRelease, "RELEASE");
    createKnob (ParameterIds::gateGain, "GAIN");
    createKnob (ParameterIds::compThreshold, "THRESHOLD");
    createKnob (ParameterIds::compRatio, "RATIO");
    createKnob (ParameterIds::compGain, "GAIN");
    createKnob (ParameterIds::drive, "DRIVE");
    createKnob (ParameterIds::mix, "MIX");
    createKnob (ParameterIds::distGain, "GAIN");
    createKnob (ParameterIds::bass, "BASS");
    createKnob (ParameterIds::lowMid, "LOW MID");
    createKnob (ParameterIds::middle, "MIDDLE");
    createKnob (ParameterIds::treble, "TREBLE");
    createKnob (ParameterIds::output, "OUTPUT");

    addAndMakeVisible (gateMeter);
    addAndMakeVisible (compressorMeter);
    addAndMakeVisible (gainReductionMeter);

    // The knobs and meters match the switches before the first paint.
    updateSectionEnablement();

    setSize (editorWidth, editorHeight);
    startTimer (updatePeriodMs);
}

OrvaneDeepcutAudioProcessorEditor::~OrvaneDeepcutAudioProcessorEditor()
{
    stopTimer();
}

float OrvaneDeepcutAudioProcessorEditor::outputFrequency (float tunerFrequencyHz, bool downTuneOn)
{
    if (! downTuneOn)
        return tunerFrequencyHz;

    // One equal-tempered semitone down, in single precision like the rest of the note arithmetic.
    static const auto semitoneDownRatio = std::pow (2.0f, -1.0f / 12.0f);
    return tunerFrequencyHz > 0.0f ? tunerFrequencyHz * semitoneDownRatio : 0.0f;
}

juce::String OrvaneDeepcutAudioProcessorEditor::latencyText (double latencyMs)
{
    return "LATENCY: " + juce::String (latencyMs, 1) + " ms";
}

//==============================================================================
void OrvaneDeepcutAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();

    g.fillAll (EditorPalette::background);

    g.setColour (EditorPalette::amber);
    g.setFont (boldFont (titleFontHeight));
    g.drawText ("ORVANE DEEPCUT", juce::Rectangle<float> (titleX, titleY, width - 2.0f * titleX, titleBoxHeight), juce::Justification::centredLeft);

    g.setColour (EditorPalette::dimText);
    g.setFont (g.getCurrentFont().withHeight (chainLineFontHeight));
    g.drawText ("DOWNTUNE  >  GATE  >  COMPRESSOR  >  DISTORTION  >  EQ",
                juce::Rectangle<float> (chainLineX, chainLineY, width - 2.0f * chainLineX, chainLineBoxHeight),
                juce::Justification::centredLeft);

    const std::array<std::pair<juce::Rectangle<float>, bool>, 5> panels { {
        { downTunePanel, downTuneButton.getToggleState() },
        { gatePanel, gateButton.getToggleState() },
        { compressorPanel, compressorButton.getToggleState() },
        { distortionPanel, distortionButton.getToggleState() },
        { eqPanel, eqButton.getToggleState() },
    } };

    for (const auto& [bounds, on] : panels)
    {
        g.setColour (on ? EditorPalette::panelFillOn : EditorPalette::panelFillOff);
        g.fillRoundedRectangle (bounds, panelCornerSize);
        g.setColour (on ? EditorPalette::panelOutlineOn : EditorPalette::panelOutlineOff);
        g.drawRoundedRectangle (bounds, panelCornerSize, panelOutlineThickness);
    }

    // The other four panels are headed by their switches' captions.
    g.setColour (downTuneButton.getToggleState() ? EditorPalette::brightText : EditorPalette::mutedText);
    g.setFont (boldFont (headingFontHeight));
    g.drawText ("DOWNTUNE", downTunePanel.withHeight (headingBoxHeight), juce::Justification::centred);

    if (tunerButton.getToggleState())
    {
        // Which note leaves the strip: with the down-tune on, a half step below the one played.
        const auto downTuneOn = isOn (downTuneOnValue);
        const auto frequency = outputFrequency (readOuts.tunerFrequencyHz.load (std::memory_order_relaxed), downTuneOn);

        g.setColour (EditorPalette::dimText);
        g.setFont (boldFont (outputCaptionFontHeight));
        g.drawText ("OUTPUT", outputCaptionArea, juce::Justification::centred);

        g.setColour (downTuneOn ? EditorPalette::warmYellow : EditorPalette::brightText);
        g.setFont (boldFont (outputNoteFontHeight));
        g.drawText (noteNameForFrequency (frequency), outputNoteArea, juce::Justification::centred);

        g.setColour (EditorPalette::secondaryText);
        g.setFont (g.getCurrentFont().withHeight (outputFrequencyFontHeight));
        g.drawText (TunerDisplay::frequencyText (frequency), outputFrequencyArea, juce::Justification::centred);
    }

    g.setColour (EditorPalette::secondaryText);
    g.setFont (boldFont (latencyFontHeight));
    g.drawText (latencyText (readOuts.latencyMs.load (std::memory_order_relaxed)),
                latencyArea,
                juce::Justification::centred);
}

void OrvaneDeepcutAudioProcessorEditor::resized()
{
    // Fixed positions: a host that makes the editor larger only widens the header texts.
    for (size_t i = 0; i < dynamicsKnobPlacements.size(); ++i)
    {
        const auto& place = dynamicsKnobPlacements[i];
        auto& knob = *knobs[i];
        knob.slider.setBounds (place.sliderX, place.sliderY, place.sliderWidth, knobSliderHeight);
        knob.label.setBounds (place.labelX, place.sliderY + knobSliderHeight, place.labelWidth, knobCaptionBoxHeight);
    }

    auto placeInRow = [this] (int index, int x, int width)
    {
        auto& knob = *knobs[(size_t) index];
        knob.slider.setBounds (x, knobRowY, width, knobSliderHeight);
        knob.label.setBounds (x, knobRowY + knobSliderHeight, width, knobCaptionBoxHeight);
    };

    for (int i = 0; i < numDistortionKnobs; ++i)
        placeInRow (firstDistortionKnob + i, distortionRowX + distortionRowStep * i, distortionKnobWidth);

    auto eqIndex = firstEqKnob;

    for (int x = eqRowX; x < eqRowEnd; x += eqRowStep)
        placeInRow (eqIndex++, x, eqKnobWidth);

    gateButton.setBounds (245, 91, 185, 28);
    compressorButton.setBounds (520, 91, 185, 28);
    distortionButton.setBounds (70, 401, 190, 28);
    eqButton.setBounds (435, 401, 200, 28);

    downTuneButton.setBounds (35, 120, 140, 50);
    tunerButton.setBounds (50, 175, 110, 30);
    tunerDisplay.setBounds (30, 210, 150, 100);

    gateMeter.setBounds (215, 125, 42, 225);
    compressorMeter.setBounds (490, 125, 42, 225);
    gainReductionMeter.setBounds (693, 125, 42, 225);
}

//==============================================================================
void OrvaneDeepcutAudioProcessorEditor::timerCallback()
{
    updateSectionEnablement();

    // Hidden and at 0 while the tuner is off, so it never shows a stale pitch when switched on.
    const auto tunerOn = tunerButton.getToggleState();
    tunerDisplay.setVisible (tunerOn);
    tunerDisplay.setFrequency (tunerOn ? readOuts.tunerFrequencyHz.load (std::memory_order_relaxed) : 0.0f);

    smoothedInputLevel = smoothTowards (smoothedInputLevel,
                                        readOuts.inputLevelDb.load (std::memory_order_relaxed),
                                        levelRiseFactor,
                                        levelFallFactor);
    smoothedCompressorInputLevel = smoothTowards (smoothedCompressorInputLevel,
                                                  readOuts.compressorInputLevelDb.load (std::memory_order_relaxed),
                                                  levelRiseFactor,
                                                  levelFallFactor);
    smoothedGainReduction = smoothTowards (smoothedGainReduction,
                                           readOuts.gainReductionDb.load (std::memory_order_relaxed),
                                           gainReductionRiseFactor,
                                           gainReductionFallFactor);

    gateMeter.setLevel (smoothedInputLevel);
    compressorMeter.setLevel (smoothedCompressorInputLevel);
    gainReductionMeter.setLevel (smoothedGainReduction);

    gateMeter.setThreshold (gateThresholdValue.load (std::memory_order_relaxed));
    compressorMeter.setThreshold (compThresholdValue.load (std::memory_order_relaxed));

    repaint();
}

//==============================================================================
void OrvaneDeepcutAudioProcessorEditor::createKnob (const juce::String& parameterId, const juce::String& caption)
{
    auto knob = std::make_unique<Knob>();

    // No range or suffix here: the attachment brings the parameter's range, default and text.
    auto& slider = knob->slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobTextBoxWidth, knobTextBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, EditorPalette::amber);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, EditorPalette::knobTrack);
    slider.setColour (juce::Slider::thumbColourId, EditorPalette::knobThumb);

    auto& label = knob->label;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, EditorPalette::captionText);
    label.setFont (boldFont (knobCaptionHeight));

    addAndMakeVisible (slider);
    addAndMakeVisible (label);

    knobAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters.valueTreeState(), parameterId, slider));
    knobs.push_back (std::move (knob));
}

void OrvaneDeepcutAudioProcessorEditor::updateSectionEnablement()
{
    const auto gateOn = gateButton.getToggleState();
    const auto compressorOn = compressorButton.getToggleState();

    setKnobRangeEnabled (firstGateKnob, numGateKnobs, gateOn);
    setKnobRangeEnabled (firstCompressorKnob, numCompressorKnobs, compressorOn);
    setKnobRangeEnabled (firstDistortionKnob, numDistortionKnobs, distortionButton.getToggleState());
    setKnobRangeEnabled (firstEqKnob, numEqKnobs, eqButton.getToggleState());

    gateMeter.setAlpha (gateOn ? 1.0f : disabledMeterAlpha);
    compressorMeter.setAlpha (compressorOn ? 1.0f : disabledMeterAlpha);
    gainReductionMeter.setAlpha (compressorOn ? 1.0f : disabledMeterAlpha);
}

void OrvaneDeepcutAudioProcessorEditor::setKnobRangeEnabled (int firstKnob, int numKnobs, bool enabled)
{
    const auto alpha = enabled ? 1.0f : disabledKnobAlpha;

    for (auto i = firstKnob; i < firstKnob + numKnobs; ++i)
    {
        auto& knob = *knobs[(size_t) i];
        knob.slider.setEnabled (enabled);
        knob.slider.setAlpha (alpha);
        // Only dimmed: a label takes no input, and a disabled one would change its colour.
        knob.label.setAlpha (alpha);
    }
}
