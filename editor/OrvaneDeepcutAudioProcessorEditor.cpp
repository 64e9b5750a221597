#include "editor/OrvaneDeepcutAudioProcessorEditor.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "editor/LatencyLine.h"
#include "pitchshift/Transposition.h"
#include "processor/ChannelStrip.h"
#include "processor/EqualiserBands.h"
#include "processor/Levels.h"
#include "processor/MidiControl.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayer.h"
#include "processor/ParameterTable.h"

#include <array>
#include <utility>

namespace
{
using Section = OrvaneDeepcutAudioProcessorEditor::Section;

constexpr int editorWidth = 760;
constexpr int editorHeight = 720;
// About 30 updates a second: the meters look continuous and the work stays negligible.
constexpr int updatePeriodMs = 33;

// A dimmed meter recedes further than a dimmed knob, as it shows nothing useful. The engine
// switch dims like a knob: its choice still reads.
constexpr float dimmedMeterAlpha = 0.25f;
constexpr float dimmedSwitchAlpha = 0.35f;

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
    return switchIsOn (switchValue.load (std::memory_order_relaxed));
}

//==============================================================================
// The knobs: what each one drives, its caption, where it sits and which section switch makes it
// active. This one table creates, places and enables them.
struct KnobSpec
{
    const char* parameterId;
    const char* caption;
    Section panel;
    // The knob's top-left corner in its panel and its width, which is the caption's; the knob
    // itself (sliderWidth) is centred above its caption.
    int x, y, width;
    int sliderWidth;
    std::optional<Section> governedBy;
};

// Knob rows, from the panel's top edge: the dynamics panels hold two rows between their meters,
// level with the meters' tops; the distortion and equaliser panels one row.
constexpr int upperRowY = 40;
constexpr int lowerRowY = 165;
constexpr int singleRowY = 60;

// The output gain sits in the equaliser's panel, but the output stage acts whatever the
// equaliser's switch says, so its knob does too.
constexpr std::optional<Section> alwaysActive;

// The compressor's two upper knobs share the 161 pixels between its meters; their captions are
// wider than the knobs so that "THRESHOLD" fits.
// clang-format off
constexpr std::array<KnobSpec, 14> knobTable { {
    //  parameter                  caption      panel                 x    y           width slider governed by
    { ParameterIds::gateThreshold, "THRESHOLD", Section::gate,        60,  upperRowY,  92,   92,    Section::gate },
    { ParameterIds::gateRelease,   "RELEASE",   Section::gate,        160, upperRowY,  92,   92,    Section::gate },
    { ParameterIds::gateGain,      "GAIN",      Section::gate,        110, lowerRowY,  92,   92,    Section::gate },
    { ParameterIds::compThreshold, "THRESHOLD", Section::compressor,  53,  upperRowY,  80,   72,    Section::compressor },
    { ParameterIds::compRatio,     "RATIO",     Section::compressor,  133, upperRowY,  80,   72,    Section::compressor },
    { ParameterIds::compGain,      "GAIN",      Section::compressor,  92,  lowerRowY,  82,   82,    Section::compressor },
    { ParameterIds::drive,         "DRIVE",     Section::distortion,  20,  singleRowY, 82,   82,    Section::distortion },
    { ParameterIds::mix,           "MIX",       Section::distortion,  109, singleRowY, 82,   82,    Section::distortion },
    { ParameterIds::distGain,      "GAIN",      Section::distortion,  198, singleRowY, 82,   82,    Section::distortion },
    { ParameterIds::bass,          "BASS",      Section::equaliser,   10,  singleRowY, 76,   76,    Section::equaliser },
    { ParameterIds::lowMid,        "LOW MID",   Section::equaliser,   90,  singleRowY, 76,   76,    Section::equaliser },
    { ParameterIds::middle,        "MIDDLE",    Section::equaliser,   170, singleRowY, 76,   76,    Section::equaliser },
    { ParameterIds::treble,        "TREBLE",    Section::equaliser,   250, singleRowY, 76,   76,    Section::equaliser },
    { ParameterIds::output,        "OUTPUT",    Section::equaliser,   330, singleRowY, 76,   76,    alwaysActive },
} };
// clang-format on

