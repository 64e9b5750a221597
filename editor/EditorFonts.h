#pragma once

#include <juce_graphics/juce_graphics.h>

// The smallest text the window shows at 100 %: its em 9.4 px, its capitals 7 px, legible at arm's
// length on a laptop. Text scaled down with its component never goes below it.
constexpr float smallestFontHeight = 11.0f;

// Every font the editor creates is the platform's default typeface in bold, sized by its height
// in pixels. Made here only, so that moving to JUCE 8's FontOptions is a one-line change.
inline juce::Font boldFont (float height)
{
    return juce::Font (juce::jmax (smallestFontHeight, height), juce::Font::bold);
}
