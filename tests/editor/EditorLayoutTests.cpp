// The editor's children: which parameter each one drives, that they sit inside their panels
// without overlapping, and how the timer keeps them in step with the processor.
#include "EditorTestSupport.h"

#include "processor/ParameterTable.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace editortest;

namespace
{
using Access = EditorTestAccess;
using Section = Editor::Section;

// Every section with a panel. The layout test walks it pairwise to check that the five panels lie
// inside the editor and that no two of them intersect.
const std::vector<Section> allSections { Section::downTune, Section::gate, Section::compressor, Section::distortion, Section::equaliser };

// The knobs a player expects, in each panel, and the switch that makes them active. OUTPUT lives
// in the equaliser's panel but acts whatever the equaliser's switch says, as the output gain does.
struct KnobRow
{
    // Key for knobFor and parameterValue, so it must match a ParameterIds entry that has a knob.
    const char* parameterId;
    // Exact text the knob's label must show. Three panels reuse "THRESHOLD" or "GAIN", so captions
    // alone do not identify a knob.
    const char* caption;
    // Panel whose 2-pixel-inset interior must contain the whole knob.
    Section panel;
    // Section whose switch, when off, must disable and dim this knob. std::nullopt never compares
    // equal to a Section, so OUTPUT is never disabled or dimmed by any switch.
    std::optional<Section> governedBy;
};

// One row per continuous parameter. The knob test asserts the row count equals both the number of
// non-switch entries in ParameterTable::all and the editor's knob count, so adding a parameter
// means adding a row here.
const std::vector<KnobRow> knobRows {
    { ParameterIds::gateThreshold, "THRESHOLD", Section::gate, Section::gate },
    { ParameterIds::gateRelease, "RELEASE", Section::gate, Section::gate },
    { ParameterIds::gateGain, "GAIN", Section::gate, Section::gate },
    { ParameterIds::compThreshold, "THRESHOLD", Section::compressor, Section::compressor },
    { ParameterIds::compRatio, "RATIO", Section::compressor, Section::compressor },
    { ParameterIds::compGain, "GAIN", Section::compressor, Section::compressor },
    { ParameterIds::drive, "DRIVE", Section::distortion, Section::distortion },
    { ParameterIds::mix, "MIX", Section::distortion, Section::distortion },
    { ParameterIds::distGain, "GAIN", Section::distortion, Section::distortion },
    { ParameterIds::bass, "BASS", Section::equaliser, Section::equaliser },
    { ParameterIds::lowMid, "LOW MID", Section::equaliser, Section::equaliser },
    { ParameterIds::middle, "MIDDLE", Section::equaliser, Section::equaliser },
    { ParameterIds::treble, "TREBLE", Section::equaliser, Section::equaliser },
    { ParameterIds::output, "OUTPUT", Section::equaliser, std::nullopt },
};

// Maps a section to the id of the switch parameter that turns it on or off. The enablement test
// uses it to flip each section in turn.
const char* switchIdFor (Section section)
{
    switch (section)
    {
        case Section::downTune:
            return ParameterIds::downTuneOn;
        case Section::gate:
            return ParameterIds::gateOn;
        case Section::compressor:
            return ParameterIds::compressorOn;
        case Section::distortion:
            return ParameterIds::distortionOn;
        case Section::equaliser:
            return ParameterIds::eqOn;
    }

    // Reached only when section holds none of the five enumerators handled above, each of which
    // returns earlier.
    return "";
}

// A non-knob child and its panel. The accessor is a std::function returning juce::Component& so
// that buttons, meters and displays of different types fit in one list.
struct ChildRow
{
    const char* name;
    // Called on the editor under test each time, so rows never hold a reference to a component of
    // an earlier editor.
    std::function<juce::Component&(Editor&)> child;
    Section panel;
};

// Every child that is not a knob, and the panel that holds it.
std::vector<ChildRow> childRows()
{
    // Built fresh on every call, because the lambdas take the editor as an argument and need no
    // captured state.
    return {
        { "downTuneButton", [] (Editor& e) -> juce::Component&
          { return Access::downTuneButton (e); },
          Section::downTune },
        { "downTuneEngineSwitch", [] (Editor& e) -> juce::Component&
          { return Access::downTuneEngineSwitch (e); },
          Section::downTune },
        { "tunerButton", [] (Editor& e) -> juce::Component&
          { return Access::tunerButton (e); },
          Section::downTune },
        { "tunerDisplay", [] (Editor& e) -> juce::Component&
          { return Access::tunerDisplay (e); },
          Section::downTune },
        { "latencyArea", [] (Editor& e) -> juce::Component&
          { return Access::latencyArea (e); },
          Section::downTune },
        { "gateButton", [] (Editor& e) -> juce::Component&
          { return Access::gateButton (e); },
          Section::gate },
        { "gateMeter", [] (Editor& e) -> juce::Component&
          { return Access::gateMeter (e); },
          Section::gate },
        { "compressorButton", [] (Editor& e) -> juce::Component&
          { return Access::compressorButton (e); },
          Section::compressor },
        { "compressorMeter", [] (Editor& e) -> juce::Component&
          { return Access::compressorMeter (e); },
          Section::compressor },
        { "gainReductionMeter", [] (Editor& e) -> juce::Component&
          { return Access::gainReductionMeter (e); },
          Section::compressor },
        { "distortionButton", [] (Editor& e) -> juce::Component&
          { return Access::distortionButton (e); },
          Section::distortion },
        { "eqButton", [] (Editor& e) -> juce::Component&
          { return Access::eqButton (e); },
          Section::equaliser },
    };
}

// A switch, the parameter it drives and its expected starting state.
struct SwitchRow
{
    // Exact button text the switch must show.
    const char* text;
    const char* parameterId;
    std::function<juce::Button&(Editor&)> button;
    // Expected toggle state, and whether the parameter reads above 0.5, on a freshly made editor.
    bool defaultOn;
};

// Seven switches: the three in the down-tune panel start off, and the four section switches start
// on.
std::vector<SwitchRow> switchRows()
{
    return {
        { "DOWN 1/2 STEP", ParameterIds::downTuneOn, [] (Editor& e) -> juce::Button&
          { return Access::downTuneButton (e); },
          false },
        { "POLY | MONO", ParameterIds::downTuneMono, [] (Editor& e) -> juce::Button&
          { return Access::downTuneEngineSwitch (e); },
          false },
        { "TUNER", ParameterIds::tunerOn, [] (Editor& e) -> juce::Button&
          { return Access::tunerButton (e); },
          false },
        { "NOISE GATE", ParameterIds::gateOn, [] (Editor& e) -> juce::Button&
          { return Access::gateButton (e); },
          true },
        { "COMPRESSOR", ParameterIds::compressorOn, [] (Editor& e) -> juce::Button&
          { return Access::compressorButton (e); },
          true },
        { "DISTORTION", ParameterIds::distortionOn, [] (Editor& e) -> juce::Button&
          { return Access::distortionButton (e); },
          true },
        { "EQUALIZER", ParameterIds::eqOn, [] (Editor& e) -> juce::Button&
          { return Access::eqButton (e); },
          true },
    };
}

// The part of a panel inside its 2-pixel outline.
juce::Rectangle<int> panelInterior (Section section)
{
    // reduced (2) moves each edge inwards by 2. For example, a panel at (10, 10, 200, 100) gives
    // an interior of (12, 12, 196, 96).
    return Editor::panelArea (section).reduced (2);
}

// Throws rather than returning null, so a parameter without a knob makes the test fail with the id
// in its message instead of dereferencing null.
Knob& knobFor (Editor& editor, const char* parameterId)
{
    auto* knob = Access::knobFor (editor, parameterId);

    if (knob == nullptr)
        throw std::runtime_error (std::string ("no knob for ") + parameterId);

    return *knob;
}

// Alpha of a dimmed knob. The engine switch in the down-tune panel is expected to dim to the same
// value.
constexpr float dimmedKnobAlpha = 0.35f;
// Meters dim further than knobs when their section is off.
constexpr float dimmedMeterAlpha = 0.25f;
// A component keeps its alpha as a byte.
constexpr float alphaTolerance = 1.0f / 255.0f;
} // namespace

