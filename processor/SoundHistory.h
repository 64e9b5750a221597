#pragma once

#include "processor/ParameterLayer.h"

#include <vector>

// Undo and redo over the sound's settings. A change is noted once the settings have rested for
// half a second, whatever made it (a knob's drag, a typed value, a preset, a MIDI pedal): one
// drag is one step, not a step per pixel. Only the sound: the tuner's switch, a utility, is
// neither noted nor changed. Message thread only; `tick` is called on the display's 33 ms tick.
class SoundHistory final
{
public:
    explicit SoundHistory (ParameterLayer& parametersToFollow);

    void tick();

    // Back to the settings before the last change (a change not yet noted counts), or forward
    // again after an undo. Return whether anything changed; a new change drops what redo had.
    bool undo();
    bool redo();

    bool canUndo() const;
    bool canRedo() const;

    // Resting this long on the display's ticks makes a change a step.
    static constexpr int ticksToRest = 15;
    // The oldest steps go first beyond this.
    static constexpr size_t mostSteps = 100;

private:
    // Notes a change, unless the settings are the step shown now.
    void noteChange (const ChannelStripSettings& settings);
    bool isCurrentStep (const ChannelStripSettings& settings) const;

    ParameterLayer& parameters;
    std::vector<ChannelStripSettings> steps;
    size_t position = 0;
    ChannelStripSettings resting;
    int ticksResting = 0;
};
