#include "editor/TwoWaySwitch.h"

#include "editor/EditorPalette.h"

namespace
{
constexpr float outlineThickness = 1.0f;
// The lit half sits this far inside the outline, so the outline stays a closed ring around both.
constexpr float litHalfInset = 2.0f;
constexpr float textFontHeight = smallestFontHeight;
// Hovering brightens the lit half a little, pressing a little more, as on the section switches.
constexpr float hoverBrightening = 0.12f;
constexpr float pressedBrightening = 0.25f;
} // namespace

TwoWaySwitch::TwoWaySwitch (const juce::String& leftChoice, const juce::String& rightChoice)
    : juce::ToggleButton (leftChoice + " | " + rightChoice)
    , leftText (leftChoice)
    , rightText (rightChoice)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<float> TwoWaySwitch::leftHalf() const
{
    return getLocalBounds().toFloat().removeFromLeft ((float) getWidth() / 2.0f);
}

juce::Rectangle<float> TwoWaySwitch::rightHalf() const
{
    return getLocalBounds().toFloat().removeFromRight ((float) getWidth() / 2.0f);
}

std::array<PaintedText, 2> TwoWaySwitch::texts() const
{
    const auto rightChosen = getToggleState();
    return { {
        { leftText, rightChosen ? EditorPalette::mutedText : EditorPalette::background, textFontHeight, leftHalf() },
        { rightText, rightChosen ? EditorPalette::background : EditorPalette::mutedText, textFontHeight, rightHalf() },
    } };
}

//==============================================================================
void TwoWaySwitch::mouseDown (const juce::MouseEvent& event)
{
    // The button itself flips the choice on a click; a press on the chosen half must not reach it.
    ignoringPress = rightHalf().contains (event.position) == getToggleState();

    if (! ignoringPress)
        juce::ToggleButton::mouseDown (event);
}

void TwoWaySwitch::mouseDrag (const juce::MouseEvent& event)
{
    if (! ignoringPress)
        juce::ToggleButton::mouseDrag (event);
}

void TwoWaySwitch::mouseUp (const juce::MouseEvent& event)
{
    if (! ignoringPress)
        juce::ToggleButton::mouseUp (event);

    ignoringPress = false;
}

void TwoWaySwitch::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat().reduced (outlineThickness / 2.0f);
    const auto cornerSize = bounds.getHeight() / 2.0f;
    const auto rightChosen = getToggleState();

    g.setColour (EditorPalette::meterWell);
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (EditorPalette::panelOutlineOn);
    g.drawRoundedRectangle (bounds, cornerSize, outlineThickness);

    auto lit = EditorPalette::amber;

    if (shouldDrawButtonAsDown)
        lit = lit.brighter (pressedBrightening);
    else if (shouldDrawButtonAsHighlighted)
        lit = lit.brighter (hoverBrightening);

    const auto chosenHalf = (rightChosen ? rightHalf() : leftHalf()).reduced (litHalfInset);
    g.setColour (lit);
    g.fillRoundedRectangle (chosenHalf, chosenHalf.getHeight() / 2.0f);

    // The word on the other half is muted, as a section switch's caption when off.
    for (const auto& word : texts())
        word.draw (g);
}
