#pragma once

#include <juce_core/juce_core.h>

// A problem the render tool reports to the player in one line: a command line it cannot follow,
// a file it cannot read or write. With several inputs, a problem with one input fails that input
// alone.
struct RenderError
{
    juce::String message;
};
