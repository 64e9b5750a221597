// The level meters at the editor's meter size, 42 x 225: well (5, 21, 32, 181), inner area
// (8, 24, 26, 175) with its bottom at 199.
#include "WidgetTestSupport.h"

#include "editor/LevelMeter.h"

#include <cmath>
#include <vector>

using namespace editortest;

namespace
{
// The surface every meter is painted over by paintMeter, and the colour outside the well.
const juce::Colour panel { 0xff1b1f24 };
const juce::Colour well { 0xff0b0d10 };
const juce::Colour wellOutline { 0xff3c424a };
const juce::Colour green { 0xff45c95a };
const juce::Colour yellow { 0xffffc247 };
const juce::Colour red { 0xffff5c5c };
const juce::Colour gainReductionBar { 0xffd34a43 };
// The marker is translucent (alpha 0xe6), so on screen it is always its blend over what lies
// beneath, never this colour itself.
const juce::Colour marker { 0xe6ffffff };
const juce::Colour tick { 0xff777f89 };
const juce::Colour captionText { 0xffaeb4bc };
const juce::Colour valueText { 0xffd9dde3 };

constexpr int meterWidth = 42;
constexpr int meterHeight = 225;
constexpr int centreX = 21;
constexpr float innerTop = 24.0f;
constexpr float innerHeight = 175.0f;
// 24 + 175 = 199, the row below the inner area's last.
constexpr float innerBottom = innerTop + innerHeight;

const char* modeName (LevelMeter::Mode mode)
{
    // Only for trace and failure messages; any mode other than input is named gain reduction.
    return mode == LevelMeter::Mode::input ? "input" : "gain reduction";
}

// A fresh meter per image, so no level or threshold carries from one picture to the next;
// short-meter tests pass a smaller height.
juce::Image paintMeter (LevelMeter::Mode mode, float level, float threshold, int height = meterHeight)
{
    LevelMeter meter (mode);
    meter.setBounds (0, 0, meterWidth, height);
    meter.setLevel (level);
    meter.setThreshold (threshold);
    return paintOver (meter, panel);
}

// The y of the top of the input bar, or of the marker, for a level.
float inputScaleY (float db)
{
    // Maps -80..0 dB linearly onto 199..24, clamping outside: -40 dB gives 199 - 40 / 80 * 175 =
    // 111.5, -20 dB gives 67.75, and -95 dB gives 199.
    return innerBottom - (juce::jlimit (-80.0f, 0.0f, db) + 80.0f) / 80.0f * innerHeight;
}

int distance (juce::Colour a, juce::Colour b)
{
    // Sum of the absolute red, green and blue differences, alpha ignored; the tick colour against
    // the well gives 108 + 114 + 121 = 343.
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

//==============================================================================
TEST (LevelMeter, inputBarColourChangesJustAboveMinus12AndMinus3Decibels)
{
    // Each boundary level keeps the lower colour and a tenth of a decibel above it takes the next,
    // so the changes happen strictly above -12 and -3 dB.
    const std::vector<std::pair<float, juce::Colour>> rows {
        { -40.0f, green },
        { -12.0f, green },
        { -11.9f, yellow },
        { -3.0f, yellow },
        { -2.9f, red },
        { 2.0f, red },
    };

    for (const auto& [level, colour] : rows)
    {
        SCOPED_TRACE (juce::String (level) + " dB");
        // A threshold of -80 parks the marker at the floor, y = 199, clear of every sampled row.
        const auto image = paintMeter (LevelMeter::Mode::input, level, -80.0f);
        // Row 190 lies inside any bar in these rows: the lowest, -40 dB, tops out at 111.5.
        EXPECT_TRUE (pixelIs (image, centreX, 190, colour, 0));
        // Two rows either side of the top keep clear of its antialiased edge: -12 dB tops at
        // 50.25, so row 52 is bar and row 48 is well.
        EXPECT_TRUE (pixelIs (image, centreX, (int) inputScaleY (level) + 2, colour, 0));
        EXPECT_TRUE (pixelIs (image, centreX, (int) inputScaleY (level) - 2, well, 0));
    }
}

TEST (LevelMeter, inputBarRisesLinearlyInDecibelsAndFillsTheInnerAreaAtFullScale)
{
    for (const auto level : { -60.0f, -40.0f, -20.0f })
    {
        SCOPED_TRACE (juce::String (level) + " dB");
        const auto image = paintMeter (LevelMeter::Mode::input, level, -80.0f);
        const auto top = inputScaleY (level);
        // One row suffices here: -60 dB tops at 155.25, so row 156 is bar and row 154 well.
        EXPECT_TRUE (pixelIs (image, centreX, (int) top + 1, green, 0));
        EXPECT_TRUE (pixelIs (image, centreX, (int) top - 1, well, 0));
    }

    // At and above 0 dBFS the bar reaches the top of the inner area, 3 pixels inside the well.
    for (const auto level : { 0.0f, 2.0f })
    {
        const auto image = paintMeter (LevelMeter::Mode::input, level, -80.0f);
        // Row 22 lies in the well's 3-pixel margin above the inner area, which a full bar leaves
        // uncovered.
        EXPECT_TRUE (pixelIs (image, centreX, (int) innerTop, red, 0)) << level;
        EXPECT_TRUE (pixelIs (image, centreX, (int) innerTop - 2, well, 0)) << level;
    }
}

TEST (LevelMeter, inputAtOrBelowTheFloorDrawsNoBar)
{
    for (const auto level : { -80.0f, -120.0f })
    {
        SCOPED_TRACE (level);
        const auto image = paintMeter (LevelMeter::Mode::input, level, 0.0f);
        // Rows 26 to 195 of the inner area; starting at 26 keeps out the marker, which threshold 0
        // places at y = 24.
        const juce::Rectangle<int> inner { 8, 26, 26, 170 };
        EXPECT_EQ (countColour (image, inner, well, 0), inner.getWidth() * inner.getHeight());
    }
}

TEST (LevelMeter, wellIsDarkWithAGreyOutlineAndACaptionAbove)
{
    for (const auto mode : { LevelMeter::Mode::input, LevelMeter::Mode::gainReduction })
    {
        SCOPED_TRACE (modeName (mode));
        const auto image = paintMeter (mode, -80.0f, -80.0f);
        // Row 22 is between the well's top at 21 and the inner area's top at 24, so it shows bare
        // well in both modes.
        EXPECT_TRUE (pixelIs (image, centreX, 22, well, 0));
        // The 1-pixel outline lies on the well's edge at x = 5, half in each pixel column.
        EXPECT_TRUE (pixelIs (image, 4, 100, panel.overlaidWith (wellOutline.withAlpha (0.5f))));
        // Column 5 carries the outline's other half, this time over the well.
        EXPECT_TRUE (pixelIs (image, 5, 100, well.overlaidWith (wellOutline.withAlpha (0.5f))));
        EXPECT_TRUE (pixelIs (image, 2, 100, panel, 0));
        // The caption takes the top 18 rows; the value text sits in rows 205 to 224.
        EXPECT_GT (countColour (image, { 0, 0, meterWidth, 18 }, captionText), 5);
        EXPECT_GT (countColour (image, { 0, 205, meterWidth, 20 }, valueText), 5);
    }
}

TEST (LevelMeter, thresholdMarkerOverhangsTheBarAndClampsToTheScale)
{
    // Centred on y = 111.5, 1.5 thick: row 111 is covered whole.
    const auto image = paintMeter (LevelMeter::Mode::input, -80.0f, -40.0f);
    const auto overWell = well.overlaidWith (marker);

    // Columns 6, 7, 34 and 35 lie in the well but outside the inner area, columns 8 to 33, so the
    // marker overhangs where any bar could be.
    for (const auto x : { 6, 7, centreX, 34, 35 })
        EXPECT_TRUE (pixelIs (image, x, 111, overWell)) << "x " << x;

    // Rows 108 and 115 are clear of the marker, which spans 110.75 to 112.25.
    EXPECT_TRUE (pixelIs (image, centreX, 108, well, 0));
    EXPECT_TRUE (pixelIs (image, centreX, 115, well, 0));

    // Drawn over the bar as well.
    const auto overBar = paintMeter (LevelMeter::Mode::input, -20.0f, -40.0f);
    // At -20 dB the bar tops at 67.75, so row 111 is bar under the marker.
    EXPECT_TRUE (pixelIs (overBar, centreX, 111, green.overlaidWith (marker)));

    // Beyond the scale the marker stays at its ends.
    const auto sameImage = [] (float a, float b)
    {
        return sameImages (paintMeter (LevelMeter::Mode::input, -80.0f, a), paintMeter (LevelMeter::Mode::input, -80.0f, b), { 0, 0, meterWidth, meterHeight });
    };
    // 6 dB clamps to 0 and -95 to -80, while -10 against 0 shows that thresholds inside the scale
    // still move the marker.
    EXPECT_TRUE (sameImage (6.0f, 0.0f));
    EXPECT_TRUE (sameImage (-95.0f, -80.0f));
    EXPECT_FALSE (sameImage (-10.0f, 0.0f));
}

TEST (LevelMeter, gainReductionHangsFromTheTopOverThreeTicks)
{
    // 12 dB of 24 reaches halfway down the inner area, y = 111.5.
    const auto image = paintMeter (LevelMeter::Mode::gainReduction, 12.0f, -80.0f);
    // The reduction scale runs 0 to 24 dB downward from the inner top: y = 24 + dB / 24 * 175.
    EXPECT_TRUE (pixelIs (image, centreX, 30, gainReductionBar, 0));
    EXPECT_TRUE (pixelIs (image, centreX, 110, gainReductionBar, 0));
    EXPECT_TRUE (pixelIs (image, centreX, 113, well, 0));
    EXPECT_TRUE (pixelIs (image, centreX, 190, well, 0));

    // No threshold marker in this mode.
    EXPECT_EQ (countPixels (image, { 0, 0, meterWidth, meterHeight }, [] (juce::Colour c)
                            { return c.getRed() > 240 && c.getGreen() > 240 && c.getBlue() > 240; }),
               0);
}

TEST (LevelMeter, gainReductionTicksAreDrawnAtSixTwelveAndEighteenDecibelsAtEveryLevel)
{
    // With no bar and with a full bar, so the ticks are checked against one colour underneath.
    for (const auto level : { -3.0f, 0.0f, 24.0f, 40.0f })
    {
        SCOPED_TRACE (juce::String (level) + " dB");
        const auto image = paintMeter (LevelMeter::Mode::gainReduction, level, -80.0f);
        // Levels 24 and 40 fill the inner area, since 40 clamps to 24; -3 and 0 draw nothing,
        // leaving bare well.
        const auto underneath = level > 0.0f ? gainReductionBar : well;

        for (const auto tickDb : { 6.0f, 12.0f, 18.0f })
        {
            // A 1-pixel line that may straddle two pixel rows; at least half of it lands in one.
            const auto y = tickDb / 24.0f * innerHeight + innerTop;
            // For 6 dB, y = 67.75 and the rows checked are 67 and 68; for 12 dB, 111 and 112; for
            // 18 dB, 154 and 155.
            const auto row = (int) std::floor (y - 0.5f);
            const auto strongest = juce::jmax (distance (image.getPixelAt (centreX, row), underneath),
                                               distance (image.getPixelAt (centreX, row + 1), underneath));
            EXPECT_GE (strongest, distance (tick, underneath) / 2 - colourTolerance) << tickDb << " dB tick";
            // Plain colour three rows above and four below keeps the tick to a thin line.
            EXPECT_TRUE (pixelIs (image, centreX, row - 3, underneath, 0)) << tickDb << " dB tick";
            EXPECT_TRUE (pixelIs (image, centreX, row + 4, underneath, 0)) << tickDb << " dB tick";
        }
    }
}

TEST (LevelMeter, noGainReductionDrawsNoBarAndFullReductionFillsTheInnerArea)
{
    // Zero and negative reduction paint no bar pixel anywhere in the meter.
    for (const auto level : { 0.0f, -5.0f })
        EXPECT_EQ (countColour (paintMeter (LevelMeter::Mode::gainReduction, level, -80.0f), { 0, 0, meterWidth, meterHeight }, gainReductionBar, 0), 0) << level;

    for (const auto level : { 24.0f, 30.0f })
    {
        const auto image = paintMeter (LevelMeter::Mode::gainReduction, level, -80.0f);
        // 30 dB clamps to 24 and fills rows 24 to 198 like 24 dB; row 200 is still within the
        // well, which ends at 202.
        EXPECT_TRUE (pixelIs (image, centreX, (int) innerTop, gainReductionBar, 0)) << level;
        EXPECT_TRUE (pixelIs (image, centreX, (int) innerBottom - 1, gainReductionBar, 0)) << level;
        EXPECT_TRUE (pixelIs (image, centreX, (int) innerBottom + 1, well, 0)) << level;
    }
}

TEST (LevelMeter, aShortMeterCollapsesItsWellAndBar)
{
    // 44 high: caption 18 + value 20 + margins 6 leave no well.
    const auto noWell = paintMeter (LevelMeter::Mode::input, 0.0f, -40.0f, 44);
    // 44 = 18 + 20 + 6 leaves a well of zero height, so neither well nor bar is painted.
    EXPECT_EQ (countColour (noWell, { 0, 0, meterWidth, 44 }, well, 0), 0);
    EXPECT_EQ (countColour (noWell, { 0, 0, meterWidth, 44 }, red, 0), 0);

    // 50 high: a 6-pixel well with no room for a bar.
    for (const auto mode : { LevelMeter::Mode::input, LevelMeter::Mode::gainReduction })
    {
        // The fullest bar for each mode, 0 dB in input and 24 dB in gain reduction, so any bar
        // squeezed into the 6-pixel well would show.
        const auto noBar = paintMeter (mode, mode == LevelMeter::Mode::input ? 0.0f : 24.0f, -80.0f, 50);
        EXPECT_GT (countColour (noBar, { 0, 0, meterWidth, 50 }, well, 0), 0) << modeName (mode);
        EXPECT_EQ (countColour (noBar, { 0, 0, meterWidth, 50 }, red, 0), 0) << modeName (mode);
        EXPECT_EQ (countColour (noBar, { 0, 0, meterWidth, 50 }, gainReductionBar, 0), 0) << modeName (mode);
    }
}

TEST (LevelMeter, valueTextShowsTheLevelWithOneDecimal)
{
    // One decimal with no plus sign and no clamping: -23.44 reads -23.4 and -120 keeps its value.
    const std::pair<float, const char*> rows[] {
        { -80.0f, "-80.0 dB" },
        { -23.44f, "-23.4 dB" },
        { 2.0f, "2.0 dB" },
        { 3.0f, "3.0 dB" },
        { -120.0f, "-120.0 dB" },
    };

    for (const auto& [level, text] : rows)
        EXPECT_EQ (LevelMeter::valueText (level), text) << level;
}

TEST (LevelMeter, holdsWhatItIsGivenAndLetsClicksThrough)
{
    LevelMeter meter (LevelMeter::Mode::input);
    // A new meter starts with both level and threshold at the -80 dB floor.
    EXPECT_EQ (meter.getLevel(), -80.0f);
    EXPECT_EQ (meter.getThreshold(), -80.0f);

    meter.setLevel (-6.5f);
    meter.setThreshold (-30.0f);
    EXPECT_EQ (meter.getLevel(), -6.5f);
    EXPECT_EQ (meter.getThreshold(), -30.0f);

    // Both start true, so the false results show getInterceptsMouseClicks wrote them.
    bool clicksOnMeter = true, clicksOnChildren = true;
    meter.getInterceptsMouseClicks (clicksOnMeter, clicksOnChildren);
    EXPECT_FALSE (clicksOnMeter);
    EXPECT_FALSE (clicksOnChildren);
}
