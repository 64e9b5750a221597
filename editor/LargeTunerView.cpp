#include "editor/LargeTunerView.h"

#include "editor/EditorPalette.h"

namespace
{
// Rows from the top, at the editor's size (760 x 720): a heading row with CLOSE at its right,
// the display, and the reference pitch row at the bottom.
constexpr int margin = 20;
constexpr int headingHeight = 44;
constexpr int closeWidth = 120;
constexpr int referenceRowHeight = 52;
constexpr int referenceTextWidth = 240;
constexpr int stepButtonWidth = 64;
constexpr int rowGap = 16;
constexpr float headingFontHeight = 24.0f;
constexpr float referenceFontHeight = 28.0f;

// A reference pitch moves in whole hertz: the smallest step a band agrees on.
constexpr float referenceStepHz = 1.0f;

struct Rows
{
    // The heading's text is centred on the whole row, which CLOSE shares at its right.
    juce::Rectangle<int> heading, close, display, lower, reference, raise;
};

Rows rowsFor (juce::Rectangle<int> bounds)
{
    auto area = bounds.reduced (margin);
    Rows rows;
    rows.heading = area.removeFromTop (headingHeight);
    rows.close = rows.heading.withTrimmedLeft (rows.heading.getWidth() - closeWidth);
    area.removeFromTop (rowGap);

    auto bottom = area.removeFromBottom (referenceRowHeight);
    area.removeFromBottom (rowGap);
    rows.display = area;

    bottom = bottom.withSizeKeepingCentre (referenceTextWidth + 2 * stepButtonWidth, referenceRowHeight);
    rows.lower = bottom.removeFromLeft (stepButtonWidth);
    rows.raise = bottom.removeFromRight (stepButtonWidth);
    rows.reference = bottom;
    return rows;
}

void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
    button.setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
}
} // namespace

LargeTunerView::LargeTunerView()
{
    addAndMakeVisible (display);

    for (auto* button : { &closeButton, &lowerButton, &raiseButton })
    {
        styleButton (*button);
        addAndMakeVisible (*button);
    }

    closeButton.setTooltip ("Back to the channel strip; the tuner stays on.");
    lowerButton.setTooltip ("Lower the reference pitch of A4 by 1 Hz (down to 430 Hz).");
    raiseButton.setTooltip ("Raise the reference pitch of A4 by 1 Hz (up to 450 Hz).");

    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    lowerButton.onClick = [this]
    { stepReference (-referenceStepHz); };
    raiseButton.onClick = [this]
    { stepReference (referenceStepHz); };

    setReferencePitch (TunerReference::defaultHz);
}

void LargeTunerView::setReferencePitch (float a4Hz)
{
    display.setReferencePitch (a4Hz);
    const auto reference = display.getReferencePitch();
    lowerButton.setEnabled (reference > TunerReference::lowestHz);
    raiseButton.setEnabled (reference < TunerReference::highestHz);
    repaint();
}

void LargeTunerView::stepReference (float byHz)
{
    const auto stepped = juce::jlimit (TunerReference::lowestHz, TunerReference::highestHz, display.getReferencePitch() + byHz);
    setReferencePitch (stepped);

    if (onReferencePitchChange != nullptr)
        onReferencePitchChange (display.getReferencePitch());
}

juce::String LargeTunerView::referenceText (float a4Hz)
{
    return "A4 = " + juce::String (juce::roundToInt (a4Hz)) + " Hz";
}

std::vector<PaintedText> LargeTunerView::texts() const
{
    const auto rows = rowsFor (getLocalBounds());
    return {
        { "TUNER", EditorPalette::amber, headingFontHeight, rows.heading.toFloat() },
        { referenceText (display.getReferencePitch()), EditorPalette::captionText, referenceFontHeight, rows.reference.toFloat() },
    };
}

void LargeTunerView::paint (juce::Graphics& g)
{
    // Opaque: nothing of the strip behind shows through to distract from the note.
    g.fillAll (EditorPalette::background);

    // A lit band behind the display, edge to edge like its needle.
    g.setColour (EditorPalette::panelFillOn);
    g.fillRect (display.getBounds());

    for (const auto& text : texts())
        text.draw (g);
}

void LargeTunerView::resized()
{
    const auto rows = rowsFor (getLocalBounds());
    closeButton.setBounds (rows.close);
    lowerButton.setBounds (rows.lower);
    raiseButton.setBounds (rows.raise);
    // The needle's row spans the whole width of the window.
    display.setBounds (rows.display.reduced (0, margin).withX (0).withWidth (getWidth()));
}

void LargeTunerView::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasClicked() && onClose != nullptr)
        onClose();
}
