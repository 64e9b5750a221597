#pragma once

#include "editor/PaintedText.h"
#include "editor/TunerDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The tuner as large as the window, to be read from across a stage: the tuner display in its large
// size over the whole width, a CLOSE button, and the reference pitch with a button either side to
// lower or raise it by a hertz. A click anywhere but on a button closes it, as CLOSE does. It
// decides nothing itself: the owner closes it and keeps the reference pitch. Message thread only.
class LargeTunerView final : public juce::Component
{
public:
    LargeTunerView();

    void setFrequency (float frequencyHz) { display.setFrequency (frequencyHz); }
    void setReferencePitch (float a4Hz);
    float getReferencePitch() const noexcept { return display.getReferencePitch(); }

    // A click outside the buttons, or CLOSE.
    std::function<void()> onClose;
    // The reference pitch the player stepped to, within its range.
    std::function<void (float)> onReferencePitchChange;

    // "A4 = 440 Hz".
    static juce::String referenceText (float a4Hz);

    // What the view paints itself (its heading and the reference pitch), where.
    std::vector<PaintedText> texts() const;

    TunerDisplay& getDisplay() noexcept { return display; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getLowerButton() noexcept { return lowerButton; }
    juce::TextButton& getRaiseButton() noexcept { return raiseButton; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void stepReference (float byHz);

    TunerDisplay display { TunerDisplay::Size::large };
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton lowerButton { "-" };
    juce::TextButton raiseButton { "+" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LargeTunerView)
};
