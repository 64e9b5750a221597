// What the editor paints itself: background, header, panels, the down-tune heading, the output
// note block and the latency line. Pixels are sampled in fills and lines; texts are found by
// their colour inside their rectangles.
#include "EditorTestSupport.h"

#include <vector>

using namespace editortest;

namespace
{
const juce::Colour background { 0xff111317 };
const juce::Colour panelFillOn { 0xff1b1f24 };
const juce::Colour panelFillOff { 0xff171a1e };
const juce::Colour panelOutlineOn { 0xff4a5058 };
const juce::Colour panelOutlineOff { 0xff2a2e34 };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour warmYellow { 0xffffc247 };
const juce::Colour brightText { 0xfff0f1f2 };
const juce::Colour secondaryText { 0xffaeb4bc };
const juce::Colour dimText { 0xff777f89 };
const juce::Colour mutedText { 0xff686e76 };
const juce::Colour meterWell { 0xff0b0d10 };

struct PanelRow
{
    const char* name;
    const char* switchId;
    juce::Point<int> inside; // a point of the fill that no child covers
    juce::Point<int> outline; // on the left edge, where the 2-pixel outline covers whole pixels
};

const std::vector<PanelRow> panels {
    { "down-tune", ParameterIds::downTuneOn, { 22, 250 }, { 15, 250 } },
    { "noise gate", ParameterIds::gateOn, { 230, 375 }, { 205, 250 } },
    { "compressor", ParameterIds::compressorOn, { 500, 375 }, { 480, 250 } },
    { "distortion", ParameterIds::distortionOn, { 25, 650 }, { 15, 550 } },
    { "equaliser", ParameterIds::eqOn, { 340, 650 }, { 325, 550 } },
};

// Gaps between the panels and the margins around them.
const std::vector<juce::Point<int>> backgroundPoints { { 5, 5 }, { 200, 250 }, { 475, 250 }, { 320, 550 }, { 100, 390 }, { 755, 715 } };

const juce::Rectangle<int> titleArea { 25, 15, 710, 40 };
const juce::Rectangle<int> chainLineArea { 28, 56, 704, 16 };

// Where the editor paints a text of the down-tune panel, in whole pixels.
juce::Rectangle<int> areaOf (const Editor& editor, const juce::String& text)
{
    return findText (EditorTestAccess::downTunePanelTexts (editor), text).area.getSmallestIntegerContainer();
}

// Enough pixels of a colour to be a word, not a stray antialiased edge.
constexpr int textPixels = 10;
} // namespace

