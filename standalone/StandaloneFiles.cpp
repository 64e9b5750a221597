/*
 * Gives the path, beside the file, where an unreadable file is kept.
 */
#include "standalone/StandaloneFiles.h"

namespace StandaloneFiles
{
juce::File unusableCopyOf (const juce::File& file)
{
    // Keeps the whole name: "x.state" becomes "x.state.unusable".
    return file.getSiblingFile (file.getFileName() + unusableSuffix);
}

} // namespace StandaloneFiles
