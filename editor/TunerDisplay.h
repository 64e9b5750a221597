#pragma once

#include "editor/PaintedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The name of the equal-tempered note nearest to a frequency (A4 = 440 Hz), without an octave
// number; "--" when there is no pitch (0 or less, or not a finite number).
juce::String noteNameForFrequency (float frequencyHz);

// The chromatic tuner's read-out, top to bottom: the caption "INPUT", the nearest note as large
// as the display allows, the pitch in Hz, a centre line along which a dot shows the deviation
// (-50 cents at the left end, +50 at the right; green within 5 cents) between two arrows of which
// the one to tune towards lights up, and a status text. It adds no smoothing of its own: the
// analysis already steadies the reading. Draws no background, so the panel shows through.
// Message thread only.
class TunerDisplay final : public juce::Component
{
public:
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
        juce::Rectangle<float> caption, note, frequency, deviation, status;
        // The arrows' bounding boxes, at the two ends of the deviation row.
        juce::Rectangle<float> leftArrow, rightArrow;
        float centreLineY;
        // Where the dot's centre sits at -50 and +50 cents: the ends of the centre line.
        float lineStartX, lineEndX;
    };

    TunerDisplay();

    void setFrequency (float newFrequencyHz);
    float getFrequency() const noexcept { return frequency; }

    // For a frequency above 0.
    static Reading readingFor (float frequencyHz);
    // "IN TUNE", or which way to turn the peg and by how many cents.
    static juce::String statusText (const Reading& reading);
    // The frequency with one decimal and " Hz", or "-- Hz" when there is no pitch.
    static juce::String frequencyText (float frequencyHz);

    Layout layout() const;
    // Every text of the current reading as paint draws it.
    std::vector<PaintedText> texts() const;
    // The x of the dot's centre for a deviation; beyond +-50 cents it stays at the line's ends.
    float dotCentreX (float cents) const;

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    float frequency = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDisplay)
};
