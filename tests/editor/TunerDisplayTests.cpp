// The tuner read-out and the note naming it shares with the editor's output block. The display
// is 150 x 100 in the editor: centre line at y 70 from x 20 to 130, arrows at its ends.
#include "EditorTestSupport.h"

#include <cmath>
#include <vector>

using namespace editortest;

namespace
{
using TunerDisplay = Editor::TunerDisplay;

const juce::Colour panel { 0xff1b1f24 };
const juce::Colour green { 0xff45c95a };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour brightText { 0xfff0f1f2 };
const juce::Colour secondaryText { 0xffaeb4bc };
const juce::Colour dimText { 0xff777f89 };
const juce::Colour mutedText { 0xff686e76 };
const juce::Colour inactiveGrey { 0xff454a51 };
const juce::Colour lineGrey { 0xff3c424a };

const juce::Rectangle<int> whole { 0, 0, 150, 100 };
const juce::Rectangle<int> captionArea { 0, 0, 150, 14 };
const juce::Rectangle<int> noteArea { 0, 14, 150, 30 };
const juce::Rectangle<int> frequencyArea { 0, 43, 150, 15 };
const juce::Rectangle<int> hintArea { 0, 78, 150, 16 };
const juce::Rectangle<int> statusArea { 0, 84, 150, 12 };

// Points well inside each arrow, on the centre line, and inside the centre dot.
const juce::Point<int> leftArrow { 22, 66 };
const juce::Point<int> rightArrow { 127, 66 };
const juce::Point<int> onLine { 40, 69 };
const juce::Point<int> inDot { 74, 69 };

constexpr int textPixels = 10;

// Independent reference for the note arithmetic, in double precision.
double referenceCents (double frequencyHz)
{
    const auto note = std::round (12.0 * std::log2 (frequencyHz / 440.0) + 69.0);
    return 1200.0 * std::log2 (frequencyHz / (440.0 * std::pow (2.0, (note - 69.0) / 12.0)));
}

float detuned (double frequencyHz, double cents)
{
    return (float) (frequencyHz * std::pow (2.0, cents / 1200.0));
}

juce::Image paintDisplay (float frequencyHz)
{
    TunerDisplay display;
    display.setBounds (0, 0, 150, 100);
    display.setFrequency (frequencyHz);
    return paintOver (display, panel);
}

bool at (const juce::Image& image, juce::Point<int> p, juce::Colour colour)
{
    return pixelIs (image, p.x, p.y, colour, 0);
}
} // namespace

//==============================================================================
TEST (NoteNameForFrequency, namesTheNearestEqualTemperedNote)
{
    const std::vector<std::pair<float, const char*>> rows {
        { 0.0f, "--" },
        { -1.0f, "--" },
        { -440.0f, "--" },
        { 440.0f, "A" },
        { 41.2f, "E" }, // low E string, MIDI 28
        { 30.87f, "B" }, // B of a five-string bass
        { 880.0f, "A" }, // octaves carry no number
        { 7.72f, "B" }, // MIDI -1: below note 0, still named
        { 3.0f, "G" }, // MIDI -17
        { 452.0f, "A" }, // just below the A-Bb midpoint, 452.89 Hz
        { 454.0f, "Bb" }, // just above it
        { 42.3f, "E" }, // either side of the E-F midpoint, 42.41 Hz
        { 42.5f, "F" },
        { 20000.0f, "Eb" }, // MIDI 135
    };

    for (const auto& [frequency, name] : rows)
        EXPECT_EQ (noteNameForFrequency (frequency), name) << frequency << " Hz";
}