// The parameter's name and range, from the parameter table: "Gate Release, 20 to 500 ms". A
// ratio's unit goes on both ends ("Comp Ratio, 1:1 to 20:1"). Every range end is a whole number.
juce::String knobTooltip (const char* parameterId)
{
    const auto* spec = ParameterTable::find (parameterId);

    if (spec == nullptr)
        return {};

    const juce::String unit (spec->label);
    const auto isRatio = unit.startsWithChar (':');
    const juce::String start (juce::roundToInt (spec->start));
    const juce::String end (juce::roundToInt (spec->end));

    auto text = juce::String (spec->name);

    // An equaliser band says where it acts: "Low Mid (peak at 300 Hz), -12 to 12 dB".
    const std::pair<const char*, EqualiserBands::Band> bands[] { { ParameterIds::bass, EqualiserBands::bass },
                                                                 { ParameterIds::lowMid, EqualiserBands::lowMid },
                                                                 { ParameterIds::middle, EqualiserBands::middle },
                                                                 { ParameterIds::treble, EqualiserBands::treble } };

    for (const auto& [id, band] : bands)
        if (juce::String (id) == parameterId)
            text << " (" << band.shape << " at " << juce::roundToInt (band.frequencyHz) << " Hz)";

    return text + ", " + (isRatio ? start + unit : start) + " to " + (isRatio ? end + unit : end + " " + unit);
}

// How far one wheel notch or arrow key moves a knob, by the parameter's unit: half a decibel is
// the smallest change of level a player hears, 5 ms of release, a tenth of a ratio, one percent.
double fineStepFor (const char* parameterId)
{
    const auto* spec = ParameterTable::find (parameterId);

    if (spec == nullptr)
        return 0.0;

    const juce::String unit (spec->label);

    if (unit == "dB")
        return 0.5;

    if (unit == "ms")
        return 5.0;

    return (double) spec->interval;
}

//==============================================================================
// Painted layout, in editor coordinates.
constexpr float panelCornerSize = 10.0f;
constexpr float panelOutlineThickness = 2.0f;

// A section switch, and the down-tune panel's heading, head their panel: centred, just below its
// top edge.
constexpr int headingTopInset = 6;
constexpr int headingHeight = 28;

// The sections' switches in their panels' headings, listed as the knobs are: each names its
// parameter, caption, accent and width.
struct SectionSwitchSpec
{
    Section section;
    const char* parameterId;
    const char* caption;
    const juce::Colour& accent;
    int width;
};

// clang-format off
const std::array<SectionSwitchSpec, 4> sectionSwitchTable { {
    //  section               parameter                   caption       accent                            width
    { Section::gate,       ParameterIds::gateOn,       "NOISE GATE", EditorPalette::amber,             185 },
    { Section::compressor, ParameterIds::compressorOn, "COMPRESSOR", EditorPalette::amber,             185 },
    { Section::distortion, ParameterIds::distortionOn, "DISTORTION", EditorPalette::distortionAccent,  190 },
    { Section::equaliser,  ParameterIds::eqOn,         "EQUALIZER",  EditorPalette::amber,             200 },
} };
// clang-format on

juce::Rectangle<int> headingArea (Section section, int width)
{
    const auto panel = OrvaneDeepcutAudioProcessorEditor::panelArea (section);
    return { panel.getCentreX() - width / 2, panel.getY() + headingTopInset, width, headingHeight };
}

// Meters stand at the sides of the dynamics panels, level with the upper row of knobs.
constexpr int meterSideInset = 10;
constexpr int meterWidth = 42;
constexpr int meterHeight = 225;

enum class PanelSide
{
    left,
    right
};

juce::Rectangle<int> meterArea (Section section, PanelSide side)
{
    const auto panel = OrvaneDeepcutAudioProcessorEditor::panelArea (section);
    const auto x = side == PanelSide::left ? panel.getX() + meterSideInset : panel.getRight() - meterSideInset - meterWidth;
    return { x, panel.getY() + upperRowY, meterWidth, meterHeight };
}

