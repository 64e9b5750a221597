/*
 * Lets MIDI controllers and program changes drive the plugin. handleMessage() records in atomics
 * which controller moves which target, the latest value for each knob-like target and a count of
 * presses for each toggling target. applyPending() later turns these into parameter changes and
 * returns the last program number. Targets are indices, with parameters first in table order and
 * actions after them. While a target is being learnt, the next in-range controller message binds
 * its controller to that target and takes the target from any controller that held it. Bindings
 * are saved as space-separated controller=id pairs.
 */
#include "processor/MidiControl.h"

#include "files/StrictNumbers.h"
#include "processor/ParameterLayer.h"

namespace
{
// A controller's value range, and where a switch turns on: the MIDI convention for footswitches.
constexpr float largestControllerValue = 127.0f;
// Values 64 to 127 count as down, and 0 to 63 as up.
constexpr int switchOnFrom = 64;
} // namespace

MidiControl::MidiControl() noexcept
{
    for (auto& target : targetOfController)
        target.store (noTarget);

    for (auto& down : controllerDown)
        down.store (false);

    for (auto& value : pendingValue)
        value.store (nothingPending);

    for (auto& presses : pendingPresses)
        presses.store (0);
}

// Looks the id up among the parameters first, then the actions, so an id found in both resolves to
// the parameter; an unknown id gives noTarget.
int MidiControl::indexOf (const juce::String& targetId) noexcept
{
    for (int i = 0; i < parameterCount; ++i)
        if (targetId == ParameterTable::all[(size_t) i].id)
            return i;

    for (int i = 0; i < (int) MidiActions::all.size(); ++i)
        if (targetId == MidiActions::all[(size_t) i])
            return parameterCount + i;

    return noTarget;
}

const char* MidiControl::idOf (int target) noexcept
{
    return target < parameterCount ? ParameterTable::all[(size_t) target].id : MidiActions::all[(size_t) (target - parameterCount)];
}

// Actions, and switches that are not part of the sound, toggle on each press; every other target
// follows the controller's value.
bool MidiControl::actsOnPress (int target) noexcept
{
    if (target >= parameterCount)
        return true;

    const auto& spec = ParameterTable::all[(size_t) target];
    return spec.isSwitch() && ! spec.partOfSound;
}

bool MidiControl::isActionId (const juce::String& id) noexcept
{
    return indexOf (id) >= parameterCount;
}

void MidiControl::handleMessage (const juce::MidiMessage& message) noexcept
{
    if (message.isProgramChange())
    {
        pendingProgram.store (message.getProgramChangeNumber(), std::memory_order_relaxed);
        return;
    }

    if (! message.isController())
        return;

    const auto controller = message.getControllerNumber();

    if (! juce::isPositiveAndBelow (controller, controllers))
        return;

    const auto value = message.getControllerValue();
    // Together with wasDown, this counts a press once, on the up-to-down edge, and not on every
    // message while the pedal is held.
    const auto down = value >= switchOnFrom;
    const auto wasDown = controllerDown[(size_t) controller].exchange (down, std::memory_order_relaxed);

    // Learning: this controller now moves the target being learnt, and nothing else does.
    auto learnt = learning.load (std::memory_order_relaxed);
    // The compare-exchange lets only one message claim the learning, even if startLearning or
    // cancelLearning changes it in between.
    const auto learns = learnt != noTarget && learning.compare_exchange_strong (learnt, noTarget);

    if (learns)
    {
        for (auto& target : targetOfController)
            if (target.load (std::memory_order_relaxed) == learnt)
                target.store (noTarget, std::memory_order_relaxed);

        targetOfController[(size_t) controller].store (learnt, std::memory_order_relaxed);
    }

    const auto target = targetOfController[(size_t) controller].load (std::memory_order_relaxed);

    if (target == noTarget)
        return;

    // The press that completes learning is not counted, so binding a footswitch does not also
    // toggle it.
    if (! actsOnPress (target))
        pendingValue[(size_t) target].store (value, std::memory_order_relaxed);
    else if (down && ! wasDown && ! learns)
        pendingPresses[(size_t) target].fetch_add (1, std::memory_order_relaxed);
}