//==============================================================================
TEST_F (EditorFixture, backgroundAndPanelsFollowTheSectionSwitches)
{
    struct Case
    {
        const char* name;
        std::vector<bool> switches; // down-tune, gate, compressor, distortion, equaliser
    };

    const std::vector<Case> cases {
        { "defaults", { false, true, true, true, true } },
        { "all on", { true, true, true, true, true } },
        { "all off", { false, false, false, false, false } },
        { "mixed", { true, false, true, false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (size_t i = 0; i < panels.size(); ++i)
            setSwitch (panels[i].switchId, c.switches[i]);

        const auto image = paintEditor();

        for (const auto& point : backgroundPoints)
            EXPECT_TRUE (pixelIs (image, point.x, point.y, background, 0));

        for (size_t i = 0; i < panels.size(); ++i)
        {
            SCOPED_TRACE (panels[i].name);
            const auto on = c.switches[i];
            EXPECT_TRUE (pixelIs (image, panels[i].inside.x, panels[i].inside.y, on ? panelFillOn : panelFillOff, 0));
            EXPECT_TRUE (pixelIs (image, panels[i].outline.x, panels[i].outline.y, on ? panelOutlineOn : panelOutlineOff, 1));
        }
    }
}

TEST_F (EditorFixture, aPanelFollowsItsSwitchAtTheNextPaintAfterAClick)
{
    click (EditorTestAccess::distortionButton (*editor));
    EXPECT_TRUE (pixelIs (paintEditor(), 25, 650, panelFillOff, 0));
}

TEST_F (EditorFixture, titleIsAmberAndTheChainLineDim)
{
    const auto image = paintEditor();

    EXPECT_GT (countColour (image, titleArea, amber), 100);
    EXPECT_GT (countColour (image, chainLineArea, dimText), textPixels);
    // The amber of the header is the title's alone.
    EXPECT_EQ (countColour (image, { 0, 56, 760, 29 }, amber), 0);
}

TEST_F (EditorFixture, downTuneHeadingIsBrightWhenOnAndMutedWhenOff)
{
    const auto headingArea = areaOf (*editor, "DOWNTUNE");
    auto image = paintEditor();
    EXPECT_GT (countColour (image, headingArea, mutedText), textPixels);
    EXPECT_EQ (countColour (image, headingArea, brightText), 0);

    setSwitch (ParameterIds::downTuneOn, true);
    image = paintEditor();
    EXPECT_GT (countColour (image, headingArea, brightText), textPixels);
    EXPECT_EQ (countColour (image, headingArea, mutedText), 0);
}

TEST_F (EditorFixture, metersOfASwitchedOffSectionAreDrawnAtAQuarter)
{
    // A point of the gate meter's empty well, clear of the threshold marker.
    constexpr int x = 236, y = 200;

    EXPECT_TRUE (pixelIs (paintEditor(), x, y, meterWell, 0));

    setSwitch (ParameterIds::gateOn, false);
    tick();
    EXPECT_TRUE (pixelIs (paintEditor(), x, y, panelFillOff.overlaidWith (meterWell.withAlpha (0.25f))));
}

//==============================================================================
TEST_F (EditorFixture, outputBlockAppearsOnlyWhileTheTunerIsOn)
{
    shown.tunerFrequencyHz.store (110.0f);
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    const auto outputCaptionArea = areaOf (*editor, "OUTPUT");
    const auto outputFrequencyArea = areaOf (*editor, "110.0 Hz");
    const auto outputBlockArea = outputCaptionArea.getUnion (outputFrequencyArea);

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_EQ (EditorTestAccess::downTunePanelTexts (*editor).size(), 2u); // the heading and the latency

    auto image = paintEditor();
    EXPECT_EQ (countColour (image, outputBlockArea, panelFillOff, 0), outputBlockArea.getWidth() * outputBlockArea.getHeight());

    setSwitch (ParameterIds::tunerOn, true);
    tick();
    image = paintEditor();
    EXPECT_GT (countColour (image, outputCaptionArea, dimText), 0);
    EXPECT_GT (countColour (image, outputFrequencyArea, secondaryText), textPixels);
}

TEST_F (EditorFixture, outputNoteIsWhiteWithoutTheDownTuneAndWarmYellowWithIt)
{
    setSwitch (ParameterIds::tunerOn, true);
    shown.tunerFrequencyHz.store (110.0f);
    tick();
    const auto outputNoteArea = areaOf (*editor, "A");

    auto image = paintEditor();
    EXPECT_GT (countColour (image, outputNoteArea, brightText), textPixels);
    EXPECT_EQ (countColour (image, outputNoteArea, warmYellow), 0);

    setSwitch (ParameterIds::downTuneOn, true);
    tick();
    image = paintEditor();
    EXPECT_GT (countColour (image, outputNoteArea, warmYellow), textPixels);
    EXPECT_EQ (countColour (image, outputNoteArea, brightText), 0);
}

TEST_F (EditorFixture, outputBlockFollowsTheTunerReading)
{
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    const auto outputNoteArea = areaOf (*editor, "--");
    const auto outputFrequencyArea = areaOf (*editor, "-- Hz");
    const auto noPitch = paintEditor();
    // "--" and "-- Hz" still show.
    EXPECT_GT (countColour (noPitch, outputNoteArea, brightText), textPixels);
    EXPECT_GT (countColour (noPitch, outputFrequencyArea, secondaryText), textPixels);

    shown.tunerFrequencyHz.store (110.0f);
    const auto withPitch = paintEditor(); // the block reads the processor at paint time
    EXPECT_FALSE (sameImages (noPitch, withPitch, outputNoteArea));
    EXPECT_FALSE (sameImages (noPitch, withPitch, outputFrequencyArea));
}

TEST (OutputNote, isTheTunerNoteOrOneSemitoneBelowIt)
{
    struct Row
    {
        float tunerHz;
        bool downTuneOn;
        const char* note;
        const char* frequency;
    };

    const Row rows[] {
        { 110.0f, false, "A", "110.0 Hz" },
        { 110.0f, true, "Ab", "103.8 Hz" },
        { 41.2f, true, "Eb", "38.9 Hz" },
        { 0.0f, true, "--", "-- Hz" },
        { 0.0f, false, "--", "-- Hz" },
        { -3.0f, true, "--", "-- Hz" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.tunerHz) + (row.downTuneOn ? " down-tuned" : ""));
        const auto frequency = Editor::outputFrequency (row.tunerHz, row.downTuneOn);
        EXPECT_EQ (noteNameForFrequency (frequency), row.note);
        EXPECT_EQ (TunerDisplay::frequencyText (frequency), row.frequency);
    }

    EXPECT_NEAR (Editor::outputFrequency (110.0f, true), 110.0 * std::pow (2.0, -1.0 / 12.0), 1.0e-4);
}

//==============================================================================
TEST_F (EditorFixture, latencyLineIsDrawnInEveryStateAndFollowsTheProcessor)
{
    shown.latencyMs.store (12.0);
    const auto latencyArea = areaOf (*editor, "LATENCY 12.0 ms");
    const auto defaults = paintEditor();
    EXPECT_GT (countColour (defaults, latencyArea, secondaryText), textPixels);

    for (const auto* id : { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
        setSwitch (id, false);

    tick();
    const auto allOff = paintEditor();
    EXPECT_GT (countColour (allOff, latencyArea, secondaryText), textPixels);

    shown.latencyMs.store (0.0);
    const auto noLatency = paintEditor();
    EXPECT_FALSE (sameImages (allOff, noLatency, latencyArea));
    EXPECT_TRUE (sameImages (allOff, noLatency, { 0, 0, 760, latencyArea.getY() }));
}

// A host's window scales the whole design in proportion, between the smallest scale and twice
// the size, as the app's window does: every control lands where the design puts it, times the
// scale, and the picture is the same picture, larger.
TEST_F (EditorFixture, aHostsWindowScalesTheWholeDesignInProportion)
{
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 760.0 / 720.0, 1.0e-9);
    EXPECT_EQ (limits->getMinimumWidth(), juce::roundToInt (760 * smallestScale));
    EXPECT_EQ (limits->getMaximumWidth(), 1520);

    setSwitch (ParameterIds::tunerOn, true);
    shown.tunerFrequencyHz.store (110.0f);
    tick();
    const auto atDesignSize = paintEditor();

    editor->setSize (1520, 1440);
    const auto twice = paintEditor();

    for (auto* child : editor->getChildren())
        EXPECT_EQ (editor->getLocalArea (child, child->getLocalBounds()), child->getBounds() * 2) << child->getName();

    // The title's amber covers four times the pixels; the gaps between the panels lie at twice
    // the places.
    const auto isAmber = [] (juce::Colour c)
    { return coloursMatch (c, amber, 40); };
    const auto titleAmber = countPixels (atDesignSize, { 0, 0, 400, 50 }, isAmber);
    ASSERT_GT (titleAmber, 500);
    EXPECT_NEAR ((double) countPixels (twice, { 0, 0, 800, 100 }, isAmber) / titleAmber, 4.0, 0.4);

    for (const auto& point : backgroundPoints)
        EXPECT_TRUE (pixelIs (twice, point.x * 2, point.y * 2, atDesignSize.getPixelAt (point.x, point.y))) << point.toString();
}