// The down-tune panel, top to bottom: the heading; the down-tune switch with the engine switch
// under it; the tuner switch; the tuner display, which takes every pixel the others leave so its
// note can be as large as possible; the output note block; the latency line at the foot.
constexpr int downTuneSwitchWidth = 140;
constexpr int downTuneSwitchHeight = 26;
constexpr int engineSwitchWidth = 100;
constexpr int engineSwitchHeight = 18;
constexpr int tunerSwitchWidth = 110;
constexpr int tunerSwitchHeight = 26;
constexpr int smallGap = 2;
constexpr int downTuneContentInset = 9;
// Each text row is just taller than its font (11, 27, 10 and 10 pixels). The wider gap above the
// output block sets it apart from the tuner's status line.
constexpr int outputCaptionHeight = 13;
constexpr int outputNoteHeight = 28;
constexpr int outputFrequencyHeight = 12;
// Two rows: the device's part of the latency line goes under the chain's, as both do not fit
// the panel's width at the smallest legible text.
constexpr int latencyHeight = 26;
constexpr int outputBlockGap = 8;
constexpr int latencyGap = 4;
constexpr int bottomMargin = 5;

struct DownTunePanelLayout
{
    juce::Rectangle<int> heading, downTuneSwitch, engineSwitch, tunerSwitch, tunerDisplay;
    juce::Rectangle<int> outputCaption, outputNote, outputFrequency, latency;
};

DownTunePanelLayout downTunePanelLayout()
{
    auto area = OrvaneDeepcutAudioProcessorEditor::panelArea (Section::downTune);
    const auto centred = [] (juce::Rectangle<int> row, int width)
    { return row.withSizeKeepingCentre (width, row.getHeight()); };

    DownTunePanelLayout layout;
    layout.heading = headingArea (Section::downTune, area.getWidth() - 2 * downTuneContentInset);
    area.setTop (layout.heading.getBottom());
    layout.downTuneSwitch = centred (area.removeFromTop (downTuneSwitchHeight), downTuneSwitchWidth);
    area.removeFromTop (smallGap);
    layout.engineSwitch = centred (area.removeFromTop (engineSwitchHeight), engineSwitchWidth);
    area.removeFromTop (smallGap);
    layout.tunerSwitch = centred (area.removeFromTop (tunerSwitchHeight), tunerSwitchWidth);
    area.removeFromTop (smallGap);

    area.reduce (downTuneContentInset, 0);
    area.removeFromBottom (bottomMargin);
    layout.latency = area.removeFromBottom (latencyHeight);
    area.removeFromBottom (latencyGap);
    layout.outputFrequency = area.removeFromBottom (outputFrequencyHeight);
    layout.outputNote = area.removeFromBottom (outputNoteHeight);
    layout.outputCaption = area.removeFromBottom (outputCaptionHeight);
    area.removeFromBottom (outputBlockGap);
    layout.tunerDisplay = area;
    return layout;
}

constexpr float titleFontHeight = 28.0f;
constexpr float chainLineFontHeight = 13.0f;
constexpr float headingFontHeight = 15.0f;
constexpr float outputCaptionFontHeight = 11.0f;
constexpr float outputNoteFontHeight = 27.0f;
constexpr float outputFrequencyFontHeight = smallestFontHeight;
// One size below the other small captions, so that the chain and the device figures fit one line.
constexpr float latencyFontHeight = smallestFontHeight;

// The header's texts start at these x positions and keep the same margin on the right, so only
// they follow the editor's width.
constexpr float titleX = 25.0f;
constexpr float titleY = 15.0f;
constexpr float titleBoxHeight = 40.0f;
constexpr float chainLineX = 28.0f;
constexpr float chainLineY = 50.0f;
constexpr float chainLineBoxHeight = 22.0f;

// The title row's right end: UNDO, REDO and the A/B switch, level with the title, their right
// edge on the panels'.
constexpr int titleControlsY = 24;
constexpr int titleControlsHeight = 24;
constexpr int historyButtonWidth = 58;
constexpr int compareSwitchWidth = 64;
constexpr int titleControlsGap = 8;
constexpr int titleControlsRightMargin = 15;

// T, with no modifier but Shift (caps lock gives a capital).
bool isTunerKey (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return ! modifiers.isCommandDown() && ! modifiers.isCtrlDown() && ! modifiers.isAltDown()
           && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 't';
}
} // namespace

