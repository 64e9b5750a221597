#include "files/AppFolders.h"
#include "files/StrictUtf8.h"

#include <cstdlib>
#include <cstring>

namespace AppFolders
{
juce::File userConfig()
{
#if JUCE_WINDOWS
    // The roaming application-data folder (%APPDATA%), which follows the player between the
    // computers of a Windows network.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#else
    // Relative paths are invalid by the base-directory rules and are ignored; so is a path that is
    // not UTF-8, which JUCE's conversion would overrun and its file classes could not name.
    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"); StrictUtf8::isWellFormed (configHome))
    {
        const auto path = juce::String::fromUTF8 (configHome);

        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
}

juce::File application()
{
    return userConfig().getChildFile (applicationFolderName);
}

juce::File presets()
{
    return application().getChildFile (presetFolderName);
}
} // namespace AppFolders
