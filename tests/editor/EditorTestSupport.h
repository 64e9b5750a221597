#pragma once

#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace juce
{
// JUCE's own message dispatch (juce_events). The build forbids modal loops, so tests that need a
// posted message delivered, such as a button click, dispatch the queue with this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The editor's children, for tests only (a friend of the editor).
struct EditorTestAccess
{
    using Editor = OrvaneDeepcutAudioProcessorEditor;

    static Editor::Knob& knob (Editor& e, size_t index) { return *e.knobs.at (index); }
    static size_t numKnobs (const Editor& e) { return e.knobs.size(); }

    static juce::ToggleButton& downTuneButton (Editor& e) { return e.downTuneButton; }
    static Editor::SectionToggleButton& tunerButton (Editor& e) { return e.tunerButton; }
    static Editor::SectionToggleButton& gateButton (Editor& e) { return e.gateButton; }
    static Editor::SectionToggleButton& compressorButton (Editor& e) { return e.compressorButton; }
    static Editor::SectionToggleButton& distortionButton (Editor& e) { return e.distortionButton; }
    static Editor::SectionToggleButton& eqButton (Editor& e) { return e.eqButton; }
    static Editor::TunerDisplay& tunerDisplay (Editor& e) { return e.tunerDisplay; }

    static Editor::LevelMeter& gateMeter (Editor& e) { return e.gateMeter; }
    static Editor::LevelMeter& compressorMeter (Editor& e) { return e.compressorMeter; }
    static Editor::LevelMeter& gainReductionMeter (Editor& e) { return e.gainReductionMeter; }
};

namespace editortest
{
using Editor = OrvaneDeepcutAudioProcessorEditor;

// A processor with its editor; the editor goes first, as in the app.
struct EditorFixture : public ::testing::Test
{
    OrvaneDeepcutAudioProcessor processor;
    // What the editor shows as meters, tuner and latency: set directly by each test.
    ChannelStripReadOuts shown;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor, processor.parameters, shown);

    ~EditorFixture() override { editor.reset(); }

    float parameterValue (const char* id) const { return processor.parameters.getRealValue (id); }

    void setParameter (const char* id, float realValue)
    {
        ASSERT_TRUE (processor.parameters.setRealValue (id, realValue)) << id;
    }

    void setSwitch (const char* id, bool on) { setParameter (id, on ? 1.0f : 0.0f); }

    void tick() { editor->timerCallback(); }

    juce::Image paintEditor() { return editor->createComponentSnapshot (editor->getLocalBounds()); }
};

// Clicks the way the mouse does (through Button::triggerClick) and delivers the click.
inline void click (juce::Button& button)
{
    button.triggerClick();

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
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

inline bool sameImages (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace editortest