//==============================================================================
TEST_F (EditorFixture, sizesItselfTo760By720)
{
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 720);
    // The processor must report that it has an editor, as a host would check before asking for
    // one.
    EXPECT_TRUE (processor.hasEditor());

    // The processor's own factory hands out this editor.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    // A non-null dynamic_cast shows the factory returns this editor class and not some other
    // component. The unique_ptr deletes it at the end of the test.
    EXPECT_NE (dynamic_cast<Editor*> (created.get()), nullptr);
}

TEST_F (EditorFixture, everyContinuousParameterHasOneKnobThatDrivesItAcrossItsWholeRange)
{
    // Snapshot of every parameter before any knob moves. It lets each row check that only its own
    // parameter changed.
    std::map<juce::String, float> defaults;
    int continuousParameters = 0;

    for (const auto& spec : ParameterTable::all)
    {
        // Switches are recorded too, so a knob that moved a switch parameter would also be caught.
        defaults[spec.id] = parameterValue (spec.id);

        if (! spec.isSwitch())
            ++continuousParameters;
    }

    // Equal counts rule out both stray knobs and continuous parameters without a knob.
    ASSERT_EQ (Access::numKnobs (*editor), (size_t) continuousParameters);
    ASSERT_EQ (knobRows.size(), (size_t) continuousParameters);

    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (row.parameterId);
        const auto* spec = ParameterTable::find (row.parameterId);
        ASSERT_NE (spec, nullptr);
        auto& knob = knobFor (*editor, row.parameterId);

        EXPECT_EQ (knob.label.getText(), row.caption);
        EXPECT_TRUE (knob.isVisible() && knob.slider.isVisible() && knob.label.isVisible());
        // Rotary drag in both directions, with the value box below and editable, is the expected
        // knob style.
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.slider.isTextBoxEditable());

        // The knob opens at the parameter's default and spans its range; turning it to the top
        // moves this parameter, and only this one, to the top of its range.
        EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), spec->defaultValue);
        // The slider range must match the parameter's start and end exactly, so turning it to the
        // top reaches the parameter's end.
        EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), (double) spec->start);
        EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), (double) spec->end);

        // Sync notification runs the slider's listeners before the next line reads the parameter,
        // so no message loop is needed.
        knob.slider.setValue (knob.slider.getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (row.parameterId), spec->end);

        // Compared against the snapshot. This stays valid for later rows only because each row
        // puts its knob back to the default afterwards.
        for (const auto& [id, value] : defaults)
        {
            if (id != row.parameterId)
            {
                EXPECT_FLOAT_EQ (parameterValue (id.toRawUTF8()), value) << id << " moved too";
            }
        }

        // Restoring the default keeps the next row's "only this one moved" check meaningful.
        knob.slider.setValue (spec->defaultValue, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (row.parameterId), spec->defaultValue);
    }
}

