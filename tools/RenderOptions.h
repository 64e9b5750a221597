#pragma once

#include "processor/ParameterTable.h"
#include "tools/RenderError.h"

#include <juce_core/juce_core.h>

#include <vector>

// The render tool's command line: what the player asked for, checked as far as it can be without
// opening a file. Every message names what was wrong and, for a misspelt option or parameter,
// the nearest one that exists.
struct RenderOptions
{
    static constexpr int defaultBlockSize = 256;
    static constexpr int largestBlockSize = 65536;
    static constexpr int mostJobs = 64;

    // A parameter and its value in its own unit, within its range (a switch's is 0 or 1).
    struct Setting
    {
        const ParameterSpec* spec = nullptr;
        float value = 0.0f;
    };

    // A change during the render, at a time in the input: a parameter's new value, or a preset
    // loaded by name (a factory preset, or one of the player's).
    struct TimedChange
    {
        double seconds = 0.0;
        Setting setting; // its spec is nullptr for a preset
        juce::String presetName;

        bool loadsPreset() const noexcept { return setting.spec == nullptr; }
    };

    juce::Array<juce::File> inputs;
    juce::File output; // the one output of the IN OUT form
    juce::File outputFolder; // --out-dir: every input is written here under its own name
    juce::File stateFile, saveStateFile, readoutsFile;
    std::vector<Setting> settings;
    std::vector<TimedChange> changes; // in the order given
    int inputChannel = 0;
    int blockSize = defaultBlockSize;
    int jobs = 0; // 0: one per core
    // Removes the reported latency and renders the tail, so the output lines up with the input.
    bool align = true;

    bool hasOutputFolder() const { return outputFolder != juce::File(); }

    // Throws a RenderError for anything it cannot follow.
    static RenderOptions parse (const juce::StringArray& arguments);

    static bool asksForHelp (const juce::StringArray& arguments);

    // The usage, every option and every parameter with its range, unit and default; the
    // parameters are listed from the parameter table, so the text follows any change to it.
    static juce::String helpText();
};

// The names among `candidates` nearest to a misspelt `typed`: the same name in another case, a
// name one or two edits away, or names that contain it. Empty when none is near.
juce::StringArray nearestNames (const juce::String& typed, const juce::StringArray& candidates);

// What a message adds after a misspelt name: " (did you mean A or B?)", or " (see --help)" when
// no name is near.
juce::String suggestion (const juce::String& typed, const juce::StringArray& candidates);
