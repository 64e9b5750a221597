#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a window's changes reaching the screen where the display's vertical blank never comes.
//
// JUCE 7.0.5 on Windows gathers a window's repaints and hands them to Windows only at the display's
// vertical blank, which it hears of through DXGI. Where no DXGI output belongs to the window's
// monitor (a remote-desktop session, a virtual machine with no display adapter, Wine), no blank
// ever comes: the window shows its first paint and then stands still, meters and knobs frozen.
//
// This listens for the blanks of the window the component is in, and while none has come for a
// while, paints what is pending itself, thirty times a second. Where blanks come (Linux always,
// Windows with a display), it only listens.
class RepaintPacemaker final : private juce::ComponentPeer::VBlankListener
    , private juce::Timer
{
public:
    explicit RepaintPacemaker (juce::Component& componentToPace);
    ~RepaintPacemaker() override;

    RepaintPacemaker (const RepaintPacemaker&) = delete;
    RepaintPacemaker& operator= (const RepaintPacemaker&) = delete;

private:
    void onVBlank() override;
    void timerCallback() override;
    void listenTo (juce::ComponentPeer* peer);

    juce::Component& component;
    juce::ComponentPeer* listenedPeer = nullptr;
    int ticksWithoutBlank = 0;
};
