/*
 * Tests MIDI learn and control. startLearning arms a parameter or an action, and the next
 * controller message binds it, keeping one controller per target and one target per controller.
 * handleMessage records incoming values on the audio side; applyPending, run on the message
 * thread, writes the pending values into the parameters and returns any program change asked for.
 * Bindings survive as "controller=ID" text and inside a host's session, but not in presets. Action
 * presses are counted until taken, and the host's programs are the factory presets.
 */
#include "ProcessorHarness.h"

#include "processor/PresetLibrary.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// A control change on MIDI channel 1.
juce::MidiMessage controller (int number, int value)
{
    return juce::MidiMessage::controllerEvent (1, number, value);
}
} // namespace

TEST (MidiControl, aLearntFootswitchSwitchesTheDownTuneAndAPedalMovesAKnobOverItsTravel)
{
    ProcessorHarness harness;
    auto& midi = harness.processor.midiControl();

    midi.startLearning (ParameterIds::downTuneOn);
    EXPECT_TRUE (midi.isLearning (ParameterIds::downTuneOn));
    // The learning message binds the controller and ends learning at once.
    midi.handleMessage (controller (64, 127));
    EXPECT_FALSE (midi.isLearning (ParameterIds::downTuneOn));
    EXPECT_EQ (midi.controllerFor (ParameterIds::downTuneOn), 64);

    midi.startLearning (ParameterIds::drive);
    midi.handleMessage (controller (11, 0));
    EXPECT_EQ (midi.controllerFor (ParameterIds::drive), 11);

    struct Row
    {
        int cc, value;
        const char* id;
        float expected;
    };

    // A footswitch parameter reads 64 and above as on and 63 and below as off. Drive follows the
    // pedal over its whole travel, 0 to 0 and 127 to 24. The unbound controller 7 leaves drive at
    // the 24 set by the row before it.
    const Row rows[] = {
        { 64, 127, ParameterIds::downTuneOn, 1.0f },
        { 64, 63, ParameterIds::downTuneOn, 0.0f },
        { 64, 64, ParameterIds::downTuneOn, 1.0f },
        { 11, 0, ParameterIds::drive, 0.0f },
        { 11, 127, ParameterIds::drive, 24.0f },
        { 7, 127, ParameterIds::drive, 24.0f }, // an unbound controller changes nothing
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.cc) + " = " + juce::String (row.value));
        juce::MidiBuffer buffer;
        buffer.addEvent (controller (row.cc, row.value), 0);
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        // processBlock only records the controller; the parameter changes when applyPending runs
        // on the next line.
        harness.processor.processBlock (block, buffer); // as a host delivers it
        midi.applyPending (harness.processor.parameters);
        EXPECT_EQ (harness.get (row.id), row.expected);
    }

    midi.forget (ParameterIds::downTuneOn);
    EXPECT_EQ (midi.controllerFor (ParameterIds::downTuneOn), MidiControl::noController);
    midi.handleMessage (controller (64, 0));
    midi.applyPending (harness.processor.parameters);
    // The last row left downTuneOn at 1, and controller 64 at 0 no longer moves it.
    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 1.0f) << "forgotten: the footswitch no longer acts";
}

TEST (MidiControl, relearningMovesTheBindingAndBindingsSurviveAsText)
{
    MidiControl midi;
    midi.startLearning (ParameterIds::gateOn);
    midi.handleMessage (controller (20, 0));
    // Learning gateOn again moves its binding from 20 to 21 rather than adding a second one.
    midi.startLearning (ParameterIds::gateOn);
    midi.handleMessage (controller (21, 0));
    EXPECT_EQ (midi.controllerFor (ParameterIds::gateOn), 21) << "one controller per parameter";

    midi.startLearning (ParameterIds::treble);
    midi.handleMessage (controller (21, 0));
    EXPECT_EQ (midi.controllerFor (ParameterIds::treble), 21);
    EXPECT_EQ (midi.controllerFor (ParameterIds::gateOn), MidiControl::noController) << "one parameter per controller";

    midi.startLearning (ParameterIds::downTuneMono);
    midi.handleMessage (controller (80, 0));

    MidiControl restored;
    // None of the trailing entries takes hold: "junk" is skipped, drive stays unbound at 999, the
    // unknown ID is ignored, and 6=treble does not displace the 21 already read for treble.
    restored.restoreBindings (midi.saveBindings() + " junk 999=drive 5=noSuchParameter 6=treble");
    EXPECT_EQ (restored.controllerFor (ParameterIds::treble), 21);
    EXPECT_EQ (restored.controllerFor (ParameterIds::downTuneMono), 80);
    EXPECT_EQ (restored.controllerFor (ParameterIds::drive), MidiControl::noController);
    EXPECT_EQ (restored.saveBindings(), midi.saveBindings());
}

