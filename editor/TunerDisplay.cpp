#include "editor/OrvaneDeepcutAudioProcessorEditor.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

#include <array>
#include <cmath>

namespace
{
// Equal temperament: A4 = 440 Hz is MIDI note 69, twelve notes to the octave.
constexpr float referenceFrequencyHz = 440.0f;
constexpr int referenceNoteNumber = 69;
constexpr int notesPerOctave = 12;
constexpr float centsPerOctave = 1200.0f;
// Within 5 cents the beating against a reference is too slow to matter on a bass.
constexpr float inTuneToleranceCents = 5.0f;

// A pitch the note arithmetic can use. Infinity and NaN are treated like no pitch.
bool hasPitch (float frequencyHz)
{
    return frequencyHz > 0.0f && std::isfinite (frequencyHz);
}

int nearestNoteNumber (float frequencyHz)
{
    const auto noteNumber = (float) notesPerOctave * std::log2 (frequencyHz / referenceFrequencyHz) + (float) referenceNoteNumber;
    // std::lround rounds halves away from zero.
    return (int) std::lround (noteNumber);
}

// Two sharps and three flats, the spellings bassists read most often.
const std::array<juce::String, notesPerOctave>& noteNames()
{
    static const std::array<juce::String, notesPerOctave> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names;
}

//==============================================================================
// Layout, in display coordinates (the display is 150 x 100 in the editor).
constexpr float captionBoxHeight = 14.0f;
constexpr float captionFontHeight = 10.0f;
constexpr float noteFontHeight = 26.0f;
constexpr float frequencyFontHeight = 10.0f;
constexpr float hintFontHeight = 9.0f;
constexpr float statusFontHeight = 9.0f;

constexpr float noteY = 14.0f;
constexpr float noteBoxHeight = 30.0f;
constexpr float frequencyY = 43.0f;
constexpr float frequencyBoxHeight = 15.0f;
constexpr float hintY = 78.0f;
constexpr float statusY = 80.0f;
constexpr float statusBoxHeight = 16.0f;

constexpr float centreLineY = 70.0f;
constexpr float centreLineThickness = 2.0f;
// The idle line reaches a little further out, where the arrows would otherwise sit.
constexpr float idleLineMargin = 18.0f;
constexpr float centreLineMargin = 20.0f;
constexpr float idleDotDiameter = 8.0f;
constexpr float centreDotDiameter = 10.0f;

// Each arrow sits at an end of the centre line: tip 12 from the edge, base 16 further in,
// 18 high.
constexpr float arrowTipInset = 12.0f;
constexpr float arrowLength = 16.0f;
constexpr float arrowHalfHeight = 9.0f;

void fillArrow (juce::Graphics& g, float tipX, float baseX)
{
    juce::Path arrow;
    arrow.addTriangle (tipX, centreLineY, baseX, centreLineY - arrowHalfHeight, baseX, centreLineY + arrowHalfHeight);
    g.fillPath (arrow);
}

void fillDot (juce::Graphics& g, float centreX, float diameter)
{
    g.fillEllipse (centreX - diameter / 2.0f, centreLineY - diameter / 2.0f, diameter, diameter);
}
} // namespace

//==============================================================================
juce::String noteNameForFrequency (float frequencyHz)
{
    if (! hasPitch (frequencyHz))
        return "--";

    // Taken into 0..11 also for notes below MIDI note 0.
    const auto pitchClass = ((nearestNoteNumber (frequencyHz) % notesPerOctave) + notesPerOctave) % notesPerOctave;
    return noteNames()[(size_t) pitchClass];
}

//==============================================================================
OrvaneDeepcutAudioProcessorEditor::TunerDisplay::TunerDisplay()
{
    // A display only: clicks go to whatever lies underneath.
    setInterceptsMouseClicks (false, false);
}

void OrvaneDeepcutAudioProcessorEditor::TunerDisplay::setFrequency (float newFrequencyHz)
{
    frequency = newFrequencyHz;
    repaint();
}

OrvaneDeepcutAudioProcessorEditor::TunerDisplay::Reading OrvaneDeepcutAudioProcessorEditor::TunerDisplay::readingFor (float frequencyHz)
{
    const auto noteNumber = nearestNoteNumber (frequencyHz);
    const auto noteFrequency = referenceFrequencyHz * std::pow (2.0f, (float) (noteNumber - referenceNoteNumber) / (float) notesPerOctave);
    const auto cents = centsPerOctave * std::log2 (frequencyHz / noteFrequency);
    return { noteFrequency, cents, std::abs (cents) <= inTuneToleranceCents };
}

