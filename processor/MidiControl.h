#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class ParameterLayer;

// What a footswitch can do in the desktop app besides moving a parameter. Learnt, saved and
// restored beside the parameters under these names, which no parameter ID takes.
namespace MidiActions
{
inline constexpr const char* mute = "mute";
inline constexpr const char* nextPreset = "nextPreset";
inline constexpr const char* previousPreset = "previousPreset";

inline constexpr std::array<const char*, 3> all { mute, nextPreset, previousPreset };
} // namespace MidiActions

// MIDI footswitches and pedals: every parameter, and every action above, can learn a controller
// (CC). A switch of the sound follows the controller's value (64 and above is on), a knob maps 0
// to 127 over its travel; a program change asks for the n-th preset.
//
// The actions and the utility switches (the tuner's, not part of the sound) act on a press
// instead: once each time the value rises from below 64 to 64 or above. A momentary footswitch,
// the kind a player taps to tune or to go to the next song, sends 127 down and 0 up; following
// its value would leave the tuner on only while the foot stays down. The press that teaches a
// controller only teaches it.
//
// Messages arrive on the audio or MIDI thread and are only noted, in atomics: the latest value of
// each controller and the number of presses since the message thread last looked, so a flood of
// thousands of messages costs a few stores each and nothing queues up. The message thread then
// applies the latest values to the parameters and takes the presses.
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

    // A target is a parameter's ID or one of MidiActions.

    // The next controller message binds its controller to this target (and no other).
    void startLearning (const juce::String& targetId) noexcept;
    void cancelLearning() noexcept;
    bool isLearning (const juce::String& targetId) const noexcept;
    // The target learning now, or an empty string.
    juce::String learningTarget() const;

    void forget (const juce::String& targetId) noexcept;
    // The controller bound to a target, or noController.
    int controllerFor (const juce::String& targetId) const noexcept;

    // Moves the parameters to the latest controller values and switches the utility switches
    // pressed; returns the latest program change asked for since the last call, or noProgram.
    int applyPending (ParameterLayer& parameters);

    // The presses of an action's controller since the last call.
    int takePresses (const juce::String& actionId) noexcept;

    // The bindings as text ("64=downTuneOn 11=drive 20=nextPreset"), and back; unknown or
    // malformed entries are skipped, so a text from a later version loads what it can.
    juce::String saveBindings() const;
    void restoreBindings (const juce::String& text);

    static bool isActionId (const juce::String& id) noexcept;

private:
    static constexpr int controllers = 128;
    static constexpr int parameterCount = (int) ParameterTable::all.size();
    static constexpr int targetCount = parameterCount + (int) MidiActions::all.size();
    static constexpr int noTarget = -1;
    static constexpr int nothingPending = -1;

    // Parameters first, in their table's order, then the actions.
    static int indexOf (const juce::String& targetId) noexcept;
    static const char* idOf (int target) noexcept;
    static bool actsOnPress (int target) noexcept;

    std::array<std::atomic<int>, controllers> targetOfController;
    // Whether each controller's last value was 64 or above, for telling a press from a release.
    std::array<std::atomic<bool>, controllers> controllerDown;
    std::array<std::atomic<int>, parameterCount> pendingValue;
    std::array<std::atomic<int>, targetCount> pendingPresses;
    std::atomic<int> learning { noTarget };
    std::atomic<int> pendingProgram { noProgram };

    JUCE_DECLARE_NON_COPYABLE (MidiControl)
};