TEST (MidiControl, theTunerAndTheActionsActOncePerPressNotOnTheLearningPress)
{
    ProcessorHarness harness;
    auto& midi = harness.processor.midiControl();

    // A momentary footswitch: 127 down, 0 up. Its first press teaches and does nothing else.
    midi.startLearning (ParameterIds::tunerOn);
    midi.handleMessage (controller (30, 127));
    midi.applyPending (harness.processor.parameters);
    ASSERT_EQ (midi.controllerFor (ParameterIds::tunerOn), 30);
    EXPECT_EQ (harness.get (ParameterIds::tunerOn), 0.0f);

    struct Row
    {
        int value;
        float tunerAfter;
    };

    // A press is the value rising from 63 or below to 64 or above; staying up or coming down
    // does nothing.
    const Row rows[] = { { 0, 0.0f }, { 127, 1.0f }, { 127, 1.0f }, { 100, 1.0f }, { 0, 1.0f }, { 64, 0.0f }, { 63, 0.0f }, { 70, 1.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.value);
        midi.handleMessage (controller (30, row.value));
        midi.applyPending (harness.processor.parameters);
        EXPECT_EQ (harness.get (ParameterIds::tunerOn), row.tunerAfter);
    }

    // Two presses between two looks of the message thread: on and off again.
    for (const auto value : { 0, 127, 0, 127 })
        midi.handleMessage (controller (30, value));

    midi.applyPending (harness.processor.parameters);
    EXPECT_EQ (harness.get (ParameterIds::tunerOn), 1.0f);

    // The actions count their presses until the message thread takes them.
    midi.startLearning (MidiActions::nextPreset);
    midi.handleMessage (controller (31, 127));
    EXPECT_EQ (midi.takePresses (MidiActions::nextPreset), 0) << "the learning press";

    // After the learning press at 127, the presses are 127 after 0, 127 after 0, and 64 after 0,
    // which makes three. The second 127 and the 90 stay up and do not count.
    for (const auto value : { 0, 127, 0, 127, 127, 90, 0, 64 })
        midi.handleMessage (controller (31, value));

    EXPECT_EQ (midi.takePresses (MidiActions::nextPreset), 3);
    EXPECT_EQ (midi.takePresses (MidiActions::nextPreset), 0) << "taken once";
    EXPECT_EQ (midi.takePresses (MidiActions::previousPreset), 0);
    // The tuner is a parameter, so its presses go to applyPending and none are queued here.
    EXPECT_EQ (midi.takePresses (ParameterIds::tunerOn), 0) << "a parameter's presses are applied, not taken";
}

TEST (MidiControl, bindingsFromBeforeTheActionsStillLoadAndTheActionsAreKeptBesideThem)
{
    // An action's name must never match a parameter's ID, so a "controller=name" entry can mean
    // only one thing.
    for (const auto* action : MidiActions::all)
        EXPECT_EQ (ParameterTable::find (action), nullptr) << action << " is a parameter's ID too";

    // As the app and hosts saved bindings before a footswitch could do more than parameters.
    MidiControl midi;
    midi.restoreBindings ("64=downTuneOn 11=drive 30=tunerOn");
    EXPECT_EQ (midi.controllerFor (ParameterIds::downTuneOn), 64);
    EXPECT_EQ (midi.controllerFor (ParameterIds::drive), 11);
    EXPECT_EQ (midi.controllerFor (ParameterIds::tunerOn), 30);

    // looper is not a known action and is skipped. 24=mute loses to 20=mute, which was read first.
    // The saved text lists bindings by ascending controller number.
    midi.restoreBindings (midi.saveBindings() + " 20=mute 21=nextPreset 22=previousPreset 23=looper 24=mute");
    const auto saved = juce::String ("11=drive 20=mute 21=nextPreset 22=previousPreset 30=tunerOn 64=downTuneOn");
    EXPECT_EQ (midi.saveBindings(), saved) << "an unknown action skipped, one controller per action";
    EXPECT_EQ (midi.controllerFor (MidiActions::previousPreset), 22);

    MidiControl restored;
    restored.restoreBindings (saved);
    EXPECT_EQ (restored.saveBindings(), saved);
}

TEST (MidiControl, aProgramChangeIsAskedForOnceWithItsNumber)
{
    ProcessorHarness harness;
    harness.processor.midiControl().handleMessage (juce::MidiMessage::programChange (1, 4));
    // applyPending returns the asked-for program once, then noProgram until another program change
    // arrives.
    EXPECT_EQ (harness.processor.midiControl().applyPending (harness.processor.parameters), 4);
    EXPECT_EQ (harness.processor.midiControl().applyPending (harness.processor.parameters), MidiControl::noProgram) << "asked once";
}

