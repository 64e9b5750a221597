/*
 * Draws the output level as a dB bar with green, yellow and red zones, and a clip lamp. pushPeak
 * and setClipped set what is shown, and each repaints only when its value changes. pushPeak turns
 * a linear peak into dB and lets the bar fall by a fixed step per call, so the owner's call rate
 * paces the decay. A click anywhere on the component calls onClipReset; the lamp goes out only
 * when the owner then calls setClipped (false).
 */
#include "standalone/OutputMeter.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

#include <cmath>

namespace
{
constexpr float captionWidth = 34.0f;
constexpr float lampWidth = 40.0f;
constexpr float lampGap = 6.0f;
constexpr float barHeight = 12.0f;
constexpr float lampHeight = 20.0f;
constexpr float captionFontHeight = 11.0f;
constexpr float lampFontHeight = smallestFontHeight;
// The zones of the input meters: yellow from -12 dB, red from -3 dB.
constexpr float yellowFromDb = -12.0f;
constexpr float redFromDb = -3.0f;
} // namespace

OutputMeter::OutputMeter()
{
    setTooltip ("OUTPUT: the level the audio device receives, -60 to 0 dBFS. The CLIP lamp lights when the output "
                "reaches full scale (0 dBFS) and stays lit until you click it.");
}

void OutputMeter::pushPeak (float peakGain)
{
    // Zero or negative gain goes straight to floorDb, so log10 never sees 0; gain 0.5 gives about
    // -6 dB, and gain 0.0001 gives -80, held at -60.
    const auto levelDb = peakGain > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (peakGain)) : floorDb;
    // Rises at once but falls by at most one step: after -6 dB, silence shows -6.8, then -7.6 and
    // so on.
    const auto next = juce::jmax (levelDb, shownLevelDb - fallDbPerTick);

    // At the floor the level stays equal, so a silent output stops repainting.
    if (next != shownLevelDb)
    {
        shownLevelDb = next;
        repaint();
    }
}

void OutputMeter::setClipped (bool isClipped)
{
    if (isClipped != clipShown)
    {
        clipShown = isClipped;
        repaint();
    }
}

juce::Rectangle<float> OutputMeter::barArea() const
{
    auto area = getLocalBounds().toFloat();
    area.removeFromLeft (captionWidth);
    // The bar takes what is left between the caption and the lamp with its gap, at a fixed height
    // centred vertically.
    area.removeFromRight (lampWidth + lampGap);
    return area.withSizeKeepingCentre (area.getWidth(), barHeight);
}

juce::Rectangle<float> OutputMeter::lampArea() const
{
    auto area = getLocalBounds().toFloat().removeFromRight (lampWidth);
    return area.withSizeKeepingCentre (lampWidth, lampHeight);
}

void OutputMeter::paint (juce::Graphics& g)
{
    auto caption = getLocalBounds().toFloat().removeFromLeft (captionWidth);
    g.setColour (EditorPalette::captionText);
    g.setFont (boldFont (captionFontHeight));
    g.drawText ("OUT", caption, juce::Justification::centredLeft, false);

    const auto bar = barArea();
    g.setColour (EditorPalette::meterWell);
    g.fillRoundedRectangle (bar, 2.0f);

    // Each zone is filled up to the level, so the colours sit where they do on the input meters.
    auto xForDb = [&bar] (float db)
    { return bar.getX() + bar.getWidth() * juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb); };

    // xForDb maps floorDb..0 onto the bar from left to right, clamped: -30 dB lands in the middle.
    const auto levelX = xForDb (shownLevelDb);
    const auto inner = bar.reduced (1.0f);

    auto fillZone = [&] (float fromDb, float toDb, juce::Colour colour)
    {
        const auto left = xForDb (fromDb);
        // Each zone stops at the level: at -6 dB, green fills up to -12, yellow from -12 to -6,
        // and there is no red.
        const auto right = juce::jmin (xForDb (toDb), levelX);

        if (right > left)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, inner.getY(), right, inner.getBottom()));
        }
    };

    // At the floor not even a zero-width zone is drawn.
    if (shownLevelDb > floorDb)
    {
        fillZone (floorDb, yellowFromDb, EditorPalette::green);
        fillZone (yellowFromDb, redFromDb, EditorPalette::warmYellow);
        fillZone (redFromDb, 0.0f, EditorPalette::red);
    }

    g.setColour (EditorPalette::lineGrey);
    g.drawRoundedRectangle (bar, 2.0f, 1.0f);

    const auto lamp = lampArea();
    g.setColour (clipShown ? EditorPalette::red : EditorPalette::meterWell);
    g.fillRoundedRectangle (lamp, 3.0f);
    g.setColour (clipShown ? EditorPalette::red : EditorPalette::inactiveGrey);
    g.drawRoundedRectangle (lamp.reduced (0.5f), 3.0f, 1.0f);
    g.setColour (clipShown ? EditorPalette::brightText : EditorPalette::dimText);
    g.setFont (boldFont (lampFontHeight));
    g.drawText ("CLIP", lamp, juce::Justification::centred, false);
}

void OutputMeter::mouseUp (const juce::MouseEvent& event)
{
    // mouseWasClicked leaves out drags; since the whole component takes the click, the bar resets
    // the lamp as well.
    if (event.mouseWasClicked() && onClipReset != nullptr)
        onClipReset();
}
