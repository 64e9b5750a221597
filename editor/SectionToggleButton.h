#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A section's on/off switch: a round LED with a soft halo, lit in the section's accent while on,
// and the section's name. It draws no background, so the panel behind shows through. Its owner
// binds the toggle state to a parameter.
class SectionToggleButton : public juce::ToggleButton
{
public:
    SectionToggleButton (const juce::String& caption, juce::Colour accent);

    juce::Colour getAccentColour() const noexcept { return accentColour; }

    //==============================================================================
    // Public so that each look (off, on, hovered, pressed) can be drawn on its own.
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour accentColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionToggleButton)
};
