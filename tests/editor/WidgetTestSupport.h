#pragma once

// Helpers for painting a component into an image and reading its pixels back, and for clicking
// a button without a display. Widget tests need nothing more: the widgets know no processor.
#include "editor/PaintedText.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace editortest
{
// Clicks the way the mouse does (through Button::triggerClick) and delivers the click.
inline void click (juce::Button& button)
{
    button.triggerClick();

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A click of the left button in the middle of a component, delivered to it as the mouse would
// deliver it there: the press and the release, without a move between.
inline void clickOn (juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (source, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, centre, now, 1, false);
    component.mouseDown (event);
    component.mouseUp (event.withNewPosition (centre));
}

// Paints a component over an opaque background, as it appears on its panel.
inline juce::Image paintOver (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::String describe (juce::Colour c)
{
    return "0x" + c.toDisplayString (true);
}

// Antialiasing and blending round by a unit or two; a wrong colour is much further off.
constexpr int colourTolerance = 3;

inline bool coloursMatch (juce::Colour a, juce::Colour b, int tolerance = colourTolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance
           && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = colourTolerance)
{
    const auto actual = image.getPixelAt (x, y);

    if (coloursMatch (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe (actual)
                                         << ", expected " << describe (expected);
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

// Texts are checked by their colour only: glyph shapes differ between machines, but the core of
// every glyph stroke is drawn in exactly the text colour.
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 1)
{
    return countPixels (image, area, [=] (juce::Colour c)
                        { return coloursMatch (c, colour, tolerance); });
}

// The text among `texts` that reads `text`; fails the test when there is none.
inline PaintedText findText (const std::vector<PaintedText>& texts, const juce::String& text)
{
    for (const auto& t : texts)
        if (t.text == text)
            return t;

    ADD_FAILURE() << "no text reads '" << text << "'";
    return {};
}

// Whether a text fits its rectangle at its font: no ellipsis, nothing above or below.
inline ::testing::AssertionResult fitsItsArea (const PaintedText& t)
{
    const auto width = boldFont (t.fontHeight).getStringWidthFloat (t.text);

    if (width <= t.area.getWidth() && t.fontHeight <= t.area.getHeight())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "'" << t.text << "' is " << width << " x " << t.fontHeight
                                         << " in " << t.area.toString();
}

inline bool sameImages (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace editortest
