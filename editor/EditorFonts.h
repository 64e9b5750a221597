#pragma once

#include <juce_graphics/juce_graphics.h>

// The smallest text the window shows at 100 %: its em 9.4 px, its capitals 7 px, legible at arm's
// length on a laptop. Text scaled down with its component never goes below it.
constexpr float smallestFontHeight = 11.0f;

// The smallest and largest scales the design is shown at, in the app's window and in a host's:
// at the smallest the smallest text is still 9 px high, and the app's window with its frame
// still fits a 1024 by 700 screen.
constexpr double smallestScale = 0.82;
constexpr double largestScale = 2.0;

// Every font the editor creates is the platform's default typeface in bold, sized by its height
// in pixels. Made here only, so that moving to JUCE 8's FontOptions is a one-line change.
inline juce::Font boldFont (float height)
{
    return juce::Font (juce::jmax (smallestFontHeight, height), juce::Font::bold);
}
