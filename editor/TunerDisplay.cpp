#include "editor/TunerDisplay.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

#include <array>
#include <cmath>

namespace
{
// Equal temperament: A4 is MIDI note 69, twelve notes to the octave.
constexpr int referenceNoteNumber = 69;
constexpr int notesPerOctave = 12;
constexpr float centsPerOctave = 1200.0f;
// Within 5 cents the beating against a reference is too slow to matter on a bass.
constexpr float inTuneToleranceCents = 5.0f;
// The nearest note is never more than half a semitone away, so the dot's scale ends there.
constexpr float fullScaleCents = 50.0f;

// A pitch the note arithmetic can use. Infinity and NaN are treated like no pitch.
bool hasPitch (float frequencyHz)
{
    return frequencyHz > 0.0f && std::isfinite (frequencyHz);
}

int nearestNoteNumber (float frequencyHz, float referenceHz)
{
    const auto noteNumber = (float) notesPerOctave * std::log2 (frequencyHz / referenceHz) + (float) referenceNoteNumber;
    // std::lround rounds halves away from zero.
    return (int) std::lround (noteNumber);
}

// Two sharps and three flats, the spellings bassists read most often.
const std::array<juce::String, notesPerOctave>& noteNames()
{
    static const std::array<juce::String, notesPerOctave> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names;
}

const juce::String noPitchText { "--" };

//==============================================================================
// The rows, top to bottom. Every row but the note's has a fixed height just above its font's; the
// note takes whatever height is left.
constexpr float captionRowHeight = 12.0f;
constexpr float captionFontHeight = smallestFontHeight;
// The large size only: the deviation as a number, under the note.
constexpr float centsRowHeight = 16.0f;
constexpr float centsFontHeight = 14.0f;
constexpr float frequencyRowHeight = 12.0f;
constexpr float frequencyFontHeight = smallestFontHeight;
// Room for the arrows, 18 high, around the centre line.
constexpr float deviationRowHeight = 20.0f;
constexpr float statusRowHeight = 12.0f;
constexpr float statusFontHeight = smallestFontHeight;
constexpr float hintFontHeight = smallestFontHeight;
constexpr float rowGap = 2.0f;
// Keeps the widest note name clear of the display's sides.
constexpr float noteSideMargin = 4.0f;

constexpr float centreLineThickness = 2.0f;
// A short upright mark at 0 cents, so the dot's distance from it reads at a glance.
constexpr float centreTickHalfHeight = 4.0f;
constexpr float centreTickThickness = 1.0f;
constexpr float idleDotDiameter = 8.0f;
constexpr float centreDotDiameter = 10.0f;

// An arrow at each side, pointing inwards: its box 4 from the edge, 16 long and 18 high. The
// centre line ends a dot's radius and a little more inside the boxes, so the dot never touches
// an arrow.
constexpr float arrowInset = 4.0f;
constexpr float arrowLength = 16.0f;
constexpr float arrowHalfHeight = 9.0f;
constexpr float dotClearance = 2.0f;
constexpr float lineEndInset = arrowInset + arrowLength + dotClearance + centreDotDiameter / 2.0f;

// The font height at which the widest note name just fits the width.
float noteFontHeightFor (juce::Rectangle<float> noteRow, float scale)
{
    const auto margin = noteSideMargin * scale;
    const auto probeHeight = noteRow.getHeight();
    const auto probe = boldFont (probeHeight);
    auto widest = probe.getStringWidthFloat (noPitchText);

    for (const auto& name : noteNames())
        widest = juce::jmax (widest, probe.getStringWidthFloat (name));

    const auto available = noteRow.getWidth() - 2.0f * margin;
    return widest > available ? probeHeight * available / widest : probeHeight;
}

// A filled triangle in its bounding box, its tip on the side it points to.
void fillArrow (juce::Graphics& g, juce::Rectangle<float> box, bool pointsLeft)
{
    const auto tipX = pointsLeft ? box.getX() : box.getRight();
    const auto baseX = pointsLeft ? box.getRight() : box.getX();
    juce::Path arrow;
    arrow.addTriangle (tipX, box.getCentreY(), baseX, box.getY(), baseX, box.getBottom());
    g.fillPath (arrow);
}

void fillDot (juce::Graphics& g, float centreX, float centreY, float diameter)
{
    g.fillEllipse (centreX - diameter / 2.0f, centreY - diameter / 2.0f, diameter, diameter);
}
} // namespace

