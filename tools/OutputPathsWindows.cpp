#include "tools/OutputPaths.h"

#include <windows.h>

// On Windows a link (a symbolic link or a junction) needs an administrator or developer mode to
// make, and no folder is shared the way Linux's /tmp is, so a link is followed as the system
// follows it, with no planted-link check.
juce::File OutputPaths::resolve (const juce::File& path)
{
    return path.isSymbolicLink() ? path.getLinkedTarget() : path;
}

juce::String OutputPaths::canonical (const juce::File& file)
{
    // Windows' names ignore case: two spellings of one path are one file.
    const auto target = file.exists() ? file.getLinkedTarget() : file.getParentDirectory().getLinkedTarget().getChildFile (file.getFileName());
    return target.getFullPathName().toLowerCase();
}

bool OutputPaths::mayWriteIn (const juce::File& folder)
{
    // Windows' permissions are asked by trying: a file that cannot be made here says so when it
    // is created, before any audio is rendered. Only a read-only folder is told at once.
    const auto attributes = ::GetFileAttributesW (folder.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
