// A knob and its caption: the default rotary look in the strip's colours, the caption under a
// knob that may be narrower than it, and the dimming of an inactive knob.
#include "WidgetTestSupport.h"

#include "editor/Knob.h"

using namespace editortest;

namespace
{
const juce::Colour panel { 0xff1b1f24 };
const juce::Colour captionText { 0xffd9dde3 };

// A compressor knob: 72 wide under an 82-wide caption.
constexpr int knobWidth = 72;
constexpr int captionWidth = 82;
} // namespace

TEST (Knob, isARotaryKnobWithAnEditableValueBoxBelowInTheStripsColours)
{
    Knob knob ("RATIO", knobWidth);
    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 20);
    EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xffe5a536));
    EXPECT_EQ (knob.slider.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0xff30343a));
    EXPECT_EQ (knob.slider.findColour (juce::Slider::thumbColourId), juce::Colour (0xffffd275));
    EXPECT_EQ (knob.label.getText(), "RATIO");
}

TEST (Knob, theKnobIsCentredAboveACaptionAsWideAsTheWhole)
{
    Knob knob ("THRESHOLD", knobWidth);
    knob.setBounds (0, 0, captionWidth, Knob::height);

    const auto slider = knob.slider.getBounds();
    const auto caption = knob.label.getBounds();
    EXPECT_EQ (slider.getWidth(), knobWidth);
    EXPECT_EQ (slider.getHeight(), Knob::sliderHeight);
    EXPECT_EQ (slider.getCentreX(), knob.getLocalBounds().getCentreX());
    EXPECT_EQ (caption, juce::Rectangle<int> (0, slider.getBottom(), captionWidth, Knob::captionHeight));
    EXPECT_EQ (caption.getBottom(), Knob::height);

    // A knob given less room than its own width takes what there is.
    knob.setBounds (0, 0, 50, Knob::height);
    EXPECT_EQ (knob.slider.getWidth(), 50);
}

TEST (Knob, anInactiveKnobIgnoresTheMouseAndIsDimmedWithItsCaption)
{
    // Painted as its parent paints it, which is where a child's alpha applies.
    juce::Component parent;
    parent.setBounds (0, 0, captionWidth, Knob::height);
    Knob knob ("DRIVE", captionWidth);
    parent.addAndMakeVisible (knob);
    knob.setBounds (parent.getLocalBounds());
    const auto caption = knob.label.getBounds();

    knob.setActive (false);
    EXPECT_FALSE (knob.isActive());
    EXPECT_FALSE (knob.slider.isEnabled());
    // Only dimmed: a disabled label would draw its text at half strength on top of the dimming.
    EXPECT_TRUE (knob.label.isEnabled());
    EXPECT_NEAR (knob.getAlpha(), 0.35f, 1.0f / 255.0f);
    const auto dimmed = paintOver (parent, panel);
    EXPECT_EQ (countColour (dimmed, caption, captionText), 0);
    EXPECT_GT (countColour (dimmed, caption, panel.interpolatedWith (captionText, 0.35f), 2), 10);

    knob.setActive (true);
    EXPECT_TRUE (knob.isActive());
    EXPECT_NEAR (knob.getAlpha(), 1.0f, 1.0f / 255.0f);
    EXPECT_GT (countColour (paintOver (parent, panel), caption, captionText), 10);
}
