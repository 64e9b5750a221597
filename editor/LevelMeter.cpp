#include "editor/LevelMeter.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "processor/Levels.h"

#include <array>

namespace
{
// The input scale runs from the meters' floor up to full scale.
constexpr float floorDb = Levels::meterFloorDb;
constexpr float fullScaleDb = 0.0f;
// Level zones: yellow when the signal comes within 12 dB of clipping, red within 3 dB.
constexpr float yellowAboveDb = -12.0f;
constexpr float redAboveDb = -3.0f;
constexpr float gainReductionFullScaleDb = Levels::maximumShownGainReductionDb;
constexpr std::array<float, 3> gainReductionTicksDb { 6.0f, 12.0f, 18.0f };

constexpr float captionBoxHeight = 18.0f;
constexpr float valueBoxHeight = 20.0f;
constexpr float captionFontHeight = smallestFontHeight;
constexpr float valueFontHeight = smallestFontHeight;
constexpr float valueSqueeze = 0.6f;

// The well sits inside the space between the caption and the value text; the bar has a
// 3-pixel margin inside the well.
constexpr float wellInsetX = 5.0f;
constexpr float wellInsetY = 3.0f;
constexpr float wellCornerSize = 3.0f;
constexpr float wellOutlineThickness = 1.0f;
constexpr float barInset = 3.0f;
constexpr float barCornerSize = 2.0f;

// The marker overhangs the bar by 2 pixels each side, so it stays visible over a full bar.
constexpr float markerOverhang = 2.0f;
constexpr float markerThickness = 1.5f;
constexpr float tickThickness = 1.0f;

float fractionOfInputScale (float levelDb)
{
    return (juce::jlimit (floorDb, fullScaleDb, levelDb) - floorDb) / (fullScaleDb - floorDb);
}

juce::Colour colourForLevel (float levelDb)
{
    if (levelDb > redAboveDb)
        return EditorPalette::red;

    if (levelDb > yellowAboveDb)
        return EditorPalette::warmYellow;

    return EditorPalette::green;
}
} // namespace

//==============================================================================
LevelMeter::LevelMeter (Mode meterMode)
    : mode (meterMode)
    , level (floorDb)
    , threshold (floorDb)
{
    // A display only: clicks go to whatever lies underneath.
    setInterceptsMouseClicks (false, false);
}

void LevelMeter::setLevel (float newLevelDb)
{
    level = newLevelDb;
    repaint();
}

void LevelMeter::setThreshold (float newThresholdDb)
{
    threshold = newThresholdDb;
    repaint();
}

juce::String LevelMeter::valueText (float levelDb)
{
    return juce::String (levelDb, 1) + " dB";
}

//==============================================================================
void LevelMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    const auto captionHeight = juce::jmin (height, captionBoxHeight);
    const auto valueHeight = juce::jmin (height - captionHeight, valueBoxHeight);

    const juce::Rectangle<float> well { wellInsetX,
                                        captionHeight + wellInsetY,
                                        juce::jmax (width - 2.0f * wellInsetX, 0.0f),
                                        juce::jmax (height - captionHeight - valueHeight - 2.0f * wellInsetY, 0.0f) };
    const juce::Rectangle<float> inner { well.getX() + barInset,
                                         well.getY() + barInset,
                                         juce::jmax (well.getWidth() - 2.0f * barInset, 0.0f),
                                         juce::jmax (well.getHeight() - 2.0f * barInset, 0.0f) };

    g.setColour (EditorPalette::secondaryText);
    g.setFont (boldFont (captionFontHeight));
    g.drawText (mode == Mode::gainReduction ? "GR" : "IN", juce::Rectangle<float> (0.0f, 0.0f, width, captionHeight), juce::Justification::centred);

    g.setColour (EditorPalette::meterWell);
    g.fillRoundedRectangle (well, wellCornerSize);
    g.setColour (EditorPalette::lineGrey);
    g.drawRoundedRectangle (well, wellCornerSize, wellOutlineThickness);

    if (mode == Mode::gainReduction)
    {
        // The reduction hangs from the top, the way a needle meter swings back from 0 dB.
        const auto fraction = juce::jlimit (0.0f, 1.0f, level / gainReductionFullScaleDb);
        g.setColour (EditorPalette::gainReductionBar);
        g.fillRoundedRectangle (inner.withHeight (juce::jmax (inner.getHeight() * fraction, 0.0f)), barCornerSize);

        g.setColour (EditorPalette::dimText);

        for (const auto tickDb : gainReductionTicksDb)
        {
            const auto y = tickDb / gainReductionFullScaleDb * inner.getHeight() + inner.getY();
            g.drawLine (inner.getX(), y, inner.getRight(), y, tickThickness);
        }
    }
    else
    {
        const auto top = inner.getBottom() - fractionOfInputScale (level) * inner.getHeight();
        g.setColour (colourForLevel (level));
        g.fillRoundedRectangle ({ inner.getX(), top, inner.getWidth(), juce::jmax (inner.getBottom() - top, 0.0f) }, barCornerSize);

        const auto markerY = inner.getBottom() - fractionOfInputScale (threshold) * inner.getHeight();
        g.setColour (EditorPalette::thresholdMarker);
        g.drawLine (inner.getX() - markerOverhang, markerY, inner.getRight() + markerOverhang, markerY, markerThickness);
    }

    g.setColour (EditorPalette::captionText);
    g.setFont (boldFont (valueFontHeight));
    // Narrower than the figure at the smallest legible height: squeezed sideways, never shrunk.
    g.drawFittedText (valueText (level),
                      juce::Rectangle<float> (0.0f, height - valueHeight, width, valueHeight).toNearestInt(),
                      juce::Justification::centred,
                      1,
                      valueSqueeze);
}
