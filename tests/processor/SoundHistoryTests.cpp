#include "ProcessorHarness.h"

#include "processor/ParameterIds.h"
#include "processor/SoundCompare.h"
#include "processor/SoundHistory.h"

#include <gtest/gtest.h>

namespace
{
// The tick that sees a change, then the ticks it rests for.
void rest (SoundHistory& history)
{
    for (int tick = 0; tick <= SoundHistory::ticksToRest; ++tick)
        history.tick();
}
} // namespace

// A drag is one step however many ticks it moves on; undo walks back through the steps and redo
// forward again; the tuner's switch, not part of the sound, is never touched.
TEST (SoundHistory, UndoesAndRedoesWholeChangesAndLeavesTheTunerAlone)
{
    ProcessorHarness harness;
    SoundHistory history (harness.processor.parameters);
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.undo());

    harness.set (ParameterIds::drive, 10.0f);
    rest (history);

    for (const auto bass : { 1.0f, 2.0f, 3.0f })
    {
        harness.set (ParameterIds::bass, bass);
        history.tick();
    }

    rest (history);
    harness.set (ParameterIds::tunerOn, 1.0f);
    rest (history);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (harness.get (ParameterIds::bass), 0.0f) << "the whole drag";
    EXPECT_EQ (harness.get (ParameterIds::drive), 10.0f);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (harness.get (ParameterIds::drive), 5.0f);
    EXPECT_FALSE (history.undo());
    EXPECT_EQ (harness.get (ParameterIds::tunerOn), 1.0f);

    ASSERT_TRUE (history.redo());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (harness.get (ParameterIds::bass), 3.0f);
    EXPECT_EQ (harness.get (ParameterIds::drive), 10.0f);
    EXPECT_FALSE (history.redo());
    EXPECT_FALSE (history.canRedo());
}

// Ctrl+Z at once after a change, before it rested: the change is undone, and redo brings it back.
// A change after an undo starts a new branch: what redo had is gone.
TEST (SoundHistory, AChangeNotYetRestedIsUndoneAndANewChangeDropsTheRedo)
{
    ProcessorHarness harness;
    SoundHistory history (harness.processor.parameters);

    harness.set (ParameterIds::treble, 4.0f);
    history.tick();
    EXPECT_TRUE (history.canUndo());
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (harness.get (ParameterIds::treble), 0.0f);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (harness.get (ParameterIds::treble), 4.0f);

    ASSERT_TRUE (history.undo());
    harness.set (ParameterIds::middle, -3.0f);
    EXPECT_FALSE (history.canRedo());
    EXPECT_FALSE (history.redo());
    EXPECT_EQ (harness.get (ParameterIds::treble), 0.0f);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (harness.get (ParameterIds::middle), 0.0f);
}

// The first switch to B copies A; each side then keeps its own sound, and the tuner stays.
TEST (SoundCompare, EachSideKeepsItsSoundAndTheFirstBIsACopyOfA)
{
    ProcessorHarness harness;
    SoundCompare compare (harness.processor.parameters);
    harness.set (ParameterIds::drive, 10.0f);

    compare.show (SoundCompare::Side::b);
    EXPECT_EQ (harness.get (ParameterIds::drive), 10.0f);
    harness.set (ParameterIds::drive, 20.0f);
    harness.set (ParameterIds::downTuneOn, 1.0f);

    compare.show (SoundCompare::Side::a);
    EXPECT_EQ (harness.get (ParameterIds::drive), 10.0f);
    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 0.0f);
    harness.set (ParameterIds::tunerOn, 1.0f);

    compare.show (SoundCompare::Side::b);
    EXPECT_EQ (harness.get (ParameterIds::drive), 20.0f);
    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 1.0f);
    EXPECT_EQ (harness.get (ParameterIds::tunerOn), 1.0f);
    EXPECT_EQ (compare.showing(), SoundCompare::Side::b);
}
