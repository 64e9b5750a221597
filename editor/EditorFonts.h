#pragma once

#include <juce_graphics/juce_graphics.h>

// Every font the editor creates is the platform's default typeface in bold, sized by its height
// in pixels. Made here only, so that moving to JUCE 8's FontOptions is a one-line change.
inline juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}