//==============================================================================
juce::String noteNameForFrequency (float frequencyHz, float referenceHz)
{
    if (! hasPitch (frequencyHz))
        return noPitchText;

    // Taken into 0..11 also for notes below MIDI note 0.
    const auto pitchClass = ((nearestNoteNumber (frequencyHz, referenceHz) % notesPerOctave) + notesPerOctave) % notesPerOctave;
    return noteNames()[(size_t) pitchClass];
}

//==============================================================================
TunerDisplay::TunerDisplay (Size sizeToShow)
    : size (sizeToShow)
{
    // A display only, until it is given something to do on a click.
    setInterceptsMouseClicks (false, false);
}

void TunerDisplay::setFrequency (float newFrequencyHz)
{
    frequency = newFrequencyHz;
    repaint();
}

void TunerDisplay::setReferencePitch (float a4Hz)
{
    referenceHz = TunerReference::limited (a4Hz);
    repaint();
}

void TunerDisplay::setOnClick (std::function<void()> callback)
{
    onClick = std::move (callback);
    setInterceptsMouseClicks (onClick != nullptr, false);
    setMouseCursor (onClick != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TunerDisplay::mouseUp (const juce::MouseEvent& event)
{
    if (onClick != nullptr && event.mouseWasClicked() && getLocalBounds().contains (event.getPosition()))
        onClick();
}

TunerDisplay::Reading TunerDisplay::readingFor (float frequencyHz, float referenceHz)
{
    const auto noteNumber = nearestNoteNumber (frequencyHz, referenceHz);
    const auto noteFrequency = referenceHz * std::pow (2.0f, (float) (noteNumber - referenceNoteNumber) / (float) notesPerOctave);
    const auto cents = centsPerOctave * std::log2 (frequencyHz / noteFrequency);
    return { noteFrequency, cents, std::abs (cents) <= inTuneToleranceCents };
}

juce::String TunerDisplay::statusText (const Reading& reading)
{
    if (reading.inTune)
        return "IN TUNE";

    const auto roundedCents = juce::String (std::lround (std::abs (reading.cents))) + " ct";
    // Flat means the string has to be tightened: tune up.
    return (reading.cents < 0.0f ? "TUNE UP  " : "TUNE DOWN  ") + roundedCents;
}

juce::String TunerDisplay::centsText (const Reading& reading)
{
    const auto rounded = std::lround (reading.cents);
    return (rounded > 0 ? "+" : "") + juce::String (rounded) + " ct";
}

juce::String TunerDisplay::captionText (float referenceHz)
{
    return referenceHz == TunerReference::defaultHz ? juce::String ("INPUT") : "INPUT  A4 = " + juce::String (juce::roundToInt (referenceHz)) + " Hz";
}

juce::String TunerDisplay::frequencyText (float frequencyHz)
{
    return hasPitch (frequencyHz) ? juce::String (frequencyHz, 1) + " Hz" : juce::String ("-- Hz");
}

//==============================================================================
TunerDisplay::Layout TunerDisplay::layout() const
{
    const auto k = scale();
    auto area = getLocalBounds().toFloat();
    Layout rows;

    rows.caption = area.removeFromTop (captionRowHeight * k);
    rows.status = area.removeFromBottom (statusRowHeight * k);
    area.removeFromBottom (rowGap * k);
    rows.deviation = area.removeFromBottom (deviationRowHeight * k);
    area.removeFromBottom (rowGap * k);
    rows.frequency = area.removeFromBottom (frequencyRowHeight * k);
    rows.cents = size == Size::large ? area.removeFromBottom (centsRowHeight * k) : area.withHeight (0.0f).withY (area.getBottom());
    rows.note = area;

    rows.centreLineY = rows.deviation.getCentreY();
    rows.leftArrow = { arrowInset * k, rows.centreLineY - arrowHalfHeight * k, arrowLength * k, 2.0f * arrowHalfHeight * k };
    rows.rightArrow = rows.leftArrow.withX ((float) getWidth() - (arrowInset + arrowLength) * k);
    rows.lineStartX = lineEndInset * k;
    rows.lineEndX = (float) getWidth() - lineEndInset * k;
    return rows;
}

float TunerDisplay::dotCentreX (float cents) const
{
    const auto rows = layout();
    const auto position = (juce::jlimit (-fullScaleCents, fullScaleCents, cents) + fullScaleCents) / (2.0f * fullScaleCents);
    return rows.lineStartX + position * (rows.lineEndX - rows.lineStartX);
}

std::vector<PaintedText> TunerDisplay::texts() const
{
    const auto rows = layout();
    const auto k = scale();
    const auto noteFontHeight = noteFontHeightFor (rows.note, k);

    std::vector<PaintedText> result {
        { captionText (referenceHz), EditorPalette::dimText, captionFontHeight * k, rows.caption },
    };

    if (! hasPitch (frequency))
    {
        result.push_back ({ noPitchText, EditorPalette::brightText, noteFontHeight, rows.note });
        result.push_back ({ frequencyText (frequency), EditorPalette::secondaryText, frequencyFontHeight * k, rows.frequency });
        result.push_back ({ "PLAY A NOTE", EditorPalette::mutedText, hintFontHeight * k, rows.status });
        return result;
    }

    const auto reading = readingFor (frequency, referenceHz);
    const auto textColour = reading.inTune ? EditorPalette::green : EditorPalette::amber;
    result.push_back ({ noteNameForFrequency (reading.noteFrequencyHz, referenceHz),
                        reading.inTune ? EditorPalette::green : EditorPalette::brightText,
                        noteFontHeight,
                        rows.note });

    if (size == Size::large)
        result.push_back ({ centsText (reading), textColour, centsFontHeight * k, rows.cents });

    result.push_back ({ frequencyText (frequency), EditorPalette::secondaryText, frequencyFontHeight * k, rows.frequency });
    result.push_back ({ statusText (reading), textColour, statusFontHeight * k, rows.status });
    return result;
}

void TunerDisplay::paint (juce::Graphics& g)
{
    const auto rows = layout();
    const auto k = scale();
    const auto width = (float) getWidth();
    const auto centreX = width / 2.0f;
    const auto lineY = rows.centreLineY;

    for (const auto& text : texts())
        text.draw (g);

    if (! hasPitch (frequency))
    {
        // No arrows and no travelling dot: the idle line runs from one arrow's place to the other's.
        g.setColour (EditorPalette::inactiveGrey);
        g.drawLine (rows.leftArrow.getRight(), lineY, rows.rightArrow.getX(), lineY, centreLineThickness * k);
        fillDot (g, centreX, lineY, idleDotDiameter * k);
        return;
    }

    const auto reading = readingFor (frequency, referenceHz);

    g.setColour (EditorPalette::lineGrey);
    g.drawLine (rows.lineStartX, lineY, rows.lineEndX, lineY, centreLineThickness * k);
    g.drawLine (centreX, lineY - centreTickHalfHeight * k, centreX, lineY + centreTickHalfHeight * k, centreTickThickness * k);

    // The arrow on the side the pitch lies lights up, as the dot moves to it (sharp: right, flat:
    // left), and points back to the centre, the way to turn.
    const auto sharp = ! reading.inTune && reading.cents > inTuneToleranceCents;
    const auto flat = ! reading.inTune && reading.cents < -inTuneToleranceCents;

    g.setColour (flat ? EditorPalette::amber : EditorPalette::inactiveGrey);
    fillArrow (g, rows.leftArrow, false);

    g.setColour (sharp ? EditorPalette::amber : EditorPalette::inactiveGrey);
    fillArrow (g, rows.rightArrow, true);

    g.setColour (reading.inTune ? EditorPalette::green : EditorPalette::mutedText);
    fillDot (g, dotCentreX (reading.cents), lineY, centreDotDiameter * k);
}
