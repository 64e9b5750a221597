#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical bar meter. Input mode shows a level in dBFS (green, yellow above -12 dB, red above
// -3 dB) with a threshold marker; gain-reduction mode shows a reduction growing downwards from
// the top, over tick lines at 6, 12 and 18 dB. It keeps no history: its owner smooths what it
// feeds in. Message thread only.
class LevelMeter final : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    enum class Mode
    {
        input, // captioned "IN"
        gainReduction // captioned "GR"
    };

    explicit LevelMeter (Mode meterMode);

    void setLevel (float newLevelDb);
    void setThreshold (float newThresholdDb);

    Mode getMode() const noexcept { return mode; }
    float getLevel() const noexcept { return level; }
    float getThreshold() const noexcept { return threshold; }

    // The level with one decimal and " dB", as printed under the bar.
    static juce::String valueText (float levelDb);

    //==============================================================================
    void paint (juce::Graphics& g) override;

private:
    Mode mode;
    float level;
    float threshold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
