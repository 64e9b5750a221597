#include "standalone/StandaloneFiles.h"

#include <cstdlib>

namespace StandaloneFiles
{
juce::File getUserConfigFolder()
{
    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (configHome);

        // Relative paths are invalid by the base-directory rules and are ignored.
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File getApplicationFolder()
{
    return getUserConfigFolder().getChildFile (folderName);
}

juce::File unusableCopyOf (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + unusableSuffix);
}

} // namespace StandaloneFiles