//==============================================================================
// Lives with the editor, so that the processor's own code needs no GUI.
juce::AudioProcessorEditor* OrvaneDeepcutAudioProcessor::createEditor()
{
    return new OrvaneDeepcutAudioProcessorEditor (*this);
}

//==============================================================================
OrvaneDeepcutAudioProcessorEditor::OrvaneDeepcutAudioProcessorEditor (OrvaneDeepcutAudioProcessor& processorToEdit)
    : OrvaneDeepcutAudioProcessorEditor (processorToEdit, processorToEdit.parameters, processorToEdit.readOuts(), &processorToEdit.midiControl())
{
    // The plugin's reference pitch lives with the processor, so that it outlasts the editor and
    // travels with the host's session.
    referenceKeeper = &processorToEdit;
    setTunerReference (processorToEdit.getTunerReference());
}

OrvaneDeepcutAudioProcessorEditor::OrvaneDeepcutAudioProcessorEditor (juce::AudioProcessor& processorToEdit,
                                                                      ParameterLayer& parametersToEdit,
                                                                      const ChannelStripReadOuts& readOutsToShow,
                                                                      MidiControl* midiToLearn)
    : AudioProcessorEditor (processorToEdit)
    , parameters (parametersToEdit)
    , readOuts (readOutsToShow)
    , midi (midiToLearn)
    , downTuneOnValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::downTuneOn))
    , gateThresholdValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::gateThreshold))
    , compThresholdValue (*parametersToEdit.valueTreeState().getRawParameterValue (ParameterIds::compThreshold))
    , tunerButton ("TUNER", EditorPalette::amber)
    , smoothedInputLevel (Levels::meterFloorDb)
    , smoothedCompressorInputLevel (Levels::meterFloorDb)
{
    auto& state = parameters.valueTreeState();

    downTuneButton.setClickingTogglesState (true);
    downTuneButton.setColour (juce::ToggleButton::textColourId, EditorPalette::captionText);
    downTuneButton.setColour (juce::ToggleButton::tickColourId, EditorPalette::amber);
    downTuneButton.setColour (juce::ToggleButton::tickDisabledColourId, EditorPalette::disabledTick);
    addAndMakeVisible (downTuneButton);
    addAndMakeVisible (downTuneEngineSwitch);

    addAndMakeVisible (tunerButton);
    tunerButton.setTooltip ("TUNER (T): names the note you play and how far it is from in tune; click the display for a large view. "
                            "Not part of presets. Right-click to learn a MIDI controller.");
    addAndMakeVisible (tunerDisplay);
    tunerDisplay.setTooltip ("Click for the large tuner view, readable from across the stage.");
    tunerDisplay.setOnClick ([this]
                             { showLargeTuner (true); });

    largeTuner.onClose = [this]
    { showLargeTuner (false); };
    largeTuner.onReferencePitchChange = [this] (float a4Hz)
    {
        setTunerReference (a4Hz);

        if (referenceKeeper != nullptr)
            referenceKeeper->setTunerReference (getTunerReference());

        if (onTunerReferenceChange != nullptr)
            onTunerReferenceChange (getTunerReference());
    };

    for (const auto& spec : sectionSwitchTable)
    {
        auto button = std::make_unique<WithContextMenu<SectionToggleButton>> (spec.caption, spec.accent);
        addAndMakeVisible (*button);
        sectionSwitches.push_back ({ std::move (button), spec.section, spec.parameterId });
    }

    // Every switch bound to its parameter.
    switchAttachments.push_back (std::make_unique<ButtonAttachment> (state, ParameterIds::downTuneOn, downTuneButton));
    switchAttachments.push_back (std::make_unique<ButtonAttachment> (state, ParameterIds::downTuneMono, downTuneEngineSwitch));
    switchAttachments.push_back (std::make_unique<ButtonAttachment> (state, ParameterIds::tunerOn, tunerButton));

    for (auto& bound : sectionSwitches)
        switchAttachments.push_back (std::make_unique<ButtonAttachment> (state, bound.parameterId, *bound.button));

    knobs.reserve (knobTable.size());

    for (const auto& spec : knobTable)
    {
        auto knob = std::make_unique<Knob> (spec.caption, spec.sliderWidth);
        knob->slider.setTooltip (knobTooltip (spec.parameterId));
        knob->slider.setFineStep (fineStepFor (spec.parameterId));
        addAndMakeVisible (*knob);
        // No range or suffix on the slider: the attachment brings the parameter's own.
        auto attachment = std::make_unique<SliderAttachment> (state, spec.parameterId, knob->slider);
        knobs.push_back ({ std::move (knob), std::move (attachment), spec.parameterId, spec.governedBy });
    }

    for (auto* button : { &undoButton, &redoButton })
    {
        button->setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
        button->setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
        button->setHasFocusOutline (true);
        addAndMakeVisible (*button);
    }

    undoButton.setTooltip ("UNDO (Ctrl+Z): back to the sound before your last change.");
    redoButton.setTooltip ("REDO (Ctrl+Shift+Z): forward again to the change you undid.");
    undoButton.onClick = [this]
    { history.undo(); };
    redoButton.onClick = [this]
    { history.redo(); };

    compareSwitch.setTooltip ("A/B: two sounds side by side. The first switch to B copies A: change B, then switch to hear the difference.");
    compareSwitch.setHasFocusOutline (true);
    compareSwitch.onClick = [this]
    { compare.show (compareSwitch.getToggleState() ? SoundCompare::Side::b : SoundCompare::Side::a); };
    addAndMakeVisible (compareSwitch);

    gateMeter.setTooltip ("IN: the level reaching the noise gate, in dBFS; the line marks the gate's threshold.");
    compressorMeter.setTooltip ("IN: the level reaching the compressor, in dBFS; the line marks its threshold.");
    gainReductionMeter.setTooltip ("GR: how far the compressor turns the bass down now, in dB.");
    latencyArea.setTooltip ("LATENCY: how late the strip plays the bass (the down-tune's look-ahead), and in the app what the "
                            "audio device adds on the way in and out.");
    addAndMakeVisible (latencyArea);

    // Keyboard players see where they are: every control that takes the focus outlines itself.
    for (auto* control : std::initializer_list<juce::Component*> { &downTuneButton, &downTuneEngineSwitch, &tunerButton })
        control->setHasFocusOutline (true);

    for (auto& bound : sectionSwitches)
        bound.button->setHasFocusOutline (true);

    for (auto& bound : knobs)
        bound.knob->slider.setHasFocusOutline (true);

    makeLearnable (downTuneButton, downTuneButton, ParameterIds::downTuneOn, downTuneButton.getButtonText());
    makeLearnable (downTuneEngineSwitch, downTuneEngineSwitch, ParameterIds::downTuneMono, "POLY / MONO");
    makeLearnable (tunerButton, tunerButton, ParameterIds::tunerOn, "TUNER");

    for (auto& bound : sectionSwitches)
        makeLearnable (*bound.button, *bound.button, bound.parameterId, bound.button->getButtonText());

    // A knob's caption alone ("THRESHOLD") is in two panels; the parameter's name says which.
    for (auto& bound : knobs)
        makeLearnable (bound.knob->slider, *bound.knob, bound.parameterId, juce::String (ParameterTable::find (bound.parameterId)->name).toUpperCase());

    addAndMakeVisible (gateMeter);
    addAndMakeVisible (compressorMeter);
    addAndMakeVisible (gainReductionMeter);

    // Added last, so that it lies over every other child.
    addChildComponent (largeTuner);

    // The knobs and meters match the switches before the first paint.
    updateSectionEnablement();

    // A host's window scales the whole design, in proportion, as the app's window does; the
    // host draws its own resize handle.
    setResizeLimits (juce::roundToInt (editorWidth * smallestScale),
                     juce::roundToInt (editorHeight * smallestScale),
                     juce::roundToInt (editorWidth * largestScale),
                     juce::roundToInt (editorHeight * largestScale));
    getConstrainer()->setFixedAspectRatio ((double) editorWidth / (double) editorHeight);
    setResizable (true, false);

    setSize (editorWidth, editorHeight);
    startTimer (updatePeriodMs);
}

