// The tuner read-out and the note naming it shares with the editor's output block, at about the
// size the editor gives it. Positions come from the display's own layout (its rows, the ends of
// its centre line, its arrows' boxes); what is checked there comes from the picture.
#include "WidgetTestSupport.h"

#include "editor/LargeTunerView.h"
#include "editor/TunerDisplay.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace editortest;

namespace
{
const juce::Colour panel { 0xff1b1f24 };
const juce::Colour green { 0xff45c95a };
const juce::Colour amber { 0xffe5a536 };
const juce::Colour brightText { 0xfff0f1f2 };
const juce::Colour secondaryText { 0xffaeb4bc };
const juce::Colour dimText { 0xff777f89 };
const juce::Colour mutedText { 0xff686e76 };
const juce::Colour inactiveGrey { 0xff454a51 };
const juce::Colour lineGrey { 0xff3c424a };

constexpr int displayWidth = 162;
constexpr int displayHeight = 108;
const juce::Rectangle<int> whole { 0, 0, displayWidth, displayHeight };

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

// A display at the editor's size showing a frequency, with its picture over a lit panel.
struct Shown
{
    explicit Shown (float frequencyHz, int width = displayWidth, int height = displayHeight)
    {
        display.setBounds (0, 0, width, height);
        display.setFrequency (frequencyHz);
        image = paintOver (display, panel);
        layout = display.layout();
    }

    juce::Rectangle<int> areaOf (const juce::String& text) const
    {
        return findText (display.texts(), text).area.getSmallestIntegerContainer();
    }

    juce::Colour at (float x, float y) const { return image.getPixelAt ((int) x, (int) y); }

    // A point well inside an arrow: on the centre line, two thirds of the way from tip to base.
    juce::Colour arrowColour (bool left) const
    {
        const auto box = left ? layout.leftArrow : layout.rightArrow;
        const auto x = left ? box.getX() + box.getWidth() * 2.0f / 3.0f : box.getRight() - box.getWidth() * 2.0f / 3.0f;
        return at (x, layout.centreLineY);
    }

    TunerDisplay display;
    juce::Image image;
    TunerDisplay::Layout layout;
};

bool same (juce::Colour actual, juce::Colour expected)
{
    return coloursMatch (actual, expected, 0);
}

// The horizontal middle of the run of `colour` on the centre line: where the dot is drawn.
float dotCentreIn (const Shown& shown, juce::Colour colour)
{
    int first = -1, last = -1;
    const auto y = (int) shown.layout.centreLineY;

    for (int x = 0; x < shown.image.getWidth(); ++x)
    {
        if (coloursMatch (shown.image.getPixelAt (x, y), colour, 0))
        {
            if (first < 0)
                first = x;

            last = x;
        }
    }

    return first < 0 ? -1.0f : (float) (first + last + 1) / 2.0f;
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
        const Shown shown (frequency);
        const auto centreX = (float) displayWidth / 2.0f;

        EXPECT_GT (countColour (shown.image, shown.areaOf ("INPUT"), dimText), 5);
        EXPECT_GT (countColour (shown.image, shown.areaOf ("--"), brightText), textPixels);
        EXPECT_GT (countColour (shown.image, shown.areaOf ("-- Hz"), secondaryText), textPixels);
        EXPECT_GT (countColour (shown.image, shown.areaOf ("PLAY A NOTE"), mutedText), textPixels);

        EXPECT_TRUE (same (shown.at (shown.layout.lineStartX, shown.layout.centreLineY), inactiveGrey));
        EXPECT_TRUE (same (shown.at (shown.layout.lineEndX, shown.layout.centreLineY), inactiveGrey));
        EXPECT_TRUE (same (shown.at (centreX, shown.layout.centreLineY - 3.0f), inactiveGrey)); // the dot
        EXPECT_TRUE (same (shown.arrowColour (true), panel));
        EXPECT_TRUE (same (shown.arrowColour (false), panel));
        EXPECT_EQ (countColour (shown.image, whole, amber), 0);
        EXPECT_EQ (countColour (shown.image, whole, green), 0);
    }
}

