/*
 * Steps hold settings noted once they have rested, and position marks the step heard now. tick()
 * watches snapshots for rest, noteChange() appends after position, and undo and redo move position
 * and apply that step.
 */
#include "processor/SoundHistory.h"

SoundHistory::SoundHistory (ParameterLayer& parametersToFollow)
    : parameters (parametersToFollow)
    , steps { parametersToFollow.snapshot() }
    , resting (steps.front())
{
}

bool SoundHistory::isCurrentStep (const ChannelStripSettings& settings) const
{
    return ! ParameterTable::differ (settings, steps[position], 0.0f);
}

void SoundHistory::noteChange (const ChannelStripSettings& settings)
{
    if (isCurrentStep (settings))
        return;

    // Drops the redo steps beyond position before appending.
    steps.resize (position + 1);
    steps.push_back (settings);

    // With 100 steps kept, the 101st push drops the first, and position stays on the newest.
    if (steps.size() > mostSteps)
        steps.erase (steps.begin());

    position = steps.size() - 1;
}

void SoundHistory::tick()
{
    const auto now = parameters.snapshot();

    // Any movement restarts the count; 15 still ticks of 33 ms, about half a second, make a step.
    if (ParameterTable::differ (now, resting, 0.0f))
    {
        resting = now;
        ticksResting = 0;
        return;
    }

    // Later resting ticks find these settings already the current step and note nothing.
    if (++ticksResting >= ticksToRest)
        noteChange (now);
}

bool SoundHistory::undo()
{
    // What plays now is where redo comes back to, noted or not.
    noteChange (parameters.snapshot());

    if (position == 0)
        return false;

    --position;
    parameters.setSound (steps[position]);
    // Resting follows the applied settings, so tick() sees no movement from the undo itself.
    resting = parameters.snapshot();
    return true;
}

bool SoundHistory::redo()
{
    const auto now = parameters.snapshot();

    // A change since the undo is a new branch: nothing to come back to.
    if (! isCurrentStep (now))
    {
        noteChange (now);
        return false;
    }

    if (position + 1 >= steps.size())
        return false;

    ++position;
    parameters.setSound (steps[position]);
    resting = parameters.snapshot();
    return true;
}

bool SoundHistory::canUndo() const
{
    return position > 0 || ! isCurrentStep (parameters.snapshot());
}

bool SoundHistory::canRedo() const
{
    return position + 1 < steps.size() && isCurrentStep (parameters.snapshot());
}