OrvaneDeepcutAudioProcessorEditor::~OrvaneDeepcutAudioProcessorEditor()
{
    stopTimer();
}

//==============================================================================
template <typename Control>
void OrvaneDeepcutAudioProcessorEditor::makeLearnable (Control& control, juce::Component& outlined, const char* parameterId, const juce::String& name)
{
    learnableControls.push_back ({ parameterId, &outlined, name });

    control.onContextMenu = [this, &control, parameterId]
    {
        if (midi != nullptr)
            MidiLearnMenu::show (midiLearnMenuFor (parameterId), control, [this]
                                 { repaint(); });
    };
}

MidiLearnMenu OrvaneDeepcutAudioProcessorEditor::midiLearnMenuFor (const juce::String& parameterId) const
{
    jassert (midi != nullptr);
    MidiLearnMenu menu (*midi);

    for (const auto& learnable : learnableControls)
        if (parameterId == learnable.parameterId)
            menu.add (parameterId, learnable.name);

    if (whyNoControllerArrives != nullptr)
        menu.sayWhyNothingArrives (whyNoControllerArrives());

    return menu;
}

juce::PopupMenu OrvaneDeepcutAudioProcessorEditor::midiMenuFor (const juce::String& parameterId) const
{
    return midi != nullptr ? midiLearnMenuFor (parameterId).getMenu() : juce::PopupMenu();
}

