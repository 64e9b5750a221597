#include "editor/Knob.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

namespace
{
constexpr int valueBoxWidth = 72;
constexpr int valueBoxHeight = 20;
constexpr float captionFontHeight = 12.0f;

// A dimmed knob stays readable: the player still sees its setting.
constexpr float inactiveAlpha = 0.35f;
} // namespace

Knob::Knob (const juce::String& caption, int knobWidth)
    : sliderWidth (knobWidth)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, EditorPalette::amber);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, EditorPalette::knobTrack);
    slider.setColour (juce::Slider::thumbColourId, EditorPalette::knobThumb);
    slider.setWantsKeyboardFocus (true);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, EditorPalette::captionText);
    label.setFont (boldFont (captionFontHeight));
    // Centred, so it needs no padding at the sides: a long caption may use the knob's whole width.
    label.setBorderSize ({ 1, 0, 1, 0 });

    addAndMakeVisible (slider);
    addAndMakeVisible (label);

    // Only the slider and the caption take the mouse, not the gaps beside a narrower knob.
    setInterceptsMouseClicks (false, true);
}

void Knob::setActive (bool shouldBeActive)
{
    slider.setEnabled (shouldBeActive);
    setAlpha (shouldBeActive ? 1.0f : inactiveAlpha);
}

void Knob::resized()
{
    auto area = getLocalBounds();
    auto sliderRow = area.removeFromTop (sliderHeight);
    slider.setBounds (sliderRow.withSizeKeepingCentre (juce::jmin (sliderWidth, sliderRow.getWidth()), sliderRow.getHeight()));
    label.setBounds (area.removeFromTop (captionHeight));
}

//==============================================================================
void Knob::Slider::nudge (int steps)
{
    if (fineStep <= 0.0 || steps == 0 || ! isEnabled())
        return;

    setValue (juce::jlimit (getMinimum(), getMaximum(), getValue() + steps * fineStep), juce::sendNotificationSync);
}

void Knob::Slider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (fineStep <= 0.0)
    {
        juce::Slider::mouseWheelMove (event, wheel);
        return;
    }

    // One step per notch whatever the platform's notch size: only the direction counts.
    const auto delta = (wheel.deltaX != 0.0f ? -wheel.deltaX : wheel.deltaY) * (wheel.isReversed ? -1.0f : 1.0f);

    if (delta != 0.0f)
        nudge (delta > 0.0f ? 1 : -1);
}

bool Knob::Slider::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::rightKey)
        nudge (1);
    else if (key == juce::KeyPress::downKey || key == juce::KeyPress::leftKey)
        nudge (-1);
    else
        return juce::Slider::keyPressed (key);

    return true;
}
