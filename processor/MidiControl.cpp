#include "processor/MidiControl.h"

#include "files/StrictNumbers.h"
#include "processor/ParameterLayer.h"

namespace
{
// A controller's value range, and where a switch turns on: the MIDI convention for footswitches.
constexpr float largestControllerValue = 127.0f;
constexpr int switchOnFrom = 64;
} // namespace

MidiControl::MidiControl() noexcept
{
    for (auto& parameter : parameterOfController)
        parameter.store (noController);

    for (auto& value : pendingValue)
        value.store (nothingPending);
}

int MidiControl::indexOf (const juce::String& parameterId) noexcept
{
    for (int i = 0; i < parameterCount; ++i)
        if (parameterId == ParameterTable::all[(size_t) i].id)
            return i;

    return noController;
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

    // Learning: this controller now moves the parameter being learnt, and nothing else does.
    auto learning = learningParameter.load (std::memory_order_relaxed);

    if (learning != noController && learningParameter.compare_exchange_strong (learning, noController))
    {
        for (auto& parameter : parameterOfController)
            if (parameter.load (std::memory_order_relaxed) == learning)
                parameter.store (noController, std::memory_order_relaxed);

        parameterOfController[(size_t) controller].store (learning, std::memory_order_relaxed);
    }

    const auto parameter = parameterOfController[(size_t) controller].load (std::memory_order_relaxed);

    if (parameter != noController)
        pendingValue[(size_t) parameter].store (message.getControllerValue(), std::memory_order_relaxed);
}

void MidiControl::handleBuffer (const juce::MidiBuffer& buffer) noexcept
{
    for (const auto metadata : buffer)
        handleMessage (metadata.getMessage());
}

void MidiControl::startLearning (const juce::String& parameterId) noexcept
{
    learningParameter.store (indexOf (parameterId));
}

void MidiControl::cancelLearning() noexcept
{
    learningParameter.store (noController);
}

bool MidiControl::isLearning (const juce::String& parameterId) const noexcept
{
    const auto index = indexOf (parameterId);
    return index != noController && learningParameter.load() == index;
}

void MidiControl::forget (const juce::String& parameterId) noexcept
{
    const auto index = indexOf (parameterId);

    for (auto& parameter : parameterOfController)
        if (index != noController && parameter.load() == index)
            parameter.store (noController);
}

int MidiControl::controllerFor (const juce::String& parameterId) const noexcept
{
    const auto index = indexOf (parameterId);

    for (int controller = 0; controller < controllers && index != noController; ++controller)
        if (parameterOfController[(size_t) controller].load() == index)
            return controller;

    return noController;
}

int MidiControl::applyPending (ParameterLayer& parameters)
{
    for (int index = 0; index < parameterCount; ++index)
    {
        const auto value = pendingValue[(size_t) index].exchange (nothingPending);

        if (value == nothingPending)
            continue;

        const auto& spec = ParameterTable::all[(size_t) index];

        if (auto* parameter = parameters.valueTreeState().getParameter (spec.id))
        {
            // A knob's travel, not its unit: the skewed ranges get the same feel as the mouse.
            const auto normalised = spec.isSwitch() ? (value >= switchOnFrom ? 1.0f : 0.0f) : (float) value / largestControllerValue;

            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);
        }
    }

    return pendingProgram.exchange (noProgram);
}

juce::String MidiControl::saveBindings() const
{
    juce::StringArray entries;

    for (int controller = 0; controller < controllers; ++controller)
        if (const auto parameter = parameterOfController[(size_t) controller].load(); parameter != noController)
            entries.add (juce::String (controller) + "=" + ParameterTable::all[(size_t) parameter].id);

    return entries.joinIntoString (" ");
}

void MidiControl::restoreBindings (const juce::String& text)
{
    for (auto& parameter : parameterOfController)
        parameter.store (noController);

    for (const auto& entry : juce::StringArray::fromTokens (text, " ", ""))
    {
        long long controller = 0;
        const auto index = indexOf (entry.fromFirstOccurrenceOf ("=", false, false));

        if (StrictNumbers::parseWholeNumber (entry.upToFirstOccurrenceOf ("=", false, false), controller)
            && juce::isPositiveAndBelow (controller, (long long) controllers) && index != noController && controllerFor (ParameterTable::all[(size_t) index].id) == noController)
            parameterOfController[(size_t) controller].store (index);
    }
}
