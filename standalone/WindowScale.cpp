/*
 * Caps a scale to the offered range, starts from the saved scale shrunk to fit the free screen
 * area, and turns a scale into the content's pixel size.
 */
#include "standalone/WindowScale.h"

namespace WindowScale
{
double limited (double scale) noexcept
{
    return juce::jlimit (smallest, largest, scale);
}

double forStart (std::optional<double> saved, juce::Rectangle<int> freeArea) noexcept
{
    const auto fitsWidth = (double) freeArea.getWidth() / designWidth;
    const auto fitsHeight = (double) (freeArea.getHeight() - frameAllowance) / designHeight;
    const auto fits = juce::jmin (fitsWidth, fitsHeight);

    // A 1520 by 1040 area fits about 1.266, so a saved 1.5 starts at that; limiting last keeps a
    // small screen at the smallest scale.
    return limited (juce::jmin (saved.value_or (1.0), fits));
}

juce::Point<int> contentSize (double scale) noexcept
{
    return { juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale) };
}
} // namespace WindowScale