TEST_F (EditorFixture, everyKnobsTooltipNamesItsParameterAndItsRange)
{
    // Full expected tooltips for a sample of knobs, covering dB, ms, ratio and percent ranges and
    // the equaliser bands' frequencies.
    const std::vector<std::pair<const char*, const char*>> rows {
        { ParameterIds::gateThreshold, "Gate Threshold, -80 to -10 dB" },
        { ParameterIds::gateRelease, "Gate Release, 20 to 500 ms" },
        { ParameterIds::compRatio, "Comp Ratio, 1:1 to 20:1" },
        { ParameterIds::mix, "Distortion Mix, 0 to 100 %" },
        { ParameterIds::output, "Output, -24 to 12 dB" },
        { ParameterIds::bass, "Bass (low shelf at 80 Hz), -12 to 12 dB" },
        { ParameterIds::lowMid, "Low Mid (peak at 300 Hz), -12 to 12 dB" },
        { ParameterIds::middle, "Middle (peak at 900 Hz), -12 to 12 dB" },
        { ParameterIds::treble, "Treble (high shelf at 3500 Hz), -12 to 12 dB" },
    };

    for (const auto& [id, tooltip] : rows)
        EXPECT_EQ (knobFor (*editor, id).slider.getTooltip(), tooltip) << id;

    // Every knob, including those not listed above, must at least start its tooltip with its
    // parameter's name from the table.
    for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
    {
        const auto* spec = ParameterTable::find (Access::knobParameter (*editor, i).toRawUTF8());
        ASSERT_NE (spec, nullptr);
        EXPECT_TRUE (Access::knob (*editor, i).slider.getTooltip().startsWith (juce::String (spec->name))) << spec->id;
    }
}

TEST_F (EditorFixture, aWheelNotchOrAnArrowKeyMovesAKnobByItsFineStep)
{
    struct Row
    {
        // Parameter to move with the wheel and the keys.
        const char* id;
        // start is the parameter's default, and step the fine step a single notch or key press
        // must move it by.
        float start, step;
    };

    const Row rows[] = {
        { ParameterIds::gateRelease, 150.0f, 5.0f },
        { ParameterIds::drive, 5.0f, 0.5f },
        { ParameterIds::compRatio, 3.0f, 0.1f },
        { ParameterIds::mix, 25.0f, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& slider = knobFor (*editor, row.id).slider;
        // A synthetic mouse event with the slider as both event component and originator, enough
        // for mouseWheelMove to act on it.
        const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, juce::Time(), {}, juce::Time(), 1, false);
        juce::MouseWheelDetails notch {};
        // A positive deltaY is one notch upwards. Its size does not matter, since each notch is
        // expected to move exactly one step.
        notch.deltaY = 0.2f;

        for (int i = 0; i < 3; ++i)
            slider.mouseWheelMove (event, notch);

        // For example, gate release goes 150 + 3 × 5 = 165 ms after three notches.
        EXPECT_NEAR (parameterValue (row.id), row.start + 3.0f * row.step, 1.0e-4f) << "three notches up";

        // One down-arrow press steps back once. For gate release that is 165 − 5 = 160 ms.
        slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        EXPECT_NEAR (parameterValue (row.id), row.start + 2.0f * row.step, 1.0e-4f) << "one key down";
    }
}

