#pragma once

#include <juce_core/juce_core.h>

// What the render tool takes from the system it runs on: its arguments as text, and whether its
// messages go to a terminal. CommandLinePosix.cpp and CommandLineWindows.cpp are the two answers.
namespace CommandLine
{
// The arguments after the program's name. False, with the reason in `problem`, when one is not
// text JUCE can take: on Linux, bytes that are not UTF-8 (JUCE's conversion would overrun its
// buffer on them, and a file so named could not be opened through JUCE anyway).
bool arguments (int argc, char** argv, juce::StringArray& arguments, juce::String& problem);

// True when the error stream is a terminal (a progress line is drawn there), not a file or pipe.
bool errorsGoToTerminal();
} // namespace CommandLine
