// The down-tune panel holds the most in the least room: the down-tune switch with the engine
// switch under it, the tuner switch, the tuner display, the output note block and the latency
// line. At every reading nothing there may overlap, spill out of its rectangle or leave the panel.
#include "EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace editortest;

namespace
{
using Access = EditorTestAccess;
using Section = Editor::Section;

const juce::Colour panelFillOn { 0xff1b1f24 };
const juce::Colour panelFillOff { 0xff171a1e };

float detuned (double frequencyHz, double cents)
{
    return (float) (frequencyHz * std::pow (2.0, cents / 1200.0));
}

struct Reading
{
    const char* name;
    bool tunerOn;
    float frequencyHz;
    bool downTuneOn;
    double latencyMs;
    double deviceLatencyMs = 10.7; // below 0: no device
};

// The texts change with the reading: the note, the status ("TUNE DOWN  50 ct" is the widest), the
// frequencies and the latency.
const std::vector<Reading> readings {
    { "tuner off", false, 0.0f, false, 12.0, -1.0 },
    { "no pitch", true, 0.0f, false, 12.0 },
    { "in tune, low E", true, 41.2f, false, 12.0 },
    { "6 cents sharp", true, detuned (110.0, 6.0), false, 12.0 },
    { "6 cents flat", true, detuned (110.0, -6.0), false, 12.0 },
    { "30 cents sharp", true, detuned (110.0, 30.0), true, 12.0 },
    { "30 cents flat", true, detuned (110.0, -30.0), true, 12.0 },
    { "49.9 cents sharp, C#", true, detuned (69.3, 49.9), true, 4.8 },
    { "49.9 cents flat, Bb", true, detuned (58.27, -49.9), false, 0.0 },
    { "low B, down-tuned", true, 30.87f, true, 12.0 },
    { "G3, down-tuned", true, 196.0f, true, 12.0 },
    { "far above the bass, the largest buffers", true, 1234.5f, true, 13.1, 371.5 },
};

struct Item
{
    juce::String name;
    juce::Rectangle<float> area;
};

struct DownTunePanel : public EditorFixture
{
    void show (const Reading& reading)
    {
        setSwitch (ParameterIds::tunerOn, reading.tunerOn);
        setSwitch (ParameterIds::downTuneOn, reading.downTuneOn);
        shown.tunerFrequencyHz.store (reading.frequencyHz);
        shown.latencyMs.store (reading.latencyMs);
        shown.deviceLatencyMs.store (reading.deviceLatencyMs);
        tick();
    }

    // Everything that takes room in the panel, in editor coordinates: the switches, the display
    // (while shown) and the texts the editor paints.
    std::vector<Item> editorItems()
    {
        std::vector<Item> items {
            { "DOWN 1/2 STEP switch", Access::downTuneButton (*editor).getBounds().toFloat() },
            { "engine switch", Access::downTuneEngineSwitch (*editor).getBounds().toFloat() },
            { "TUNER switch", Access::tunerButton (*editor).getBounds().toFloat() },
        };

        if (Access::tunerDisplay (*editor).isVisible())
            items.push_back ({ "tuner display", Access::tunerDisplay (*editor).getBounds().toFloat() });

        for (const auto& text : Access::downTunePanelTexts (*editor))
            items.push_back ({ "'" + text.text + "'", text.area });

        return items;
    }

    // What the display draws, in editor coordinates: its texts and the row of the centre line,
    // arrows and dot.
    std::vector<Item> displayItems()
    {
        auto& display = Access::tunerDisplay (*editor);
        const auto origin = display.getPosition().toFloat();
        std::vector<Item> items { { "deviation row", display.layout().deviation + origin } };

        for (const auto& text : display.texts())
            items.push_back ({ "'" + text.text + "' (display)", text.area + origin });

        return items;
    }
};

::testing::AssertionResult apart (const Item& a, const Item& b)
{
    if (! a.area.intersects (b.area))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << a.name << " " << a.area.toString() << " overlaps " << b.name << " " << b.area.toString();
}

void expectAllApart (const std::vector<Item>& items)
{
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            EXPECT_TRUE (apart (items[i], items[j]));
}
} // namespace