TEST (MidiControl, aFloodOfMessagesNeverAllocatesAndOnlyTheLatestValueIsApplied)
{
    ProcessorHarness harness;
    auto& midi = harness.processor.midiControl();
    midi.startLearning (ParameterIds::bass);
    midi.handleMessage (controller (1, 0));

    // Ten thousand messages in one block, as a runaway pedal might send.
    juce::MidiBuffer flood;
    // Ten thousand events spread over the block's 256 sample positions, all on the bound
    // controller.
    for (int i = 0; i < 10000; ++i)
        flood.addEvent (controller (1, i % 128), i % 256);
    // The last event, at the last sample, sets the value that must win.
    flood.addEvent (controller (1, 127), 255);

    juce::AudioBuffer<float> block (2, 256);
    block.clear();

    {
        AllocationCounter::ScopedAllocationCount count;
        harness.processor.processBlock (block, flood);
        // Recording the flood on the audio side must not touch the heap.
        EXPECT_EQ (count.count(), 0u);
    }

    midi.applyPending (harness.processor.parameters);
    // Only controller 127 from the final event is applied, giving bass 12.
    EXPECT_EQ (harness.get (ParameterIds::bass), 12.0f);
}

TEST (MidiControl, aHostsSessionKeepsTheBindingsWhileAPresetLeavesThemAlone)
{
    ProcessorHarness source;
    source.processor.midiControl().startLearning (ParameterIds::downTuneOn);
    source.processor.midiControl().handleMessage (controller (64, 0));
    source.set (ParameterIds::drive, 9.0f);
    juce::MemoryBlock session;
    // The session holds both the drive value and the learnt footswitch.
    source.processor.getStateInformation (session);

    ProcessorHarness restored;
    restored.processor.setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (restored.get (ParameterIds::drive), 9.0f);
    EXPECT_EQ (restored.processor.midiControl().controllerFor (ParameterIds::downTuneOn), 64);

    // A preset holds parameters only: loading one keeps the player's footswitch where it is.
    const auto preset = PresetLibrary::factoryPresetState (0);
    // Restoring parameter state alone leaves the bindings as they were.
    restored.processor.parameters.restoreState (preset.getData(), (int) preset.getSize());
    EXPECT_EQ (restored.processor.midiControl().controllerFor (ParameterIds::downTuneOn), 64);

    // An unusable session changes nothing; a session without bindings has none.
    restored.processor.setStateInformation ("junk", 4);
    EXPECT_EQ (restored.processor.midiControl().controllerFor (ParameterIds::downTuneOn), 64);
    juce::MemoryBlock parametersOnly;
    source.processor.parameters.saveState (parametersOnly);
    // A state with parameters but no bindings clears the learnt controller.
    restored.processor.setStateInformation (parametersOnly.getData(), (int) parametersOnly.getSize());
    EXPECT_EQ (restored.processor.midiControl().controllerFor (ParameterIds::downTuneOn), MidiControl::noController);
}

TEST (MidiControl, theHostsProgramsAreTheFactoryPresetsAndAProgramChangeLoadsOne)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    ASSERT_EQ (processor.getNumPrograms(), PresetLibrary::numFactoryPresets());

    for (int index = 0; index < processor.getNumPrograms(); ++index)
        EXPECT_EQ (processor.getProgramName (index), PresetLibrary::factoryPresetName (index));

    // The last factory preset turns the down-tune on, so its latency must reach the host as soon
    // as it loads.
    const auto doom = PresetLibrary::numFactoryPresets() - 1;
    ASSERT_EQ (processor.getProgramName (doom), "Drop-Tuned Doom");
    processor.setCurrentProgram (doom);
    EXPECT_EQ (processor.getCurrentProgram(), doom);
    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 1.0f);
    EXPECT_GT (processor.getLatencySamples(), 0) << "the host hears the preset's latency at once";

    // An index past the presets is ignored, and the current program stays at the last preset.
    processor.setCurrentProgram (99);
    EXPECT_EQ (processor.getCurrentProgram(), doom) << "a program that does not exist changes nothing";

    // Program change 0 from the host's MIDI: the message thread loads the first preset.
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::programChange (1, 0), 0);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    processor.processBlock (block, buffer);
    // The program change is acted on through the message thread, so the test pumps messages until
    // program 0 is current or the 2000 limit runs out.
    MessagePump::runUntil ([&]
                           { return processor.getCurrentProgram() == 0; },
                           2000);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 0.0f);
}
