#pragma once

#include <juce_core/juce_core.h>

// How the render tool's output paths are taken on the system it runs on: OutputPathsPosix.cpp and
// OutputPathsWindows.cpp. OutputFiles makes every decision from these answers.
namespace OutputPaths
{
// The file an output path names, links followed (see OutputFiles::resolve); throws a RenderError.
juce::File resolve (const juce::File& path);

// The path with every link and "..", of the file if it exists, else of its folder: two names of
// one place give the same text.
juce::String canonical (const juce::File& file);

// Whether this run may create files in `folder`.
bool mayWriteIn (const juce::File& folder);
} // namespace OutputPaths
