#pragma once

#include "editor/PaintedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A small switch between two named choices, drawn as a pill split in two with the chosen half lit
// in amber ("POLY" | "MONO"). The toggle state is the choice: off = the left one, on = the right
// one, so its owner binds it to a switch parameter like any toggle. A click on the other half
// flips it, a press on the chosen half does nothing, and a click from the keyboard or the
// accessibility layer flips the choice.
class TwoWaySwitch : public juce::ToggleButton
{
public:
    TwoWaySwitch (const juce::String& leftChoice, const juce::String& rightChoice);

    const juce::String& getLeftText() const noexcept { return leftText; }
    const juce::String& getRightText() const noexcept { return rightText; }

    // The two halves, in the switch's own coordinates.
    juce::Rectangle<float> leftHalf() const;
    juce::Rectangle<float> rightHalf() const;
    // The two words as paint draws them: dark on the lit half, muted on the other.
    std::array<PaintedText, 2> texts() const;

    //==============================================================================
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    // Public so that each look can be drawn on its own.
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String leftText, rightText;
    // Set while the mouse is held down on the half already chosen: that press is no click.
    bool ignoringPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoWaySwitch)
};
