// A right-click on a control asks for its menu and leaves the control as it was: a switch does
// not flip, a knob does not move.
#include "editor/Knob.h"
#include "editor/SectionToggleButton.h"
#include "editor/TwoWaySwitch.h"
#include "editor/WithContextMenu.h"

#include <gtest/gtest.h>

namespace
{
// A press and release at the component's centre with the given mouse button, as the mouse
// delivers them, with a drag across half its width between them.
void clickWith (juce::Component& component, juce::ModifierKeys button)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto down = component.getLocalBounds().getCentre().toFloat();
    const auto moved = down.translated ((float) component.getWidth() / 4.0f, -(float) component.getHeight() / 4.0f);

    auto event = [&] (juce::Point<float> where)
    { return juce::MouseEvent (source, where, button, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, down, now, 1, false); };

    component.mouseDown (event (down));
    component.mouseDrag (event (moved));
    component.mouseUp (event (moved));
}
} // namespace

TEST (ContextMenu, aRightClickOpensTheMenuAndLeavesEveryKindOfControlAsItWas)
{
    WithContextMenu<SectionToggleButton> section ("GATE", juce::Colours::orange);
    WithContextMenu<TwoWaySwitch> twoWay ("POLY", "MONO");
    WithContextMenu<juce::ToggleButton> plain ("DOWN 1/2 STEP");
    Knob knob ("DRIVE", 80);

    struct Row
    {
        const char* name;
        juce::Component& component;
        std::function<void()>& onContextMenu;
        std::function<double()> state;
    };

    knob.slider.setRange (0.0, 24.0);
    knob.slider.setValue (6.0);

    const Row rows[] = {
        { "section switch", section, section.onContextMenu, [&]
          { return section.getToggleState() ? 1.0 : 0.0; } },
        { "two-way switch", twoWay, twoWay.onContextMenu, [&]
          { return twoWay.getToggleState() ? 1.0 : 0.0; } },
        { "toggle button", plain, plain.onContextMenu, [&]
          { return plain.getToggleState() ? 1.0 : 0.0; } },
        { "knob", knob.slider, knob.slider.onContextMenu, [&]
          { return knob.slider.getValue(); } },
    };

    section.setClickingTogglesState (true);
    plain.setClickingTogglesState (true);
    knob.setBounds (0, 0, 100, Knob::height);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.component.setSize (juce::jmax (60, row.component.getWidth()), juce::jmax (40, row.component.getHeight()));
        row.component.setVisible (true);
        int menus = 0;
        row.onContextMenu = [&menus]
        { ++menus; };

        const auto before = row.state();
        clickWith (row.component, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (menus, 1);
        EXPECT_EQ (row.state(), before) << "a right-click acts on nothing but the menu";

        // A left-click opens no menu. (A button's click also needs the real pointer over it,
        // which a test without a display has not; the knob's drag shows the left button acts.)
        clickWith (row.component, juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (menus, 1);
    }

    EXPECT_NE (knob.slider.getValue(), 6.0) << "the left button still turns the knob";
}
