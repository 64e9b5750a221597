#pragma once

#include "processor/ParameterLayer.h"

#include <array>
#include <optional>

// Two sounds side by side, A and B: what plays is the side shown, and switching keeps it there
// and plays the other. The first switch to B starts it as a copy of A, so a player changes one
// thing and hears the difference. Only the sound: the tuner's switch stays as it is. Message
// thread only.
class SoundCompare final
{
public:
    enum class Side
    {
        a,
        b
    };

    explicit SoundCompare (ParameterLayer& parametersToCompare);

    Side showing() const noexcept { return shown; }
    void show (Side side);

private:
    ParameterLayer& parameters;
    std::array<std::optional<ChannelStripSettings>, 2> kept;
    Side shown = Side::a;
};
