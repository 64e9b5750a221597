/*
 * Reads the POSIX arguments as strict UTF-8 and stops at the first malformed one, and asks isatty
 * whether standard error is a terminal.
 */
#include "tools/CommandLine.h"

#include "files/StrictUtf8.h"

#include <unistd.h>

bool CommandLine::arguments (int argc, char** argv, juce::StringArray& arguments, juce::String& problem)
{
    for (int i = 1; i < argc; ++i)
    {
        if (! StrictUtf8::isWellFormed (argv[i]))
        {
            // The number counts from 1, as argv does.
            problem = "argument " + juce::String (i) + " is not UTF-8 text; rename the file or use a UTF-8 locale";
            return false;
        }

        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    return true;
}

bool CommandLine::errorsGoToTerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}
