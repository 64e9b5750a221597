#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The top bar's output meter: a horizontal bar for the level the device receives, and a clip
// lamp that lights when the output reached full scale and stays lit until the player clicks it
// (a clip between two glances must not go unseen). Its owner feeds it the peaks it measured.
// Message thread only.
class OutputMeter final : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    OutputMeter();

    // One display tick's peak (a gain, 0 for silence): the bar jumps up to it and falls back
    // at fallDbPerTick.
    void pushPeak (float peakGain);
    void setClipped (bool isClipped);

    float getShownLevelDb() const noexcept { return shownLevelDb; }
    bool isClipShown() const noexcept { return clipShown; }

    // Called when the player clicks the lamp (or the bar) to put the clip indicator out.
    std::function<void()> onClipReset;

    // The bar spans floorDb to 0 dBFS.
    static constexpr float floorDb = -60.0f;
    // About 24 dB a second at the 30 Hz display rate: fast enough to follow a note's decay.
    static constexpr float fallDbPerTick = 0.8f;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // The bar and the lamp, in the component's coordinates.
    juce::Rectangle<float> barArea() const;
    juce::Rectangle<float> lampArea() const;

private:
    float shownLevelDb = floorDb;
    bool clipShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
