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
