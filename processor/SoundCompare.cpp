/*
 * Switching stores what plays under the shown side, then plays the other side's stored sound, or
 * copies what plays there if it is empty.
 */
#include "processor/SoundCompare.h"

SoundCompare::SoundCompare (ParameterLayer& parametersToCompare)
    : parameters (parametersToCompare)
{
}

void SoundCompare::show (Side side)
{
    if (side == shown)
        return;

    const auto playing = parameters.snapshot();
    kept[(size_t) shown] = playing;
    shown = side;

    auto& other = kept[(size_t) side];

    if (other.has_value())
        parameters.setSound (*other);
    else
        other = playing;
}