TEST (NoteNameForFrequency, spellsTheBlackKeysWithTwoSharpsAndThreeFlats)
{
    const char* names[] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    for (int octaveStart : { 24, 60 })
    {
        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        {
            const auto note = octaveStart + pitchClass;
            const auto frequency = (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
            EXPECT_EQ (noteNameForFrequency (frequency), names[pitchClass]) << "MIDI " << note;
        }
    }
}

TEST (TunerReading, measuresCentsFromTheNearestNoteAndCallsFiveCentsInTune)
{
    struct Row
    {
        float frequency;
        const char* note;
        bool inTune;
    };

    const std::vector<Row> rows {
        { 440.0f, "A", true },
        { 41.2f, "E", true }, // about -0.14 cents
        { detuned (440.0, 6.0), "A", false },
        { detuned (440.0, -6.0), "A", false },
        { detuned (110.0, 4.9), "A", true },
        { detuned (110.0, -4.9), "A", true },
        { detuned (110.0, 5.1), "A", false },
        { detuned (110.0, -5.1), "A", false },
        { 452.0f, "A", false }, // +46.6 cents: shown against the nearer note
        { 454.0f, "Bb", false }, // -45.8 cents
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.frequency, 4) + " Hz");
        const auto reading = TunerDisplay::readingFor (row.frequency);
        EXPECT_EQ (noteNameForFrequency (reading.noteFrequencyHz), row.note);
        EXPECT_NEAR (reading.cents, referenceCents (row.frequency), 0.01);
        EXPECT_EQ (reading.inTune, row.inTune);
    }

    EXPECT_NEAR (TunerDisplay::readingFor (41.2f).cents, -0.14, 0.01);
}

TEST (TunerReading, theInTuneWindowEndsAtFiveCentsEitherWay)
{
    // No single-precision frequency comes out at exactly 5.0 cents (the deviation moves in steps
    // of about 1e-4 cent per frequency step), so the window's edge is pinned between the two
    // neighbouring frequencies that straddle it.
    for (const auto cents : { 5.0, -5.0 })
    {
        SCOPED_TRACE (cents);
        auto inside = detuned (110.0, cents);
        const auto towardsCentre = cents > 0 ? 0.0f : 1000.0f;
        const auto outwards = cents > 0 ? 1000.0f : 0.0f;

        for (int step = 0; step < 64 && std::abs (TunerDisplay::readingFor (inside).cents) > 5.0f; ++step)
            inside = std::nextafter (inside, towardsCentre);

        auto outside = inside;

        for (int step = 0; step < 64 && std::abs (TunerDisplay::readingFor (outside).cents) <= 5.0f; ++step)
            outside = std::nextafter (outside, outwards);

        const auto last = TunerDisplay::readingFor (inside);
        const auto first = TunerDisplay::readingFor (outside);
        ASSERT_NEAR (std::abs (last.cents), 5.0f, 1.0e-3f);
        ASSERT_NEAR (std::abs (first.cents), 5.0f, 1.0e-3f);
        EXPECT_TRUE (last.inTune) << last.cents;
        EXPECT_FALSE (first.inTune) << first.cents;
    }
}

TEST (TunerReading, statusSaysInTuneOrWhichWayToTuneAndByHowManyCents)
{
    const std::vector<std::pair<TunerDisplay::Reading, const char*>> rows {
        { { 440.0f, 0.0f, true }, "IN TUNE" },
        { { 440.0f, -5.0f, true }, "IN TUNE" },
        { { 440.0f, 6.0f, false }, "TUNE DOWN  6 ct" },
        { { 440.0f, -6.0f, false }, "TUNE UP  6 ct" },
        { { 440.0f, -12.4f, false }, "TUNE UP  12 ct" },
        { { 440.0f, -12.5f, false }, "TUNE UP  13 ct" },
        { { 440.0f, 12.5f, false }, "TUNE DOWN  13 ct" },
        { { 440.0f, 49.6f, false }, "TUNE DOWN  50 ct" },
    };

    for (const auto& [reading, text] : rows)
        EXPECT_EQ (TunerDisplay::statusText (reading), text) << reading.cents << " cents";
}

