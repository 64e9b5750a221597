#pragma once

#include "editor/PaintedText.h"
#include "processor/TunerReference.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The name of the equal-tempered note nearest to a frequency, with A4 at `referenceHz`, without
// an octave number; "--" when there is no pitch (0 or less, or not a finite number).
juce::String noteNameForFrequency (float frequencyHz, float referenceHz = TunerReference::defaultHz);

// The chromatic tuner's read-out, top to bottom: the caption "INPUT" (with the reference pitch
// when it is not 440 Hz), the nearest note as large as the display allows, in the large size the
// deviation in cents as a number, the pitch in Hz, a centre line along which a dot shows the
// deviation (-50 cents at the left end, +50 at the right; green within 5 cents) between two arrows
// pointing back to the centre, of which the one on the side the pitch lies lights up, and a status
// text. The large size is the same display three times as big, to be read from across a stage.
// It adds no smoothing of its own: the analysis already steadies the reading. Draws no background,
// so the panel shows through. Clicks go to whatever lies underneath unless onClick is set.
// Message thread only.
class TunerDisplay final : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    enum class Size
    {
        compact,
        large
    };

    // Where a pitch lies against the nearest equal-tempered note.
    struct Reading
    {
        float noteFrequencyHz;
        float cents;
        bool inTune;
    };

    // The rows of the display, in its own coordinates, for its current size.
    struct Layout
    {
        // `cents` is empty in the compact size.
        juce::Rectangle<float> caption, note, cents, frequency, deviation, status;
        // The arrows' bounding boxes, at the two ends of the deviation row.
        juce::Rectangle<float> leftArrow, rightArrow;
        float centreLineY;
        // Where the dot's centre sits at -50 and +50 cents: the ends of the centre line.
        float lineStartX, lineEndX;
    };

    explicit TunerDisplay (Size sizeToShow = Size::compact);

    void setFrequency (float newFrequencyHz);
    float getFrequency() const noexcept { return frequency; }

    // The pitch of A4 the notes are named and measured from; limited as TunerReference says.
    void setReferencePitch (float a4Hz);
    float getReferencePitch() const noexcept { return referenceHz; }

    // Called on a click; while set, the display takes clicks instead of letting them through.
    void setOnClick (std::function<void()> callback);

    // For a frequency above 0.
    static Reading readingFor (float frequencyHz, float referenceHz = TunerReference::defaultHz);
    // "IN TUNE", or which way to turn the peg and by how many cents.
    static juce::String statusText (const Reading& reading);
    // The deviation in whole cents with its sign: "+6 ct", "-30 ct", "0 ct".
    static juce::String centsText (const Reading& reading);
    // The frequency with one decimal and " Hz", or "-- Hz" when there is no pitch.
    static juce::String frequencyText (float frequencyHz);
    // "INPUT", and the reference pitch when it is not 440 Hz: "INPUT  A4 = 432 Hz".
    static juce::String captionText (float referenceHz);

    Layout layout() const;
    // Every text of the current reading as paint draws it.
    std::vector<PaintedText> texts() const;
    // The x of the dot's centre for a deviation; beyond +-50 cents it stays at the line's ends.
    float dotCentreX (float cents) const;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    // Every length of the compact display is multiplied by this.
    float scale() const noexcept { return size == Size::large ? 3.0f : 1.0f; }

    Size size;
    float frequency = 0.0f;
    float referenceHz = TunerReference::defaultHz;
    std::function<void()> onClick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDisplay)
};
