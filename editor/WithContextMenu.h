#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A control whose right-click (ctrl-click on a Mac) opens its owner's context menu instead of
// acting: a knob does not jump and a switch does not flip under the click that asks for the menu.
template <typename Control>
class WithContextMenu final : public Control
{
public:
    using Control::Control;

    std::function<void()> onContextMenu;

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (! event.mods.isPopupMenu())
            Control::mouseDown (event);
        else if (onContextMenu != nullptr)
            onContextMenu();
    }

    void mouseDrag (const juce::MouseEvent& event) override
    {
        if (! event.mods.isPopupMenu())
            Control::mouseDrag (event);
    }

    void mouseUp (const juce::MouseEvent& event) override
    {
        if (! event.mods.isPopupMenu())
            Control::mouseUp (event);
    }

    void mouseDoubleClick (const juce::MouseEvent& event) override
    {
        if (! event.mods.isPopupMenu())
            Control::mouseDoubleClick (event);
    }
};