TEST (TunerReading, frequencyIsPrintedWithOneDecimal)
{
    const std::vector<std::pair<float, const char*>> rows {
        { 110.0f, "110.0 Hz" },
        { 41.2f, "41.2 Hz" },
        { 12.46f, "12.5 Hz" },
        { 1234.5f, "1234.5 Hz" },
        { 0.0f, "-- Hz" },
        { -2.0f, "-- Hz" },
    };

    for (const auto& [frequency, text] : rows)
        EXPECT_EQ (TunerDisplay::frequencyText (frequency), text) << frequency;
}

//==============================================================================
TEST (TunerDisplay, withNoPitchShowsTheIdleLineAndDotAndAsksForANote)
{
    for (const auto frequency : { 0.0f, -10.0f })
    {
        SCOPED_TRACE (frequency);
        const auto image = paintDisplay (frequency);

        EXPECT_GT (countColour (image, captionArea, dimText), 5);
        EXPECT_GT (countColour (image, noteArea, brightText), textPixels);
        EXPECT_GT (countColour (image, frequencyArea, secondaryText), textPixels);
        EXPECT_GT (countColour (image, hintArea, mutedText), textPixels);

        EXPECT_TRUE (at (image, onLine, inactiveGrey));
        EXPECT_TRUE (at (image, { 19, 69 }, inactiveGrey)); // the idle line starts at 18
        EXPECT_TRUE (at (image, inDot, inactiveGrey));
        EXPECT_TRUE (at (image, leftArrow, panel));
        EXPECT_TRUE (at (image, rightArrow, panel));
        EXPECT_EQ (countColour (image, whole, amber), 0);
        EXPECT_EQ (countColour (image, whole, green), 0);
    }
}

TEST (TunerDisplay, inTuneAt440HzShowsAGreenNoteDotAndStatusWithBothArrowsGrey)
{
    const auto image = paintDisplay (440.0f);

    EXPECT_GT (countColour (image, captionArea, dimText), 5);
    EXPECT_GT (countColour (image, noteArea, green), textPixels);
    EXPECT_EQ (countColour (image, noteArea, brightText), 0);
    EXPECT_GT (countColour (image, frequencyArea, secondaryText), textPixels);
    EXPECT_TRUE (at (image, onLine, lineGrey));
    EXPECT_TRUE (at (image, inDot, green));
    EXPECT_TRUE (at (image, leftArrow, inactiveGrey));
    EXPECT_TRUE (at (image, rightArrow, inactiveGrey));
    EXPECT_GT (countColour (image, statusArea, green), textPixels);
    EXPECT_EQ (countColour (image, whole, amber), 0);
}

TEST (TunerDisplay, sixCentsOffLightsTheArrowToTuneTowardsInAmber)
{
    struct Row
    {
        const char* name;
        float cents;
        bool leftLit;
    };

    for (const auto& row : { Row { "sharp", 6.0f, true }, Row { "flat", -6.0f, false } })
    {
        SCOPED_TRACE (row.name);
        const auto image = paintDisplay (detuned (440.0, row.cents));

        EXPECT_GT (countColour (image, noteArea, brightText), textPixels);
        EXPECT_EQ (countColour (image, whole, green), 0);
        EXPECT_TRUE (at (image, leftArrow, row.leftLit ? amber : inactiveGrey));
        EXPECT_TRUE (at (image, rightArrow, row.leftLit ? inactiveGrey : amber));
        EXPECT_TRUE (at (image, inDot, mutedText));
        EXPECT_TRUE (at (image, onLine, lineGrey));
        EXPECT_GT (countColour (image, statusArea, amber), textPixels);
    }
}

TEST (TunerDisplay, holdsTheLastFrequencyAndLetsClicksThrough)
{
    TunerDisplay display;
    EXPECT_EQ (display.getFrequency(), 0.0f);

    display.setFrequency (98.0f);
    EXPECT_EQ (display.getFrequency(), 98.0f);

    bool clicksOnDisplay = true, clicksOnChildren = true;
    display.getInterceptsMouseClicks (clicksOnDisplay, clicksOnChildren);
    EXPECT_FALSE (clicksOnDisplay);
    EXPECT_FALSE (clicksOnChildren);
}
