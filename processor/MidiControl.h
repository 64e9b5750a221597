#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class ParameterLayer;

// MIDI footswitches and pedals: every parameter can learn a controller (CC). A switch follows the
// controller's value (64 and above is on), a knob maps 0 to 127 over its travel; a program change
// asks for the n-th preset.
//
// Messages arrive on the audio or MIDI thread and are only noted, in atomics: the latest value of
// each controller is kept, so a flood of thousands of messages costs a store each and nothing
// queues up. The message thread then applies the latest values to the parameters.
class MidiControl final
{
public:
    static constexpr int noController = -1;
    static constexpr int noProgram = -1;

    MidiControl() noexcept;

    //==============================================================================
    // Any thread; never allocates, locks or waits.
    void handleMessage (const juce::MidiMessage& message) noexcept;
    void handleBuffer (const juce::MidiBuffer& buffer) noexcept;

    //==============================================================================
    // Message thread.

    // The next controller message binds its controller to this parameter (and no other).
    void startLearning (const juce::String& parameterId) noexcept;
    void cancelLearning() noexcept;
    bool isLearning (const juce::String& parameterId) const noexcept;

    void forget (const juce::String& parameterId) noexcept;
    // The controller bound to a parameter, or noController.
    int controllerFor (const juce::String& parameterId) const noexcept;

    // Moves the parameters to the latest controller values; returns the latest program change
    // asked for since the last call, or noProgram.
    int applyPending (ParameterLayer& parameters);

    // The bindings as text ("64=downTuneOn 11=drive"), and back; unknown or malformed entries
    // are skipped.
    juce::String saveBindings() const;
    void restoreBindings (const juce::String& text);

private:
    static constexpr int controllers = 128;
    static constexpr int parameterCount = (int) ParameterTable::all.size();
    static constexpr int nothingPending = -1;

    static int indexOf (const juce::String& parameterId) noexcept;

    std::array<std::atomic<int>, controllers> parameterOfController;
    std::array<std::atomic<int>, parameterCount> pendingValue;
    std::atomic<int> learningParameter { noController };
    std::atomic<int> pendingProgram { noProgram };

    JUCE_DECLARE_NON_COPYABLE (MidiControl)
};