TEST (TunerDisplay, inTuneAt440HzShowsAGreenNoteDotAndStatusWithBothArrowsGrey)
{
    const Shown shown (440.0f);

    EXPECT_GT (countColour (shown.image, shown.areaOf ("INPUT"), dimText), 5);
    EXPECT_GT (countColour (shown.image, shown.areaOf ("A"), green), textPixels);
    EXPECT_EQ (countColour (shown.image, shown.areaOf ("A"), brightText), 0);
    EXPECT_GT (countColour (shown.image, shown.areaOf ("440.0 Hz"), secondaryText), textPixels);
    EXPECT_TRUE (same (shown.at (shown.layout.lineStartX + 2.0f, shown.layout.centreLineY), lineGrey));
    EXPECT_NEAR (dotCentreIn (shown, green), (float) displayWidth / 2.0f, 1.0f);
    EXPECT_TRUE (same (shown.arrowColour (true), inactiveGrey));
    EXPECT_TRUE (same (shown.arrowColour (false), inactiveGrey));
    EXPECT_GT (countColour (shown.image, shown.areaOf ("IN TUNE"), green), textPixels);
    EXPECT_EQ (countColour (shown.image, whole, amber), 0);
}

TEST (TunerDisplay, theDotMovesAlongTheCentreLineWithTheDeviationAndIsGreenWithinFiveCents)
{
    struct Row
    {
        double cents;
        bool green;
    };

    // Either end of the line is half a semitone, the furthest the nearest note can be.
    const std::vector<Row> rows {
        { -49.9, false },
        { -30.0, false },
        { -6.0, false },
        { -5.1, false },
        { -4.9, true },
        { 0.0, true },
        { 4.9, true },
        { 5.1, false },
        { 6.0, false },
        { 30.0, false },
        { 49.9, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.cents) + " cents");
        const Shown shown (detuned (110.0, row.cents));
        const auto centreX = (float) displayWidth / 2.0f;
        const auto halfLine = shown.layout.lineEndX - centreX;
        ASSERT_NEAR (centreX - shown.layout.lineStartX, halfLine, 0.5f); // the line is centred
        ASSERT_GT (halfLine, 40.0f);

        const auto expectedX = centreX + (float) (row.cents / 50.0) * halfLine;
        const auto dotColour = row.green ? green : mutedText;
        EXPECT_NEAR (dotCentreIn (shown, dotColour), expectedX, 1.0f);
        // One dot only: nothing of the other colour anywhere along the row.
        const auto deviationRow = shown.layout.deviation.getSmallestIntegerContainer();
        EXPECT_EQ (countColour (shown.image, deviationRow, row.green ? mutedText : green, 0), 0);
    }
}

TEST (TunerDisplay, offPitchLightsTheArrowOnTheSideOfThePitchAndSaysByHowMuchInAmber)
{
    struct Row
    {
        double cents;
        const char* status;
    };

    for (const auto& row : { Row { 6.0, "TUNE DOWN  6 ct" }, Row { -6.0, "TUNE UP  6 ct" }, Row { 30.0, "TUNE DOWN  30 ct" }, Row { -30.0, "TUNE UP  30 ct" } })
    {
        SCOPED_TRACE (row.status);
        const Shown shown (detuned (110.0, row.cents));
        const auto sharp = row.cents > 0.0;

        EXPECT_GT (countColour (shown.image, shown.areaOf ("A"), brightText), textPixels);
        EXPECT_EQ (countColour (shown.image, whole, green), 0);
        // Sharp: the arrow on the right lights, on the dot's side; flat: the one on the left.
        EXPECT_TRUE (same (shown.arrowColour (true), sharp ? inactiveGrey : amber));
        EXPECT_TRUE (same (shown.arrowColour (false), sharp ? amber : inactiveGrey));
        EXPECT_EQ (dotCentreIn (shown, mutedText) > (float) displayWidth / 2.0f, sharp);

        // Each arrow points back to the centre: wide at the display's edge, a point inwards.
        for (const auto& box : { shown.layout.leftArrow, shown.layout.rightArrow })
        {
            const auto isLeft = box.getX() < (float) displayWidth / 2.0f;
            const auto outerX = isLeft ? box.getX() + 1.5f : box.getRight() - 1.5f;
            const auto innerX = isLeft ? box.getRight() - 1.5f : box.getX() + 1.5f;
            const auto nearTop = box.getY() + 2.5f;
            const auto lit = isLeft != sharp;
            EXPECT_TRUE (same (shown.at (outerX, nearTop), lit ? amber : inactiveGrey)) << (isLeft ? "left" : "right");
            EXPECT_TRUE (same (shown.at (innerX, nearTop), panel)) << (isLeft ? "left" : "right");
        }
        EXPECT_GT (countColour (shown.image, shown.areaOf (row.status), amber), textPixels);
        EXPECT_TRUE (same (shown.at (shown.layout.lineStartX + 2.0f, shown.layout.centreLineY), lineGrey));
    }
}