void MidiControl::handleBuffer (const juce::MidiBuffer& buffer) noexcept
{
    for (const auto metadata : buffer)
        handleMessage (metadata.getMessage());
}

void MidiControl::startLearning (const juce::String& targetId) noexcept
{
    learning.store (indexOf (targetId));
}

void MidiControl::cancelLearning() noexcept
{
    learning.store (noTarget);
}

bool MidiControl::isLearning (const juce::String& targetId) const noexcept
{
    const auto index = indexOf (targetId);
    return index != noTarget && learning.load() == index;
}

juce::String MidiControl::learningTarget() const
{
    const auto target = learning.load();
    return target != noTarget ? juce::String (idOf (target)) : juce::String();
}

void MidiControl::forget (const juce::String& targetId) noexcept
{
    const auto index = indexOf (targetId);

    for (auto& target : targetOfController)
        if (index != noTarget && target.load() == index)
            target.store (noTarget);
}

int MidiControl::controllerFor (const juce::String& targetId) const noexcept
{
    const auto index = indexOf (targetId);

    for (int controller = 0; controller < controllers && index != noTarget; ++controller)
        if (targetOfController[(size_t) controller].load() == index)
            return controller;

    return noController;
}

// Runs over the parameters only; action presses are left for takePresses().
int MidiControl::applyPending (ParameterLayer& parameters)
{
    for (int index = 0; index < parameterCount; ++index)
    {
        const auto& spec = ParameterTable::all[(size_t) index];
        auto* parameter = parameters.valueTreeState().getParameter (spec.id);

        if (actsOnPress (index))
        {
            // An even number of presses since the last look leaves the switch as it was.
            if (pendingPresses[(size_t) index].exchange (0) % 2 != 0 && parameter != nullptr)
                parameter->setValueNotifyingHost (parameter->getValue() >= 0.5f ? 0.0f : 1.0f);

            continue;
        }

        // Only the latest value since the last call is applied, because handleMessage overwrites
        // earlier ones.
        const auto value = pendingValue[(size_t) index].exchange (nothingPending);

        if (value == nothingPending || parameter == nullptr)
            continue;

        // A knob's travel, not its unit: the skewed ranges get the same feel as the mouse.
        const auto normalised = spec.isSwitch() ? (value >= switchOnFrom ? 1.0f : 0.0f) : (float) value / largestControllerValue;

        // Skipping an unchanged value avoids telling the host about a change that did not happen.
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }

    // Gives noProgram when no program change has arrived since the last call, otherwise the most
    // recent one.
    return pendingProgram.exchange (noProgram);
}

int MidiControl::takePresses (const juce::String& actionId) noexcept
{
    const auto index = indexOf (actionId);
    // Parameter ids and unknown ids give 0, leaving a parameter's count for applyPending().
    return index >= parameterCount ? pendingPresses[(size_t) index].exchange (0) : 0;
}

juce::String MidiControl::saveBindings() const
{
    juce::StringArray entries;

    for (int controller = 0; controller < controllers; ++controller)
        if (const auto target = targetOfController[(size_t) controller].load(); target != noTarget)
            entries.add (juce::String (controller) + "=" + idOf (target));

    return entries.joinIntoString (" ");
}

void MidiControl::restoreBindings (const juce::String& text)
{
    for (auto& target : targetOfController)
        target.store (noTarget);

    for (const auto& entry : juce::StringArray::fromTokens (text, " ", ""))
    {
        long long controller = 0;
        const auto index = indexOf (entry.fromFirstOccurrenceOf ("=", false, false));

        // An entry is kept only if its number parses, lies below controllers and names a known
        // target that is not already bound, so the first entry for a target wins.
        if (StrictNumbers::parseWholeNumber (entry.upToFirstOccurrenceOf ("=", false, false), controller)
            && juce::isPositiveAndBelow (controller, (long long) controllers) && index != noTarget && controllerFor (idOf (index)) == noController)
            targetOfController[(size_t) controller].store (index);
    }
}