void OrvaneDeepcutAudioProcessorEditor::applyMidiMenuChoice (const juce::String& parameterId, int itemId)
{
    if (midi == nullptr)
        return;

    midiLearnMenuFor (parameterId).choose (itemId);
    repaint();
}

juce::Component* OrvaneDeepcutAudioProcessorEditor::controlFor (const juce::String& parameterId) const
{
    for (const auto& learnable : learnableControls)
        if (parameterId == learnable.parameterId)
            return learnable.outlined;

    return nullptr;
}

void OrvaneDeepcutAudioProcessorEditor::setTunerReference (float a4Hz)
{
    tunerDisplay.setReferencePitch (a4Hz);
    largeTuner.setReferencePitch (tunerDisplay.getReferencePitch());
    repaint();
}

void OrvaneDeepcutAudioProcessorEditor::showLargeTuner (bool shouldShow)
{
    largeTuner.setVisible (shouldShow && tunerButton.getToggleState());
    largeTuner.setFrequency (tunerDisplay.getFrequency());
}

void OrvaneDeepcutAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // The controls are hidden under the large tuner view, and so are their outlines.
    if (midi == nullptr || largeTuner.isVisible())
        return;

    g.addTransform (designTransform());

    // The control waiting for a controller, until one moves.
    for (const auto& learnable : learnableControls)
    {
        if (midi->isLearning (learnable.parameterId))
            MidiLearnMenu::drawLearningOutline (g, learnable.outlined->getBounds());
    }
}

juce::Rectangle<int> OrvaneDeepcutAudioProcessorEditor::panelArea (Section section)
{
    // Two rows: the down-tune and the dynamics above, the tone-shaping sections below.
    switch (section)
    {
        case Section::downTune:
            return { 15, 85, 180, 300 };
        case Section::gate:
            return { 205, 85, 265, 300 };
        case Section::compressor:
            return { 480, 85, 265, 300 };
        case Section::distortion:
            return { 15, 395, 300, 310 };
        case Section::equaliser:
            return { 325, 395, 420, 310 };
    }

    jassertfalse;
    return {};
}

float OrvaneDeepcutAudioProcessorEditor::outputFrequency (float tunerFrequencyHz, bool downTuneOn)
{
    if (! downTuneOn)
        return tunerFrequencyHz;

    return tunerFrequencyHz > 0.0f ? tunerFrequencyHz * Transposition::semitoneDownFactor : 0.0f;
}

