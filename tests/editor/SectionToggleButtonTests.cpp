// The section switches at the editor's size of 185 x 28: LED (5, 9.5, 9, 9) centred on
// (9.5, 14) inside a 15-pixel halo, caption from x 20.
#include "WidgetTestSupport.h"

#include "editor/SectionToggleButton.h"

#include <vector>

using namespace editortest;

namespace
{
// The panel colour that every picture is painted over; the tests compare pixels against it and
// against blends with it.
const juce::Colour panel { 0xff1b1f24 };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour distortionAccent { 0xffd26b4f };
const juce::Colour ledOff { 0xff454a51 };
const juce::Colour captionOn { 0xfff0f1f2 };
const juce::Colour captionOff { 0xff686e76 };

// Inside the LED, and inside the halo's ring outside the LED.
const juce::Point<int> ledPixel { 9, 13 };
// The 15-pixel halo centred on x 9.5 spans x 2 to 17, while the LED spans x 5 to 14, so x 3 lies
// in the halo alone.
const juce::Point<int> haloPixel { 3, 13 };
// Runs from x 20 to 180 over the full height, so it holds the caption and none of the LED or halo.
const juce::Rectangle<int> captionArea { 20, 0, 160, 28 };

// Each channel moves towards white: 255 - (255 - c) / (1 + amount), truncated.
juce::Colour brightenedBy (juce::Colour c, double amount)
{
    // For example, ledOff's red 0x45 = 69 brightened by 0.12 gives 255 - 186 / 1.12 = 88.93, which
    // truncates to 88; alpha is left as it was.
    auto channel = [amount] (juce::uint8 v)
    { return (juce::uint8) (255.0 - (255.0 - v) / (1.0 + amount)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// Hover and press looks are forced with setState, so no mouse events are needed; the toggle is set
// without notification.
juce::Image paintButton (juce::Colour accent, bool on, juce::Button::ButtonState state, const juce::String& caption = "NOISE GATE")
{
    SectionToggleButton button (caption, accent);
    button.setBounds (0, 0, 185, 28);
    button.setToggleState (on, juce::dontSendNotification);
    button.setState (state);
    return paintOver (button, panel);
}
} // namespace

//==============================================================================
TEST (SectionToggleButton, ledAndHaloTakeTheAccentWhenOnAndBrightenUnderTheMouse)
{
    struct Row
    {
        const char* name;
        juce::Colour accent;
        bool on;
        juce::Button::ButtonState state;
        juce::Colour led;
    };

    // Off rows expect ledOff whatever the accent. Hovering brightens the LED colour by 0.12 and
    // pressing by 0.25.
    const std::vector<Row> rows {
        { "off", amber, false, juce::Button::buttonNormal, ledOff },
        { "on", amber, true, juce::Button::buttonNormal, amber },
        { "distortion on", distortionAccent, true, juce::Button::buttonNormal, distortionAccent },
        { "distortion off", distortionAccent, false, juce::Button::buttonNormal, ledOff },
        { "off, hovered", amber, false, juce::Button::buttonOver, brightenedBy (ledOff, 0.12) },
        { "off, pressed", amber, false, juce::Button::buttonDown, brightenedBy (ledOff, 0.25) },
        { "on, hovered", amber, true, juce::Button::buttonOver, brightenedBy (amber, 0.12) },
        { "distortion on, pressed", distortionAccent, true, juce::Button::buttonDown, brightenedBy (distortionAccent, 0.25) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto image = paintButton (row.accent, row.on, row.state);

        EXPECT_TRUE (pixelIs (image, ledPixel.x, ledPixel.y, row.led, 1));
        // The halo's alpha: 0.25 of 255 when on, 0.12 when off, rounded.
        const auto haloAlpha = (juce::uint8) (row.on ? 64 : 31);
        // The expected halo is the LED colour at the halo's alpha, blended over the panel; 64 /
        // 255 is about 0.25.
        EXPECT_TRUE (pixelIs (image, haloPixel.x, haloPixel.y, panel.overlaidWith (row.led.withAlpha (haloAlpha)), 2));
        // No background or border: the panel shows around the LED and the caption.
        EXPECT_TRUE (pixelIs (image, 0, 0, panel, 0));
        EXPECT_TRUE (pixelIs (image, 184, 27, panel, 0));
        // (9, 3) lies above both the LED, whose top is at y 9.5, and the halo, whose top is at y
        // 6.5.
        EXPECT_TRUE (pixelIs (image, 9, 3, panel, 0));
    }
}

TEST (SectionToggleButton, captionIsBrightWhenOnAndMutedWhenOff)
{
    const auto on = paintButton (amber, true, juce::Button::buttonNormal);
    // More than 10 pixels proves the caption was drawn; zero pixels of the other colour proves it
    // used one colour only.
    EXPECT_GT (countColour (on, captionArea, captionOn), 10);
    EXPECT_EQ (countColour (on, captionArea, captionOff), 0);

    const auto off = paintButton (amber, false, juce::Button::buttonNormal);
    EXPECT_GT (countColour (off, captionArea, captionOff), 10);
    EXPECT_EQ (countColour (off, captionArea, captionOn), 0);
}

TEST (SectionToggleButton, everySwitchLooksTheSameWhenOff)
{
    const juce::Rectangle<int> whole { 0, 0, 185, 28 };
    // When off, the accent must leave no trace anywhere in the image. When on, the two accents
    // must give different pictures.
    EXPECT_TRUE (sameImages (paintButton (amber, false, juce::Button::buttonNormal),
                             paintButton (distortionAccent, false, juce::Button::buttonNormal),
                             whole));
    EXPECT_FALSE (sameImages (paintButton (amber, true, juce::Button::buttonNormal),
                              paintButton (distortionAccent, true, juce::Button::buttonNormal),
                              whole));
}

TEST (SectionToggleButton, aClickTogglesItsState)
{
    SectionToggleButton button ("TUNER", amber);
    // Without clicking-toggles-state a click would not flip the state, so each click below first
    // checks this.
    EXPECT_TRUE (button.getClickingTogglesState());
    EXPECT_FALSE (button.getToggleState());

    click (button);
    EXPECT_TRUE (button.getToggleState());

    click (button);
    EXPECT_FALSE (button.getToggleState());
}