//==============================================================================
TEST_F (DownTunePanel, nothingOverlapsAndEveryTextFitsItsRectangleAtAnyReading)
{
    const auto interior = Editor::panelArea (Section::downTune).reduced (2).toFloat();

    for (const auto& reading : readings)
    {
        SCOPED_TRACE (reading.name);
        show (reading);

        const auto items = editorItems();
        ASSERT_GE (items.size(), 5u);
        expectAllApart (items);

        for (const auto& item : items)
            EXPECT_TRUE (interior.contains (item.area)) << item.name << " " << item.area.toString();

        for (const auto& text : Access::downTunePanelTexts (*editor))
            EXPECT_TRUE (fitsItsArea (text));

        if (! reading.tunerOn)
            continue;

        auto& display = Access::tunerDisplay (*editor);
        ASSERT_TRUE (display.isVisible());
        const auto inside = displayItems();
        expectAllApart (inside);

        for (const auto& item : inside)
            EXPECT_TRUE (display.getBounds().toFloat().contains (item.area)) << item.name << " " << item.area.toString();

        for (const auto& text : display.texts())
            EXPECT_TRUE (fitsItsArea (text));

        // Along the deviation row the dot, even at half a semitone, stays clear of both arrows.
        const auto layout = display.layout();
        const auto cents = reading.frequencyHz > 0.0f ? TunerDisplay::readingFor (reading.frequencyHz).cents : 0.0f;
        const auto dotX = display.dotCentreX (cents);
        const juce::Rectangle<float> dot { dotX - 5.0f, layout.centreLineY - 5.0f, 10.0f, 10.0f };
        EXPECT_FALSE (dot.intersects (layout.leftArrow)) << dot.toString();
        EXPECT_FALSE (dot.intersects (layout.rightArrow)) << dot.toString();
        EXPECT_TRUE (layout.deviation.contains (dot.getUnion (layout.leftArrow).getUnion (layout.rightArrow)));
    }
}

TEST_F (DownTunePanel, theStatusTextEndsAboveTheOutputCaptionWithRoomBetween)
{
    // The status line once touched the "OUTPUT" caption under it.
    show (readings[3]);
    const auto& display = Access::tunerDisplay (*editor);
    const auto status = findText (display.texts(), "TUNE DOWN  6 ct");
    const auto caption = findText (Access::downTunePanelTexts (*editor), "OUTPUT");

    const auto statusBottom = status.area.getBottom() + (float) display.getY();
    EXPECT_LE (statusBottom, caption.area.getY());

    // The glyphs sit inside their boxes, so the visible gap is at least the two boxes' spare room
    // under and over their fonts.
    const auto visibleGap = (caption.area.getY() - statusBottom)
                            + (status.area.getHeight() - status.fontHeight) / 2.0f
                            + (caption.area.getHeight() - caption.fontHeight) / 2.0f;
    EXPECT_GE (visibleGap, 2.0f);
}