juce::String OrvaneDeepcutAudioProcessorEditor::TunerDisplay::statusText (const Reading& reading)
{
    if (reading.inTune)
        return "IN TUNE";

    const auto roundedCents = juce::String (std::lround (std::abs (reading.cents))) + " ct";
    // Flat means the string has to be tightened: tune up.
    return (reading.cents < 0.0f ? "TUNE UP  " : "TUNE DOWN  ") + roundedCents;
}

juce::String OrvaneDeepcutAudioProcessorEditor::TunerDisplay::frequencyText (float frequencyHz)
{
    return hasPitch (frequencyHz) ? juce::String (frequencyHz, 1) + " Hz" : juce::String ("-- Hz");
}

//==============================================================================
void OrvaneDeepcutAudioProcessorEditor::TunerDisplay::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto centreX = width / 2.0f;

    g.setColour (EditorPalette::dimText);
    g.setFont (boldFont (captionFontHeight));
    g.drawText ("INPUT", juce::Rectangle<float> (0.0f, 0.0f, width, juce::jmin (height, captionBoxHeight)), juce::Justification::centred);

    if (! hasPitch (frequency))
    {
        g.setColour (EditorPalette::brightText);
        g.setFont (boldFont (noteFontHeight));
        g.drawText ("--", juce::Rectangle<float> (0.0f, noteY, width, noteBoxHeight), juce::Justification::centred);

        g.setColour (EditorPalette::secondaryText);
        g.setFont (g.getCurrentFont().withHeight (frequencyFontHeight));
        g.drawText (frequencyText (frequency), juce::Rectangle<float> (0.0f, frequencyY, width, frequencyBoxHeight), juce::Justification::centred);

        g.setColour (EditorPalette::inactiveGrey);
        g.drawLine (idleLineMargin, centreLineY, width - idleLineMargin, centreLineY, centreLineThickness);
        fillDot (g, centreX, idleDotDiameter);

        g.setColour (EditorPalette::mutedText);
        g.setFont (g.getCurrentFont().withHeight (hintFontHeight));
        g.drawText ("PLAY A NOTE", juce::Rectangle<float> (0.0f, hintY, width, statusBoxHeight), juce::Justification::centred);
        return;
    }

    const auto reading = readingFor (frequency);

    g.setColour (reading.inTune ? EditorPalette::green : EditorPalette::brightText);
    g.setFont (boldFont (noteFontHeight));
    g.drawText (noteNameForFrequency (reading.noteFrequencyHz), juce::Rectangle<float> (0.0f, noteY, width, noteBoxHeight), juce::Justification::centred);

    g.setColour (EditorPalette::secondaryText);
    g.setFont (g.getCurrentFont().withHeight (frequencyFontHeight));
    g.drawText (frequencyText (frequency), juce::Rectangle<float> (0.0f, frequencyY, width, frequencyBoxHeight), juce::Justification::centred);

    g.setColour (EditorPalette::lineGrey);
    g.drawLine (centreLineMargin, centreLineY, width - centreLineMargin, centreLineY, centreLineThickness);

    // The lit arrow points the way to turn: left (down) when sharp, right (up) when flat.
    const auto sharp = ! reading.inTune && reading.cents > inTuneToleranceCents;
    const auto flat = ! reading.inTune && reading.cents < -inTuneToleranceCents;

    g.setColour (sharp ? EditorPalette::amber : EditorPalette::inactiveGrey);
    fillArrow (g, arrowTipInset, arrowTipInset + arrowLength);

    g.setColour (flat ? EditorPalette::amber : EditorPalette::inactiveGrey);
    fillArrow (g, width - arrowTipInset, width - arrowTipInset - arrowLength);

    g.setColour (reading.inTune ? EditorPalette::green : EditorPalette::mutedText);
    fillDot (g, centreX, centreDotDiameter);

    g.setColour (reading.inTune ? EditorPalette::green : EditorPalette::amber);
    g.setFont (boldFont (statusFontHeight));
    g.drawText (statusText (reading), juce::Rectangle<float> (0.0f, statusY, width, statusBoxHeight), juce::Justification::centred);
}