//==============================================================================
std::vector<PaintedText> OrvaneDeepcutAudioProcessorEditor::downTunePanelTexts() const
{
    const auto layout = downTunePanelLayout();

    // The other four panels are headed by their switches' captions.
    std::vector<PaintedText> texts {
        { "DOWNTUNE",
          downTuneButton.getToggleState() ? EditorPalette::brightText : EditorPalette::mutedText,
          headingFontHeight,
          layout.heading.toFloat() },
    };

    if (tunerButton.getToggleState())
    {
        // Which note leaves the strip: with the down-tune on, a half step below the one played.
        const auto downTuneOn = isOn (downTuneOnValue);
        const auto frequency = outputFrequency (readOuts.tunerFrequencyHz.load (std::memory_order_relaxed), downTuneOn);

        texts.push_back ({ "OUTPUT", EditorPalette::dimText, outputCaptionFontHeight, layout.outputCaption.toFloat() });
        texts.push_back ({ noteNameForFrequency (frequency, getTunerReference()),
                           downTuneOn ? EditorPalette::warmYellow : EditorPalette::brightText,
                           outputNoteFontHeight,
                           layout.outputNote.toFloat() });
        texts.push_back ({ TunerDisplay::frequencyText (frequency), EditorPalette::secondaryText, outputFrequencyFontHeight, layout.outputFrequency.toFloat() });
    }

    // "LATENCY 12.0 ms" over "+ DEVICE 10.7 ms"; alone, the chain's part takes both rows.
    const auto latency = LatencyLine::text (readOuts);
    const auto devicePart = latency.indexOf (" + ");
    auto latencyRows = layout.latency.toFloat();

    if (devicePart < 0)
    {
        texts.push_back ({ latency, EditorPalette::secondaryText, latencyFontHeight, latencyRows });
    }
    else
    {
        const auto chainRow = latencyRows.removeFromTop (latencyRows.getHeight() / 2.0f);
        texts.push_back ({ latency.substring (0, devicePart), EditorPalette::secondaryText, latencyFontHeight, chainRow });
        texts.push_back ({ latency.substring (devicePart + 1), EditorPalette::secondaryText, latencyFontHeight, latencyRows });
    }

    return texts;
}

juce::AffineTransform OrvaneDeepcutAudioProcessorEditor::designTransform() const
{
    // A host that ignores the proportions gets the whole design, as large as fits.
    const auto scale = juce::jmin ((float) getWidth() / (float) editorWidth, (float) getHeight() / (float) editorHeight);
    return scale > 0.0f ? juce::AffineTransform::scale (scale) : juce::AffineTransform();
}

void OrvaneDeepcutAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto width = (float) editorWidth;

    g.fillAll (EditorPalette::background);
    g.addTransform (designTransform());

    g.setColour (EditorPalette::amber);
    g.setFont (boldFont (titleFontHeight));
    g.drawText ("ORVANE DEEPCUT", juce::Rectangle<float> (titleX, titleY, width - 2.0f * titleX, titleBoxHeight), juce::Justification::centredLeft);

    g.setColour (EditorPalette::dimText);
    g.setFont (boldFont (chainLineFontHeight));
    g.drawText ("DOWNTUNE  >  GATE  >  COMPRESSOR  >  DISTORTION  >  EQ",
                juce::Rectangle<float> (chainLineX, chainLineY, width - 2.0f * chainLineX, chainLineBoxHeight),
                juce::Justification::centredLeft);

    for (const auto section : { Section::downTune, Section::gate, Section::compressor, Section::distortion, Section::equaliser })
    {
        const auto on = sectionSwitch (section).getToggleState();
        const auto bounds = panelArea (section).toFloat();
        g.setColour (on ? EditorPalette::panelFillOn : EditorPalette::panelFillOff);
        g.fillRoundedRectangle (bounds, panelCornerSize);
        g.setColour (on ? EditorPalette::panelOutlineOn : EditorPalette::panelOutlineOff);
        g.drawRoundedRectangle (bounds, panelCornerSize, panelOutlineThickness);
    }

    for (const auto& text : downTunePanelTexts())
        text.draw (g);
}