TEST_F (EditorFixture, knobCaptionsAreCentredBoldTwelvePixelLabelsThatFitUnderTheirKnobs)
{
    ASSERT_GT (Access::numKnobs (*editor), 0u);

    for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
    {
        SCOPED_TRACE (Access::knobParameter (*editor, i));
        auto& knob = Access::knob (*editor, i);
        const auto& label = knob.label;
        // Captions are 12-pixel bold, centred, in the panel text colour.
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_TRUE (label.getFont().isBold());
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffd9dde3));

        // Directly under the slider, centred on it, and wide enough for the caption inside the
        // label's own border (no squeezing, no ellipsis).
        const auto slider = knob.slider.getBoundsInParent();
        const auto caption = label.getBoundsInParent();
        // The caption's top edge meets the slider's bottom edge exactly, with no gap or overlap.
        EXPECT_EQ (caption.getY(), slider.getBottom());
        // Allows one pixel either way, since integer centres round differently when the two widths
        // differ by an odd number.
        EXPECT_NEAR (caption.getCentreX(), slider.getCentreX(), 1);
        EXPECT_GE (caption.getWidth(), slider.getWidth());
        // The label's drawable area is its bounds minus its border. That area, not the full
        // bounds, must hold the caption's width and font height.
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        EXPECT_LE (label.getFont().getStringWidthFloat (label.getText()), (float) textArea.getWidth());
        EXPECT_LE (label.getFont().getHeight(), (float) textArea.getHeight());
    }
}