TEST_F (DownTunePanel, everyPaintedPixelLiesInsideTheRectangleOfWhatDrewIt)
{
    // The picture agrees with the rectangles: anything that is not the panel's own fill lies in
    // one of them (within a pixel of antialiasing), so no text can spill onto another.
    const auto panel = Editor::panelArea (Section::downTune);
    // Clear of the rounded corners and the outline.
    constexpr int cornerClearance = 10;

    for (const auto& reading : readings)
    {
        SCOPED_TRACE (reading.name);
        show (reading);

        auto items = editorItems();

        if (reading.tunerOn)
            for (const auto& item : displayItems())
                items.push_back (item);

        const auto image = paintEditor();
        const auto fill = reading.downTuneOn ? panelFillOn : panelFillOff;
        int stray = 0, checked = 0;

        for (int y = panel.getY() + 2; y < panel.getBottom() - 2; ++y)
        {
            for (int x = panel.getX() + 2; x < panel.getRight() - 2; ++x)
            {
                const auto nearCorner = (x < panel.getX() + cornerClearance || x >= panel.getRight() - cornerClearance)
                                        && (y < panel.getY() + cornerClearance || y >= panel.getBottom() - cornerClearance);

                if (nearCorner)
                    continue;

                ++checked;

                if (image.getPixelAt (x, y) == fill)
                    continue;

                const auto covered = std::any_of (items.begin(), items.end(), [x, y] (const Item& item)
                                                  { return item.area.expanded (1.0f).contains ((float) x + 0.5f, (float) y + 0.5f); });

                if (! covered && ++stray <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << describe (image.getPixelAt (x, y)) << " outside every rectangle";
            }
        }

        EXPECT_GT (checked, 40000);
        EXPECT_EQ (stray, 0);
    }
}

// While the tuner is on, a click on its display opens the large view over the whole editor with
// the same reading; a click there closes it, and so does switching the tuner off (a footswitch).
// The reference pitch stepped there names the notes in the panel too, and reaches the owner.
TEST_F (DownTunePanel, aClickOnTheTunerOpensTheLargeViewUntilAClickThereOrTheTunerGoesOff)
{
    auto& display = Access::tunerDisplay (*editor);
    auto& large = Access::largeTuner (*editor);
    std::vector<float> referencesHeard;
    editor->onTunerReferenceChange = [&referencesHeard] (float hz)
    { referencesHeard.push_back (hz); };

    editor->showLargeTuner (true);
    EXPECT_FALSE (editor->isShowingLargeTuner()) << "not while the tuner is off";

    show (readings[3]); // 6 cents sharp
    clickOn (display);
    ASSERT_TRUE (editor->isShowingLargeTuner());
    EXPECT_EQ (large.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getIndexOfChildComponent (&large), editor->getNumChildComponents() - 1) << "over everything";
    EXPECT_EQ (large.getDisplay().getFrequency(), readings[3].frequencyHz);

    shown.tunerFrequencyHz.store (55.0f);
    tick();
    EXPECT_EQ (large.getDisplay().getFrequency(), 55.0f) << "it follows the reading";

    clickOn (large);
    EXPECT_FALSE (editor->isShowingLargeTuner());
    EXPECT_TRUE (display.isVisible()) << "the tuner stays on";

    clickOn (display);
    ASSERT_TRUE (editor->isShowingLargeTuner());
    click (large.getLowerButton());
    EXPECT_EQ (referencesHeard, (std::vector<float> { 439.0f }));
    EXPECT_EQ (editor->getTunerReference(), 439.0f);
    EXPECT_EQ (display.getReferencePitch(), 439.0f);
    EXPECT_TRUE (editor->isShowingLargeTuner());

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_FALSE (editor->isShowingLargeTuner());
    EXPECT_FALSE (display.isVisible());
}

// In a host the reference pitch lives with the processor: an editor closed and opened again
// shows it, and the host's session keeps it; a session without it reads A4 = 440 Hz.
TEST (PluginTunerReference, OutlastsTheEditorAndTravelsWithTheSession)
{
    OrvaneDeepcutAudioProcessor processor;
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    {
        OrvaneDeepcutAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getTunerReference(), 440.0f);
        editor.showLargeTuner (true);
        Access::largeTuner (editor).onReferencePitchChange (432.0f);
    }

    EXPECT_EQ (processor.getTunerReference(), 432.0f);
    EXPECT_EQ (OrvaneDeepcutAudioProcessorEditor (processor).getTunerReference(), 432.0f);

    juce::MemoryBlock session;
    processor.getStateInformation (session);
    OrvaneDeepcutAudioProcessor restored;
    restored.setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (restored.getTunerReference(), 432.0f);

    restored.setStateInformation (before.getData(), (int) before.getSize());
    EXPECT_EQ (restored.getTunerReference(), 440.0f);

    // A session edited by hand: a reference out of range or not a number reads as 440 Hz.
    for (const auto& [text, expected] : { std::pair ("445.4", 445.0f), std::pair ("1e39", 440.0f), std::pair ("nan", 440.0f), std::pair ("A", 440.0f) })
    {
        juce::StringPairArray extra;
        extra.set ("tunerReference", text);
        juce::MemoryBlock edited;
        processor.parameters.saveState (edited, extra);
        restored.setStateInformation (edited.getData(), (int) edited.getSize());
        EXPECT_EQ (restored.getTunerReference(), expected) << text;
    }
}
