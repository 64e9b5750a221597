// The two-way switch that chooses the down-tune engine ("POLY" | "MONO"), at about the editor's
// size: a press on a half chooses it, and the chosen half is the lit one.
#include "WidgetTestSupport.h"

#include "editor/TwoWaySwitch.h"

#include <vector>

using namespace editortest;

namespace
{
const juce::Colour panel { 0xff1b1f24 };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour well { 0xff0b0d10 };
const juce::Colour darkText { 0xff111317 };
const juce::Colour mutedText { 0xff686e76 };

constexpr int switchWidth = 100;
constexpr int switchHeight = 18;

struct Switch
{
    Switch()
    {
        sw.setBounds (0, 0, switchWidth, switchHeight);
        // A button reacts to the mouse only while visible, as it is in the editor.
        sw.setVisible (true);
        sw.onClick = [this]
        { choicesSeen.push_back (sw.getToggleState()); };
    }

    // A press and release at one point, as the mouse delivers them.
    void pressAt (juce::Point<float> where)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (source, where, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &sw, &sw, now, where, now, 1, false);
        sw.mouseDown (event);
        sw.mouseUp (event);
    }

    juce::Point<float> inLeftHalf() const { return sw.leftHalf().getCentre(); }
    juce::Point<float> inRightHalf() const { return sw.rightHalf().getCentre(); }

    TwoWaySwitch sw { "POLY", "MONO" };
    // The toggle state each click left behind when the click listeners ran, as an attachment
    // reads it.
    std::vector<bool> choicesSeen;
};

// A point of a half that the lit pill covers and its word does not: above the letters.
juce::Point<int> clearOfTheWord (juce::Rectangle<float> half)
{
    return { (int) half.getCentreX(), 3 };
}
} // namespace

//==============================================================================
TEST (TwoWaySwitch, aPressOnAHalfChoosesItAndAPressOnTheChosenHalfDoesNothing)
{
    Switch s;
    EXPECT_FALSE (s.sw.getToggleState());

    struct Press
    {
        const char* half;
        bool rightChosenAfter;
        bool clicks;
    };

    const std::vector<Press> presses {
        { "right", true, true },
        { "right", true, false },
        { "left", false, true },
        { "left", false, false },
        { "right", true, true },
    };

    size_t clicks = 0;

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.half);
        s.pressAt (juce::String (press.half) == "right" ? s.inRightHalf() : s.inLeftHalf());
        EXPECT_EQ (s.sw.getToggleState(), press.rightChosenAfter);

        if (press.clicks)
            ++clicks;

        ASSERT_EQ (s.choicesSeen.size(), clicks);
        EXPECT_EQ (s.choicesSeen.back(), press.rightChosenAfter);
    }
}

TEST (TwoWaySwitch, aClickWithoutTheMouseFlipsTheChoice)
{
    // The keyboard and the accessibility layer click the switch as a whole.
    Switch s;
    click (s.sw);
    EXPECT_TRUE (s.sw.getToggleState());
    click (s.sw);
    EXPECT_FALSE (s.sw.getToggleState());
    EXPECT_EQ (s.choicesSeen, (std::vector<bool> { true, false }));
}

TEST (TwoWaySwitch, theChosenHalfIsLitInAmberWithDarkTextAndTheOtherIsDarkWithMutedText)
{
    for (const auto rightChosen : { false, true })
    {
        SCOPED_TRACE (rightChosen ? "MONO chosen" : "POLY chosen");
        Switch s;
        s.sw.setToggleState (rightChosen, juce::dontSendNotification);
        const auto image = paintOver (s.sw, panel);

        const auto chosen = rightChosen ? s.sw.rightHalf() : s.sw.leftHalf();
        const auto other = rightChosen ? s.sw.leftHalf() : s.sw.rightHalf();
        const auto lit = clearOfTheWord (chosen);
        const auto unlit = clearOfTheWord (other);
        EXPECT_TRUE (pixelIs (image, lit.x, lit.y, amber, 0));
        EXPECT_TRUE (pixelIs (image, unlit.x, unlit.y, well, 0));
        EXPECT_GT (countColour (image, chosen.getSmallestIntegerContainer(), darkText), 10);
        EXPECT_EQ (countColour (image, other.getSmallestIntegerContainer(), amber), 0);
        EXPECT_GT (countColour (image, other.getSmallestIntegerContainer(), mutedText), 10);

        // Nothing outside the switch: the panel shows at its corners.
        EXPECT_TRUE (pixelIs (image, 0, 0, panel, 0));
        EXPECT_TRUE (pixelIs (image, switchWidth - 1, switchHeight - 1, panel, 0));
    }
}

TEST (TwoWaySwitch, theLitHalfBrightensUnderTheMouseAndMoreWhenPressed)
{
    for (const auto& [state, amount] : { std::pair { juce::Button::buttonOver, 0.12f }, std::pair { juce::Button::buttonDown, 0.25f } })
    {
        Switch s;
        s.sw.setState (state);
        const auto image = paintOver (s.sw, panel);
        const auto lit = clearOfTheWord (s.sw.leftHalf());
        EXPECT_TRUE (pixelIs (image, lit.x, lit.y, amber.brighter (amount), 0)) << amount;
    }
}

TEST (TwoWaySwitch, bothWordsFitTheirHalves)
{
    Switch s;
    const auto texts = s.sw.texts();
    EXPECT_EQ (texts[0].text, "POLY");
    EXPECT_EQ (texts[1].text, "MONO");

    for (const auto& text : texts)
    {
        EXPECT_TRUE (fitsItsArea (text));
        EXPECT_TRUE (s.sw.getLocalBounds().toFloat().contains (text.area));
    }

    EXPECT_FALSE (texts[0].area.intersects (texts[1].area));
}