TEST_F (EditorFixture, everyChildSitsInsideItsPanelAndNoTwoOverlap)
{
    struct Placed
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    // Knobs, other children and the top-row controls collect here for the pairwise overlap check.
    std::vector<Placed> placed;

    for (const auto& row : knobRows)
    {
        const auto bounds = knobFor (*editor, row.parameterId).getBounds();
        EXPECT_TRUE (panelInterior (row.panel).contains (bounds)) << row.parameterId << " at " << bounds.toString();
        placed.push_back ({ row.parameterId, bounds });
    }

    for (const auto& row : childRows())
    {
        const auto bounds = row.child (*editor).getBounds();
        EXPECT_TRUE (panelInterior (row.panel).contains (bounds)) << row.name << " at " << bounds.toString();
        placed.push_back ({ row.name, bounds });
    }

    // Above the panels, right of the title and the chain line: undo, redo and the A/B switch.
    const auto topPanel = Editor::panelArea (Section::gate).getY();
    // The chain line starts 28 pixels in and is set in 13-pixel bold. The top-row controls must
    // begin right of where that text ends.
    const auto chainLineEnd = 28.0f + boldFont (13.0f).getStringWidthFloat ("DOWNTUNE  >  GATE  >  COMPRESSOR  >  DISTORTION  >  EQ");

    // Undo, redo and the A/B switch sit above the top panel, inside the editor and right of the
    // chain line.
    for (auto* control : std::initializer_list<juce::Component*> { &Access::undoButton (*editor), &Access::redoButton (*editor), &Access::compareSwitch (*editor) })
    {
        const auto bounds = control->getBounds();
        EXPECT_TRUE (editor->getLocalBounds().contains (bounds)) << bounds.toString();
        EXPECT_LE (bounds.getBottom(), topPanel) << bounds.toString();
        EXPECT_GT ((float) bounds.getX(), chainLineEnd) << bounds.toString();
        placed.push_back ({ control->getName(), bounds });
    }

    // Every child of the editor is one of the above, but for the large tuner view: hidden, and
    // over all of them while open.
    EXPECT_EQ ((size_t) editor->getNumChildComponents(), placed.size() + 1);
    // This is the one child not in the placed list, which is why the count above is one more. It
    // covers the whole editor but starts hidden.
    EXPECT_EQ (Access::largeTuner (*editor).getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (Access::largeTuner (*editor).isVisible());

    for (size_t i = 0; i < placed.size(); ++i)
    {
        // Checked before the overlap test so that a child with no area cannot pass it by having
        // none.
        EXPECT_FALSE (placed[i].bounds.isEmpty()) << placed[i].name;

        // Starting at i + 1 checks each pair once and never a child against itself.
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE (placed[i].bounds.intersects (placed[j].bounds))
                << placed[i].name << " " << placed[i].bounds.toString() << " overlaps "
                << placed[j].name << " " << placed[j].bounds.toString();
    }

    // The panels themselves lie inside the editor and apart from each other.
    for (size_t i = 0; i < allSections.size(); ++i)
    {
        EXPECT_TRUE (editor->getLocalBounds().contains (Editor::panelArea (allSections[i])));

        for (size_t j = i + 1; j < allSections.size(); ++j)
            EXPECT_FALSE (Editor::panelArea (allSections[i]).intersects (Editor::panelArea (allSections[j])));
    }
}

TEST_F (EditorFixture, sectionHeadingsLineUpAcrossThePanelsAndTheMetersStandBesideTheKnobs)
{
    // The four section switches are centred in their panels at one height, and the down-tune
    // panel's painted heading is level with their captions.
    const std::vector<std::pair<juce::Component*, Section>> headings {
        { &Access::gateButton (*editor), Section::gate },
        { &Access::compressorButton (*editor), Section::compressor },
        { &Access::distortionButton (*editor), Section::distortion },
        { &Access::eqButton (*editor), Section::equaliser },
    };
    // The gate switch sets the reference height and offset that the other section switches must
    // match.
    const auto gateSwitch = Access::gateButton (*editor).getBounds();
    // Distance from the gate panel's top to its switch's top. All four section switches must sit
    // this far down their panels.
    const auto headingOffset = gateSwitch.getY() - Editor::panelArea (Section::gate).getY();

    for (const auto& [button, section] : headings)
    {
        // Every entry in headings is a button, so the cast gives the switch text for the trace.
        SCOPED_TRACE (dynamic_cast<juce::Button*> (button)->getButtonText());
        const auto panel = Editor::panelArea (section);
        EXPECT_EQ (button->getY() - panel.getY(), headingOffset);
        EXPECT_EQ (button->getHeight(), gateSwitch.getHeight());
        EXPECT_NEAR (button->getBounds().getCentreX(), panel.getCentreX(), 1);
    }

    const auto heading = findText (Access::downTunePanelTexts (*editor), "DOWNTUNE");
    // The painted DOWNTUNE heading is centred on the switches' mid-height. For example, an offset
    // of 8 and a switch height of 24 put its centre 20 pixels below the panel top.
    EXPECT_FLOAT_EQ (heading.area.getCentreY() - (float) Editor::panelArea (Section::downTune).getY(),
                     (float) headingOffset + (float) gateSwitch.getHeight() / 2.0f);

    // The gate's and compressor's input meters at the left of their panels, the gain reduction at
    // the right, all level with the upper knobs.
    const auto gateMeter = Access::gateMeter (*editor).getBounds();
    const auto compressorMeter = Access::compressorMeter (*editor).getBounds();
    const auto grMeter = Access::gainReductionMeter (*editor).getBounds();
    // The gate's and compressor's input meters sit at the same distance from their panels' left
    // edges.
    EXPECT_EQ (gateMeter.getX() - Editor::panelArea (Section::gate).getX(), compressorMeter.getX() - Editor::panelArea (Section::compressor).getX());
    // The gain-reduction meter mirrors that inset from the compressor panel's right edge.
    EXPECT_EQ (Editor::panelArea (Section::compressor).getRight() - grMeter.getRight(), compressorMeter.getX() - Editor::panelArea (Section::compressor).getX());
    // Meter tops line up with the first knob of their section.
    EXPECT_EQ (gateMeter.getY(), knobFor (*editor, ParameterIds::gateThreshold).getY());
    EXPECT_EQ (compressorMeter.getY(), knobFor (*editor, ParameterIds::compThreshold).getY());
    EXPECT_EQ (grMeter.getY(), compressorMeter.getY());
}

TEST_F (EditorFixture, childrenKeepTheirPlacesWhateverSizeTheHostGives)
{
    // Bounds at the editor's own size, indexed by child order. The host sizes below compare
    // against these.
    std::vector<juce::Rectangle<int>> atOwnSize;

    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        atOwnSize.push_back (editor->getChildComponent (i)->getBounds());

    // A taller size, a larger one, then back to 760 by 720. No child may move or resize in any of
    // them.
    for (const auto& size : { juce::Point<int> (760, 740), juce::Point<int> (1000, 800), juce::Point<int> (760, 720) })
    {
        editor->setSize (size.x, size.y);

        for (int i = 0; i < editor->getNumChildComponents(); ++i)
            EXPECT_EQ (editor->getChildComponent (i)->getBounds(), atOwnSize[(size_t) i]) << "child " << i << " in " << size.toString();
    }
}

TEST_F (EditorFixture, switchesShowTheirParametersAndAClickFlipsThem)
{
    for (const auto& row : switchRows())
    {
        SCOPED_TRACE (row.text);
        auto& button = row.button (*editor);

        EXPECT_EQ (button.getButtonText(), row.text);
        EXPECT_TRUE (button.isVisible());
        EXPECT_EQ (button.getToggleState(), row.defaultOn);
        // The button and its parameter must agree at the start. A switch reads as on above 0.5.
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, row.defaultOn);

        // A click flips both the button and the parameter. A second click restores both.
        click (button);
        EXPECT_EQ (button.getToggleState(), ! row.defaultOn);
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, ! row.defaultOn);

        click (button);
        EXPECT_EQ (parameterValue (row.parameterId) > 0.5f, row.defaultOn);

        // A parameter change from elsewhere (a host, a state restore) moves the switch.
        setSwitch (row.parameterId, ! row.defaultOn);
        // The button follows a parameter set from outside without waiting for a timer tick.
        EXPECT_EQ (button.getToggleState(), ! row.defaultOn);
        // Puts the parameter back so the editor ends the loop in its default state.
        setSwitch (row.parameterId, row.defaultOn);
    }
}