TEST (TunerDisplay, theNoteIsAsLargeAsTheDisplayAllowsAndEveryNameFits)
{
    // At the editor's size the note is drawn as high as its row, far larger than the 26 pixels
    // it once had; in a narrow display it shrinks so that the widest name still fits.
    struct Size
    {
        int width, height;
        bool fillsItsRow;
    };

    for (const auto& size : { Size { displayWidth, displayHeight, true }, Size { 60, displayHeight, false } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));

        for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        {
            const auto frequency = (float) (440.0 * std::pow (2.0, (pitchClass - 9) / 12.0));
            const Shown shown (frequency, size.width, size.height);
            const auto note = findText (shown.display.texts(), noteNameForFrequency (frequency));

            EXPECT_TRUE (fitsItsArea (note));
            EXPECT_TRUE (shown.layout.note == note.area);

            if (size.fillsItsRow)
            {
                EXPECT_FLOAT_EQ (note.fontHeight, shown.layout.note.getHeight());
                EXPECT_GE (note.fontHeight, 40.0f);
            }
            else
            {
                EXPECT_LT (note.fontHeight, shown.layout.note.getHeight());
            }
        }
    }
}

TEST (TunerDisplay, holdsTheLastFrequencyAndLetsClicksThroughUnlessItActsOnThem)
{
    TunerDisplay display;
    display.setBounds (whole);
    EXPECT_EQ (display.getFrequency(), 0.0f);

    display.setFrequency (98.0f);
    EXPECT_EQ (display.getFrequency(), 98.0f);

    bool clicksOnDisplay = true, clicksOnChildren = true;
    display.getInterceptsMouseClicks (clicksOnDisplay, clicksOnChildren);
    EXPECT_FALSE (clicksOnDisplay);
    EXPECT_FALSE (clicksOnChildren);

    int clicks = 0;
    display.setOnClick ([&clicks]
                        { ++clicks; });
    display.getInterceptsMouseClicks (clicksOnDisplay, clicksOnChildren);
    EXPECT_TRUE (clicksOnDisplay);
    clickOn (display);
    EXPECT_EQ (clicks, 1);
}

//==============================================================================
TEST (TunerReference, takesWholeHertzFrom430To450AndTheDefaultForAnythingElse)
{
    const std::pair<float, float> rows[] = {
        { 440.0f, 440.0f },
        { 432.0f, 432.0f },
        { 430.0f, 430.0f },
        { 450.0f, 450.0f },
        { 432.3f, 432.0f }, // whole hertz
        { 429.6f, 430.0f },
        { 450.4f, 450.0f },
        { 429.4f, 440.0f }, // out of range: the default, not the nearest end
        { 450.6f, 440.0f },
        { 0.0f, 440.0f },
        { std::numeric_limits<float>::quiet_NaN(), 440.0f },
        { std::numeric_limits<float>::infinity(), 440.0f },
    };

    for (const auto& [given, taken] : rows)
        EXPECT_EQ (TunerReference::limited (given), taken) << given;
}

// With A4 = 432 Hz a 432 Hz tone, and the A string a band tuned to it plays (108 Hz), is A in
// tune; from 440 Hz the same tone reads 31.8 cents flat. Every note moves with the reference.
TEST (TunerReading, namesAndMeasuresFromTheReferencePitch)
{
    for (const auto frequency : { 432.0, 108.0, 54.0 })
    {
        SCOPED_TRACE (frequency);
        const auto at432 = TunerDisplay::readingFor ((float) frequency, 432.0f);
        EXPECT_EQ (noteNameForFrequency ((float) frequency, 432.0f), "A");
        EXPECT_NEAR (at432.cents, 0.0f, 0.01f);
        EXPECT_TRUE (at432.inTune);

        const auto at440 = TunerDisplay::readingFor ((float) frequency);
        EXPECT_EQ (noteNameForFrequency ((float) frequency), "A");
        EXPECT_NEAR (at440.cents, 1200.0 * std::log2 (432.0 / 440.0), 0.01);
        EXPECT_FALSE (at440.inTune);
    }

    // Low E of a band at 450 Hz: 440's E1 (41.2 Hz) is 39 cents flat of it.
    EXPECT_EQ (noteNameForFrequency (41.2f, 450.0f), "E");
    EXPECT_NEAR (TunerDisplay::readingFor (41.2f, 450.0f).cents, 1200.0 * std::log2 (41.2 / (41.2034 * 450.0 / 440.0)), 0.05);
}

