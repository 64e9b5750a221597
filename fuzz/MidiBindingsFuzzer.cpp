// MIDI bindings as text ("64=downTuneOn 11=drive"), as the settings file and a host's session
// keep them: MidiControl::restoreBindings reads them back, saveBindings writes them. The input is
// the text of an attribute, as JUCE's parser hands it over (Fuzz::textOf).
//
// Promises held, beyond running clean under the sanitizers:
// - every binding restored ties a controller from 0 to 127 to a known parameter or action, and
//   no target to two controllers;
// - restoring replaces every binding there was;
// - the saved text restores to the same bindings and saves to the same text;
// - a bound controller moves its parameter, a knob over its whole travel (0 to 127) and a switch
//   of the sound on from 64, switches a utility (the tuner) once per press, and moves no other.
#include "fuzz/FuzzSupport.h"

#include "processor/MidiControl.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
constexpr int controllers = 128;

std::unique_ptr<OrvaneDeepcutAudioProcessor> processor;

// Every parameter bound, each to its index: what a restore must replace.
juce::String everyParameterBound()
{
    juce::StringArray entries;

    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
        entries.add (juce::String ((int) i) + "=" + ParameterTable::all[i].id);

    return entries.joinIntoString (" ");
}

void requireWellFormed (const MidiControl& midi, const juce::String& saved)
{
    juce::StringArray boundIds;

    for (const auto& entry : juce::StringArray::fromTokens (saved, " ", ""))
    {
        const auto controller = entry.upToFirstOccurrenceOf ("=", false, false).getIntValue();
        const auto id = entry.fromFirstOccurrenceOf ("=", false, false);

        Fuzz::require (juce::isPositiveAndBelow (controller, controllers), "a binding's controller is one of 0 to 127", entry);
        Fuzz::require (ParameterTable::find (id.toRawUTF8()) != nullptr || MidiControl::isActionId (id), "a binding's target is known", entry);
        Fuzz::require (! boundIds.contains (id), "no target is bound to two controllers", saved);
        Fuzz::require (midi.controllerFor (id) == controller, "controllerFor names the controller saved", entry);
        boundIds.add (id);
    }

    for (const auto& spec : ParameterTable::all)
        if (! boundIds.contains (spec.id))
            Fuzz::require (midi.controllerFor (spec.id) == MidiControl::noController, "a parameter not saved is bound to nothing", spec.id);

    for (const auto* action : MidiActions::all)
        if (! boundIds.contains (action))
            Fuzz::require (midi.controllerFor (action) == MidiControl::noController, "an action not saved is bound to nothing", action);
}

// Sends `value` on `controller` and applies it to the parameters.
void move (MidiControl& midi, int controller, int value)
{
    midi.handleMessage (juce::MidiMessage::controllerEvent (1, controller, value));
    Fuzz::require (midi.applyPending (processor->parameters) == MidiControl::noProgram, "a controller asks for no program");
}

float normalisedValue (const ParameterSpec& spec)
{
    return processor->parameters.valueTreeState().getParameter (spec.id)->getValue();
}

void requireControllersMoveTheirParameters (MidiControl& midi)
{
    for (const auto& spec : ParameterTable::all)
    {
        const auto controller = midi.controllerFor (spec.id);

        if (controller == MidiControl::noController)
            continue;

        const auto others = Fuzz::valuesOf (processor->parameters);

        if (spec.isSwitch() && ! spec.partOfSound)
        {
            // Let go first: the controller may have been left down.
            move (midi, controller, 63);
            const auto before = normalisedValue (spec);
            move (midi, controller, 64);
            Fuzz::require (normalisedValue (spec) == 1.0f - before, "a press switches a utility", spec.id);
            move (midi, controller, 0);
            Fuzz::require (normalisedValue (spec) == 1.0f - before, "letting go leaves a utility as it is", spec.id);
            move (midi, controller, 127);
            Fuzz::require (normalisedValue (spec) == before, "the next press switches it back", spec.id);
        }
        else
        {
            const auto lowestOn = spec.isSwitch() ? 64 : 127;
            const auto highestOff = spec.isSwitch() ? 63 : 0;

            move (midi, controller, lowestOn);
            Fuzz::require (normalisedValue (spec) == 1.0f, "a controller moves its parameter to the top", spec.id);
            move (midi, controller, highestOff);
            Fuzz::require (normalisedValue (spec) == 0.0f, "a controller moves its parameter to the bottom", spec.id);
        }

        auto now = Fuzz::valuesOf (processor->parameters);
        const auto index = (size_t) (&spec - ParameterTable::all.data());
        now[index] = others[index];
        Fuzz::require (Fuzz::identical (now, others), "a controller moves no other parameter", spec.id);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    Fuzz::startJuce();
    processor = std::make_unique<OrvaneDeepcutAudioProcessor>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = Fuzz::textOf (reinterpret_cast<const char*> (data), size);

    MidiControl midi;
    midi.restoreBindings (text);
    const auto saved = midi.saveBindings();
    requireWellFormed (midi, saved);

    MidiControl replaced;
    replaced.restoreBindings (everyParameterBound());
    replaced.restoreBindings (text);
    Fuzz::require (replaced.saveBindings() == saved, "restoring replaces every binding there was", replaced.saveBindings());

    MidiControl again;
    again.restoreBindings (saved);
    Fuzz::require (again.saveBindings() == saved, "saved bindings restore to the same", saved + "\n" + again.saveBindings());

    requireControllersMoveTheirParameters (midi);
    return 0;
}