TEST_F (EditorFixture, sectionSwitchesCarryTheirAccentColours)
{
    // All section switches carry the same accent except distortion, which has its own colour.
    EXPECT_EQ (Access::tunerButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::gateButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::compressorButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));
    EXPECT_EQ (Access::distortionButton (*editor).getAccentColour(), juce::Colour (0xffd26b4f));
    EXPECT_EQ (Access::eqButton (*editor).getAccentColour(), juce::Colour (0xffe5a536));

    // The down-tune switch is a toggle button coloured through its colour ids rather than an
    // accent colour.
    auto& downTune = Access::downTuneButton (*editor);
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::textColourId), juce::Colour (0xffd9dde3));
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::tickColourId), juce::Colour (0xffe5a536));
    EXPECT_EQ (downTune.findColour (juce::ToggleButton::tickDisabledColourId), juce::Colour (0xff555b63));
}

//==============================================================================
TEST_F (EditorFixture, aNewEditorHasEverySectionLiveAndHidesTheTunerAtTheFirstTick)
{
    // Before any tick, every knob is active and fully opaque.
    for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
    {
        auto& knob = Access::knob (*editor, i);
        EXPECT_TRUE (knob.isActive()) << Access::knobParameter (*editor, i);
        EXPECT_NEAR (knob.getAlpha(), 1.0f, alphaTolerance) << Access::knobParameter (*editor, i);
    }

    for (auto* meter : { &Access::gateMeter (*editor), &Access::compressorMeter (*editor), &Access::gainReductionMeter (*editor) })
    {
        EXPECT_NEAR (meter->getAlpha(), 1.0f, alphaTolerance);
        // All three meters start at −80, including the gain-reduction meter.
        EXPECT_FLOAT_EQ (meter->getLevel(), -80.0f);
    }

    // The first two meters show input level, and the third shows gain reduction.
    EXPECT_EQ (Access::gateMeter (*editor).getMode(), LevelMeter::Mode::input);
    EXPECT_EQ (Access::compressorMeter (*editor).getMode(), LevelMeter::Mode::input);
    EXPECT_EQ (Access::gainReductionMeter (*editor).getMode(), LevelMeter::Mode::gainReduction);

    auto& display = Access::tunerDisplay (*editor);
    // The display starts visible and is hidden only by the first tick, because the tuner switch
    // defaults to off.
    EXPECT_TRUE (display.isVisible());
    tick();
    EXPECT_FALSE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 0.0f);
}

TEST_F (EditorFixture, eachSectionSwitchDimsAndDisablesOnlyItsOwnKnobsAndMeters)
{
    // The down-tune section governs no knob, so only these four are switched.
    for (const auto section : { Section::gate, Section::compressor, Section::distortion, Section::equaliser })
    {
        const auto* switchId = switchIdFor (section);
        SCOPED_TRACE (switchId);
        // Turning a section off needs the tick after it, because knob enablement is applied only
        // on a tick.
        setSwitch (switchId, false);
        tick();

        for (const auto& row : knobRows)
        {
            // An optional compared with a section is false when empty, so OUTPUT is never treated
            // as governed.
            const auto governed = row.governedBy == section;
            auto& knob = knobFor (*editor, row.parameterId);
            EXPECT_EQ (knob.slider.isEnabled(), ! governed) << row.parameterId;
            // Only the governed knobs dim. Every other knob stays at full alpha.
            EXPECT_NEAR (knob.getAlpha(), governed ? dimmedKnobAlpha : 1.0f, alphaTolerance) << row.parameterId;
            // A caption is only dimmed; a disabled label would change its colour.
            EXPECT_TRUE (knob.label.isEnabled()) << row.parameterId;
        }

        EXPECT_NEAR (Access::gateMeter (*editor).getAlpha(), section == Section::gate ? dimmedMeterAlpha : 1.0f, alphaTolerance);
        EXPECT_NEAR (Access::compressorMeter (*editor).getAlpha(), section == Section::compressor ? dimmedMeterAlpha : 1.0f, alphaTolerance);
        // The gain-reduction meter dims with the compressor, not with any other section.
        EXPECT_NEAR (Access::gainReductionMeter (*editor).getAlpha(), section == Section::compressor ? dimmedMeterAlpha : 1.0f, alphaTolerance);

        // Switching back on and ticking must restore every knob, not just those of this section.
        setSwitch (switchId, true);
        tick();

        for (size_t i = 0; i < Access::numKnobs (*editor); ++i)
            EXPECT_TRUE (Access::knob (*editor, i).isActive()) << Access::knobParameter (*editor, i) << " after switching back on";

        EXPECT_NEAR (Access::gateMeter (*editor).getAlpha(), 1.0f, alphaTolerance);
        EXPECT_NEAR (Access::gainReductionMeter (*editor).getAlpha(), 1.0f, alphaTolerance);
    }
}

