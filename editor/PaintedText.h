#pragma once

#include "editor/EditorFonts.h"

#include <juce_graphics/juce_graphics.h>

// One line of text as a component paints it: bold, at a height in pixels, centred in its area and
// shortened with an ellipsis when it is too wide. A component that lists its texts as these paints
// exactly the rectangles its layout tests check.
struct PaintedText
{
    juce::String text;
    juce::Colour colour;
    float fontHeight;
    juce::Rectangle<float> area;

    void draw (juce::Graphics& g) const
    {
        g.setColour (colour);
        g.setFont (boldFont (fontHeight));
        g.drawText (text, area, juce::Justification::centred);
    }
};
