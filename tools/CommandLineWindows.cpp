#include "tools/CommandLine.h"

#include "files/StrictUtf8.h"

#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

// Windows hands a program its command line in UTF-16; the narrow argv is in the console's code
// page and loses every name outside it, so the arguments are read from the wide line instead.
bool CommandLine::arguments (int, char**, juce::StringArray& arguments, juce::String& problem)
{
    int count = 0;
    auto* wide = ::CommandLineToArgvW (::GetCommandLineW(), &count);

    if (wide == nullptr)
    {
        problem = "cannot read the command line";
        return false;
    }

    auto fine = true;

    for (int i = 1; i < count && fine; ++i)
    {
        if (! StrictUtf8::isWellFormedUtf16 (wide[i]))
        {
            problem = "argument " + juce::String (i) + " is not text (a lone UTF-16 surrogate)";
            fine = false;
        }
        else
        {
            arguments.add (juce::String (wide[i]));
        }
    }

    ::LocalFree (wide);
    return fine;
}

bool CommandLine::errorsGoToTerminal()
{
    return ::GetFileType (::GetStdHandle (STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
}