void OrvaneDeepcutAudioProcessorEditor::resized()
{
    // Every child is placed in the design's coordinates and scaled with it.
    const auto transform = designTransform();

    for (auto* child : getChildren())
        child->setTransform (transform);
    for (size_t i = 0; i < knobTable.size(); ++i)
    {
        const auto& spec = knobTable[i];
        const auto panel = panelArea (spec.panel);
        knobs[i].knob->setBounds (panel.getX() + spec.x, panel.getY() + spec.y, spec.width, Knob::height);
    }

    for (size_t i = 0; i < sectionSwitchTable.size(); ++i)
        sectionSwitches[i].button->setBounds (headingArea (sectionSwitchTable[i].section, sectionSwitchTable[i].width));

    const auto downTune = downTunePanelLayout();
    downTuneButton.setBounds (downTune.downTuneSwitch);
    downTuneEngineSwitch.setBounds (downTune.engineSwitch);
    tunerButton.setBounds (downTune.tunerSwitch);
    tunerDisplay.setBounds (downTune.tunerDisplay);
    latencyArea.setBounds (downTune.latency);

    auto titleControls = juce::Rectangle<int> (0, titleControlsY, editorWidth - titleControlsRightMargin, titleControlsHeight);
    compareSwitch.setBounds (titleControls.removeFromRight (compareSwitchWidth));
    titleControls.removeFromRight (titleControlsGap);
    redoButton.setBounds (titleControls.removeFromRight (historyButtonWidth));
    titleControls.removeFromRight (titleControlsGap);
    undoButton.setBounds (titleControls.removeFromRight (historyButtonWidth));
    // The design's whole area, as fixed as everything else.
    largeTuner.setBounds (0, 0, editorWidth, editorHeight);

    gateMeter.setBounds (meterArea (Section::gate, PanelSide::left));
    compressorMeter.setBounds (meterArea (Section::compressor, PanelSide::left));
    gainReductionMeter.setBounds (meterArea (Section::compressor, PanelSide::right));
}

//==============================================================================
bool OrvaneDeepcutAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    const auto modifiers = key.getModifiers();

    if (modifiers.isCommandDown() && ! modifiers.isAltDown())
    {
        const auto redoing = (letter == 'z' && modifiers.isShiftDown()) || (letter == 'y' && ! modifiers.isShiftDown());

        if (redoing)
            history.redo();
        else if (letter == 'z')
            history.undo();

        // Taken even with nothing to undo, so that it reaches no other shortcut.
        return redoing || letter == 'z';
    }

    if (! isTunerKey (key))
        return false;

    // As a click does: the button's attachment sets the parameter as one gesture.
    tunerButton.setToggleState (! tunerButton.getToggleState(), juce::sendNotificationSync);
    return true;
}

//==============================================================================
void OrvaneDeepcutAudioProcessorEditor::timerCallback()
{
    updateSectionEnablement();

    history.tick();
    undoButton.setEnabled (history.canUndo());
    redoButton.setEnabled (history.canRedo());

    // Hidden and at 0 while the tuner is off, so it never shows a stale pitch when switched on.
    const auto tunerOn = tunerButton.getToggleState();
    tunerDisplay.setVisible (tunerOn);
    tunerDisplay.setFrequency (tunerOn ? readOuts.tunerFrequencyHz.load (std::memory_order_relaxed) : 0.0f);

    // A footswitch that turns the tuner off closes the large view with it.
    if (largeTuner.isVisible())
        showLargeTuner (tunerOn);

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
const juce::Button& OrvaneDeepcutAudioProcessorEditor::sectionSwitch (Section section) const
{
    for (const auto& bound : sectionSwitches)
        if (bound.section == section)
            return *bound.button;

    // The down-tune's switch sits in its panel, not in a heading.
    return downTuneButton;
}

void OrvaneDeepcutAudioProcessorEditor::updateSectionEnablement()
{
    for (auto& bound : knobs)
        bound.knob->setActive (! bound.governedBy.has_value() || sectionSwitch (*bound.governedBy).getToggleState());

    const auto gateOn = sectionSwitch (Section::gate).getToggleState();
    const auto compressorOn = sectionSwitch (Section::compressor).getToggleState();
    gateMeter.setAlpha (gateOn ? 1.0f : dimmedMeterAlpha);
    compressorMeter.setAlpha (compressorOn ? 1.0f : dimmedMeterAlpha);
    gainReductionMeter.setAlpha (compressorOn ? 1.0f : dimmedMeterAlpha);

    // Only dimmed: the engine can be chosen before the down-tune is switched on.
    downTuneEngineSwitch.setAlpha (downTuneButton.getToggleState() ? 1.0f : dimmedSwitchAlpha);
}