TEST (TunerDisplay, showsAReferenceOtherThan440HzInItsCaptionAndReadsFromIt)
{
    TunerDisplay display;
    display.setBounds (whole);
    display.setFrequency (108.0f);
    display.setReferencePitch (432.0f);

    // findText fails the test where a text is missing.
    const auto image = paintOver (display, panel);
    EXPECT_GT (countColour (image, findText (display.texts(), "A").area.getSmallestIntegerContainer(), green), textPixels) << "A in tune";
    findText (display.texts(), "IN TUNE");
    findText (display.texts(), "INPUT  A4 = 432 Hz");

    display.setReferencePitch (440.0f);
    findText (display.texts(), "INPUT");
    findText (display.texts(), "TUNE UP  32 ct");
}

// Read from across a stage: in the large view at the editor's size the note is at least 96
// pixels high, the needle's line runs over nearly the whole width, and the deviation is written
// in cents.
TEST (LargeTunerView, showsTheNoteAtLeast96PixelsHighTheNeedleAcrossTheWidthAndTheCents)
{
    for (const auto cents : { 30.0, -12.0, 0.0 })
    {
        SCOPED_TRACE (cents);
        LargeTunerView view;
        view.setBounds (0, 0, 760, 720);
        view.setFrequency (detuned (110.0, cents));
        const auto& display = view.getDisplay();
        const auto image = paintOver (view, panel);

        const auto note = findText (display.texts(), "A");
        EXPECT_GE (note.fontHeight, 96.0f);
        EXPECT_TRUE (fitsItsArea (note));

        // The needle's row is the view's width; the dot travels over three quarters of it, between
        // the arrows.
        const auto rows = display.layout();
        EXPECT_EQ (display.getWidth(), view.getWidth());
        EXPECT_GE ((rows.lineEndX - rows.lineStartX) / (float) view.getWidth(), 0.75f);

        const auto centsText = cents > 0.0 ? "+30 ct" : (cents < 0.0 ? "-12 ct" : "0 ct");
        const auto written = findText (display.texts(), centsText);
        EXPECT_GE (written.fontHeight, 30.0f);
        const auto textArea = written.area.getSmallestIntegerContainer() + display.getPosition();
        EXPECT_GT (countColour (image, textArea, cents == 0.0 ? green : amber), textPixels);
    }
}

// CLOSE, or a click anywhere but on a button, asks to close; the buttons step the reference by a
// hertz within 430 to 450 Hz and say so.
TEST (LargeTunerView, closesOnAClickAndStepsTheReferencePitchWithinItsRange)
{
    LargeTunerView view;
    view.setBounds (0, 0, 760, 720);
    int closes = 0;
    std::vector<float> changes;
    view.onClose = [&closes]
    { ++closes; };
    view.onReferencePitchChange = [&changes] (float hz)
    { changes.push_back (hz); };

    click (view.getCloseButton());
    EXPECT_EQ (closes, 1);
    clickOn (view);
    EXPECT_EQ (closes, 2);
    view.setVisible (true);
    const auto onDisplay = view.getDisplay().getBounds().getCentre();
    EXPECT_EQ (view.getComponentAt (onDisplay), &view) << "the display lets clicks through to the view";

    view.setReferencePitch (432.0f);
    click (view.getLowerButton());
    click (view.getLowerButton());
    EXPECT_EQ (changes, (std::vector<float> { 431.0f, 430.0f }));
    EXPECT_FALSE (view.getLowerButton().isEnabled()) << "430 Hz is the lowest";
    findText (view.texts(), "A4 = 430 Hz");
    EXPECT_EQ (view.getDisplay().getReferencePitch(), 430.0f);

    view.setReferencePitch (449.0f);
    click (view.getRaiseButton());
    EXPECT_EQ (changes.back(), 450.0f);
    EXPECT_FALSE (view.getRaiseButton().isEnabled());
    EXPECT_EQ (closes, 2) << "the buttons do not close it";
}
