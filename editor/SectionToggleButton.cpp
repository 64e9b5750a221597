#include "editor/SectionToggleButton.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

namespace
{
// Pressing brightens the LED more than hovering, so the press reads as a response.
constexpr float pressedBrightening = 0.25f;
constexpr float hoverBrightening = 0.12f;

// The halo is a faint disc behind the LED: stronger when lit, barely there when off.
constexpr float haloAlphaOn = 0.25f;
constexpr float haloAlphaOff = 0.12f;

constexpr float ledDiameter = 9.0f;
constexpr float ledX = 5.0f;
constexpr float haloDiameter = 15.0f;
constexpr float haloX = 2.0f;
// Centres the halo on the LED.
constexpr float haloOffset = (haloDiameter - ledDiameter) / 2.0f;

// The caption starts right of the halo and keeps a small margin on the right.
constexpr float captionX = 20.0f;
constexpr float captionRightMargin = 5.0f;
constexpr float captionFontHeight = 15.0f;
} // namespace

//==============================================================================
SectionToggleButton::SectionToggleButton (const juce::String& caption, juce::Colour accent)
    : juce::ToggleButton (caption)
    , accentColour (accent)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

//==============================================================================
void SectionToggleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    auto base = on ? accentColour : EditorPalette::inactiveGrey;

    if (shouldDrawButtonAsDown)
        base = base.brighter (pressedBrightening);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (hoverBrightening);

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto ledTop = (height - ledDiameter) / 2.0f;

    g.setColour (base.withAlpha (on ? haloAlphaOn : haloAlphaOff));
    g.fillEllipse (haloX, ledTop - haloOffset, haloDiameter, haloDiameter);

    g.setColour (base);
    g.fillEllipse (ledX, ledTop, ledDiameter, ledDiameter);

    g.setColour (on ? EditorPalette::brightText : EditorPalette::mutedText);
    g.setFont (boldFont (captionFontHeight));
    g.drawText (getButtonText(), juce::Rectangle<float> (captionX, 0.0f, width - captionX - captionRightMargin, height), juce::Justification::centred);
}
