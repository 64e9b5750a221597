#pragma once

#include "editor/WithContextMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob with its value box and, right under it, its caption: the framework's default
// rotary look in the strip's colours. It knows no parameter; its owner attaches the slider to
// one, which brings the range, the default (a double-click returns to it) and the value text.
class Knob final : public juce::Component
{
public:
    // The slider's height, its value box included, and the caption's under it.
    static constexpr int sliderHeight = 100;
    static constexpr int captionHeight = 22;
    static constexpr int height = sliderHeight + captionHeight;

    // `knobWidth` is the rotary knob's own width. The caption may be wider: the component then
    // spans the caption, with the knob centred above it.
    Knob (const juce::String& caption, int knobWidth);

    // An active knob takes input and is drawn in full. An inactive one ignores the mouse and is
    // dimmed; its caption is only dimmed, since a disabled label would change its colour.
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return slider.isEnabled(); }

    // The knob's slider: a mouse-wheel notch or an arrow key moves it by one fine step (set by
    // the owner in the parameter's unit), so a few notches never jump across the range.
    class Slider : public juce::Slider
    {
    public:
        void setFineStep (double step) noexcept { fineStep = step; }
        double getFineStep() const noexcept { return fineStep; }

        // Moves by whole fine steps; positive is up (clockwise).
        void nudge (int steps);

        void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        double fineStep = 0.0;
    };

    WithContextMenu<Slider> slider;
    juce::Label label;

    //==============================================================================
    void resized() override;

private:
    int sliderWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
