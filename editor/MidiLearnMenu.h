#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MidiControl;

// The right-click menu that binds MIDI controllers, for one control or a few (the preset box's
// next and previous), each under its own name so the player knows what the foot will do: a
// heading with the controller bound, "NAME: learn MIDI controller" (ticked while it learns;
// chosen again, it stops) and "NAME: forget MIDI controller". When no controller can arrive (the
// app with no MIDI input on), a last line says why. Message thread only.
class MidiLearnMenu final
{
public:
    explicit MidiLearnMenu (MidiControl& midiToLearn);

    // Adds a control's items; `targetId` is a parameter's ID or one of MidiActions.
    void add (const juce::String& targetId, const juce::String& name);
    // Adds the line saying why no controller can arrive, if there is a reason.
    void sayWhyNothingArrives (const juce::String& reason);

    const juce::PopupMenu& getMenu() const noexcept { return menu; }

    // Learns, stops learning or forgets, as the item chosen says; 0 (nothing chosen) does nothing.
    void choose (int itemId);

    // The items of the first control added; the next control's are two further on.
    static constexpr int learnItemId = 1;
    static constexpr int forgetItemId = 2;

    // Shows the menu at `target` and acts on the choice, then calls `afterwards`, unless `target`
    // has gone by then (the MIDI control goes with it).
    static void show (MidiLearnMenu menu, juce::Component& target, std::function<void()> afterwards = nullptr);

    // The outline around a control that is learning, until a controller moves: drawn by its
    // parent over its children, around the control's bounds there. The gap it keeps from them.
    static void drawLearningOutline (juce::Graphics& g, juce::Rectangle<int> controlBounds);
    static constexpr int learningOutlineGap = 2;

private:
    MidiControl& midi;
    juce::PopupMenu menu;
    std::vector<juce::String> targets;
};