TEST_F (EditorFixture, outputStaysEnabledAndUndimmedWhateverTheEqualiserSwitchSays)
{
    // The output gain is applied with the equaliser on or off, so its knob always acts.
    auto& output = knobFor (*editor, ParameterIds::output);
    // Bass is the contrast: an equaliser band that does follow the switch.
    auto& bass = knobFor (*editor, ParameterIds::bass);
    const juce::Colour captionText { 0xffd9dde3 };

    // Off, on, off again, so that a state left behind by switching back would show.
    for (const auto eqOn : { false, true, false })
    {
        SCOPED_TRACE (eqOn ? "equaliser on" : "equaliser off");
        setSwitch (ParameterIds::eqOn, eqOn);
        tick();

        EXPECT_TRUE (output.slider.isEnabled());
        EXPECT_NEAR (output.getAlpha(), 1.0f, alphaTolerance);
        EXPECT_EQ (bass.slider.isEnabled(), eqOn);

        // In the picture: the OUTPUT caption in its full colour, the band captions only when on.
        const auto image = paintEditor();
        // Label bounds are relative to the knob, so they are shifted by the knob's position into
        // editor coordinates before counting pixels of the full caption colour.
        EXPECT_GT (countColour (image, output.label.getBoundsInParent().translated (output.getX(), output.getY()), captionText), 10);
        const auto bassCaption = bass.label.getBoundsInParent().translated (bass.getX(), bass.getY());
        // A dimmed bass caption blends with the background, so its exact colour shows on more than
        // 10 pixels only while the equaliser is on.
        EXPECT_EQ (countColour (image, bassCaption, captionText) > 10, eqOn);
    }

    // And it still turns while the equaliser is off.
    output.slider.setValue (-6.0, juce::sendNotificationSync);
    // The output knob still moves its parameter with the equaliser off.
    EXPECT_NEAR (parameterValue (ParameterIds::output), -6.0f, 1.0e-4f);
}

TEST_F (EditorFixture, theEngineSwitchDimsWithTheDownTunePanelAndStillChooses)
{
    auto& engine = Access::downTuneEngineSwitch (*editor);

    // With down-tune off by default, the first tick dims the engine switch to the knobs' dimmed
    // alpha.
    tick();
    EXPECT_NEAR (engine.getAlpha(), dimmedKnobAlpha, alphaTolerance);
    // The engine can be chosen before the down-tune is switched on.
    EXPECT_TRUE (engine.isEnabled());
    // Clicking the dimmed engine switch still flips its parameter to mono.
    click (engine);
    EXPECT_GT (parameterValue (ParameterIds::downTuneMono), 0.5f);

    setSwitch (ParameterIds::downTuneOn, true);
    tick();
    EXPECT_NEAR (engine.getAlpha(), 1.0f, alphaTolerance);
    // The choice made while dimmed survives switching down-tune on.
    EXPECT_TRUE (engine.getToggleState());

    setSwitch (ParameterIds::downTuneOn, false);
    tick();
    EXPECT_NEAR (engine.getAlpha(), dimmedKnobAlpha, alphaTolerance);
}

TEST_F (EditorFixture, aSwitchClickTakesEffectOnTheKnobsAtTheNextTick)
{
    auto& threshold = knobFor (*editor, ParameterIds::gateThreshold);
    // The gate starts on, so this click turns it off.
    click (Access::gateButton (*editor));
    // Still active straight after the click, because enablement waits for the tick.
    EXPECT_TRUE (threshold.isActive());

    tick();
    EXPECT_FALSE (threshold.isActive());
}

TEST_F (EditorFixture, restoringAStateMovesTheControlsAndTheNextTickReappliesTheEnablement)
{
    juce::MemoryBlock saved;

    {
        // A separate processor provides the state. It is destroyed at the end of this block,
        // before the restore, so only the saved bytes carry the values across.
        OrvaneDeepcutAudioProcessor other;
        other.parameters.setRealValue (ParameterIds::distortionOn, 0.0f);
        other.parameters.setRealValue (ParameterIds::tunerOn, 1.0f);
        other.parameters.setRealValue (ParameterIds::downTuneMono, 1.0f);
        other.parameters.setRealValue (ParameterIds::drive, 17.5f);
        other.parameters.setRealValue (ParameterIds::output, -6.0f);
        other.getStateInformation (saved);
    }

    // Restoring into the fixture's processor moves the editor's switches and knobs without any
    // tick.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    auto& drive = knobFor (*editor, ParameterIds::drive);
    EXPECT_FALSE (Access::distortionButton (*editor).getToggleState());
    EXPECT_TRUE (Access::tunerButton (*editor).getToggleState());
    EXPECT_TRUE (Access::downTuneEngineSwitch (*editor).getToggleState());
    EXPECT_NEAR (drive.slider.getValue(), 17.5, 1.0e-4);
    EXPECT_NEAR (knobFor (*editor, ParameterIds::output).slider.getValue(), -6.0, 1.0e-4);

    // The enablement follows only at the tick.
    EXPECT_TRUE (drive.isActive());
    // The tick applies the restored switches: distortion off dims drive, and tuner on shows the
    // display.
    tick();
    EXPECT_FALSE (drive.isActive());
    EXPECT_NEAR (drive.getAlpha(), dimmedKnobAlpha, alphaTolerance);
    EXPECT_TRUE (Access::tunerDisplay (*editor).isVisible());
}

TEST_F (EditorFixture, theTunerDisplayShowsThePitchOnlyWhileTheTunerIsOn)
{
    auto& display = Access::tunerDisplay (*editor);
    // A pitch is stored before the tuner is on. While it stays off, the display must hide it and
    // report 0.
    shown.tunerFrequencyHz.store (110.0f);

    tick();
    EXPECT_FALSE (display.isVisible());
    EXPECT_EQ (display.getFrequency(), 0.0f);

    setSwitch (ParameterIds::tunerOn, true);
    tick();
    EXPECT_TRUE (display.isVisible());
    // Once the tuner is on and a tick runs, the display shows the stored pitch.
    EXPECT_EQ (display.getFrequency(), 110.0f);

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_FALSE (display.isVisible());
    // Switching off both hides the display and clears its frequency back to 0.
    EXPECT_EQ (display.getFrequency(), 0.0f);
}

//==============================================================================
TEST_F (EditorFixture, metersRiseFastAndFallSlowlyWithTheirOwnFactors)
{
    struct Row
    {
        const char* name;
        // References to the atomic the processor would write and to the meter that should follow
        // it.
        std::atomic<float>& readOut;
        LevelMeter& meter;
        // start is the resting level and high the peak fed in. rise and fall are the fractions of
        // the gap each tick closes upwards and downwards.
        float start, high, rise, fall;
    };

    // Input meters rest at −80 dB and peak at 0. Gain reduction rests at 0 and peaks at 24 dB,
    // with its own factors.
    const std::vector<Row> rows {
        { "input", shown.inputLevelDb, Access::gateMeter (*editor), -80.0f, 0.0f, 0.65f, 0.1f },
        { "compressor input", shown.compressorInputLevelDb, Access::compressorMeter (*editor), -80.0f, 0.0f, 0.65f, 0.1f },
        { "gain reduction", shown.gainReductionDb, Access::gainReductionMeter (*editor), 0.0f, 24.0f, 0.55f, 0.12f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.readOut.store (row.high);
        tick();
        // For the input meter the first tick gives −80 + 80 × 0.65 = −28. For gain reduction it
        // gives 24 × 0.55 = 13.2.
        const auto afterRise = row.start + (row.high - row.start) * row.rise;
        EXPECT_NEAR (row.meter.getLevel(), afterRise, 1.0e-4f);

        row.readOut.store (row.start);
        tick();
        // One tick back towards rest: −28 + (−80 + 28) × 0.1 = −33.2 for input, and 13.2 × (1 −
        // 0.12) = 11.616 for gain reduction.
        EXPECT_NEAR (row.meter.getLevel(), afterRise + (row.start - afterRise) * row.fall, 1.0e-4f);

        row.readOut.store (row.start);

        // Each tick keeps 0.9, or 0.88, of the remaining gap. After 300 ticks that gap is far
        // below the 0.001 tolerance.
        for (int i = 0; i < 300; ++i)
            tick();

        EXPECT_NEAR (row.meter.getLevel(), row.start, 1.0e-3f);
    }
}

TEST_F (EditorFixture, inputMetersMarkTheThresholdsOfTheirSections)
{
    // Thresholds differ between the two sections, so a meter showing the other section's value
    // would fail.
    setParameter (ParameterIds::gateThreshold, -42.5f);
    setParameter (ParameterIds::compThreshold, -12.0f);
    // The meters pick up the thresholds on the tick, not when the parameters are set.
    tick();

    EXPECT_NEAR (Access::gateMeter (*editor).getThreshold(), -42.5f, 1.0e-4f);
    EXPECT_NEAR (Access::compressorMeter (*editor).getThreshold(), -12.0f, 1.0e-4f);
}
