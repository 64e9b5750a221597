// The render tool's command line: RenderOptions::parse (and asksForHelp) over the input split
// into arguments at its zero bytes, as argv holds them, each as UTF-8 (Latin-1 where it is not:
// see Fuzz::textOf).
//
// Promises held, beyond running clean under the sanitizers:
// - a command line it cannot follow throws a RenderError with a message, and nothing else;
// - one it takes is complete and in range: one input and an output, or an output folder and at
//   least one input; a block size, job count and input channel the tool can use; every --set
//   value finite, inside its parameter's range, a switch 0 or 1; --readouts with one input;
// - what it takes, written back as a command line, parses to the same options.
#include "fuzz/FuzzSupport.h"

#include "tools/RenderOptions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace
{
juce::StringArray argumentsOf (const std::uint8_t* data, std::size_t size)
{
    juce::StringArray arguments;
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    for (std::size_t start = 0; start <= bytes.size();)
    {
        const auto end = std::min (bytes.find ('\0', start), bytes.size());
        arguments.add (Fuzz::textOf (bytes.data() + start, end - start));
        start = end + 1;
    }

    return arguments;
}

std::optional<RenderOptions> parse (const juce::StringArray& arguments)
{
    try
    {
        return RenderOptions::parse (arguments);
    }
    catch (const RenderError& error)
    {
        Fuzz::require (error.message.isNotEmpty(), "a refused command line says why");
        return std::nullopt;
    }
}

void requireComplete (const RenderOptions& options)
{
    if (options.hasOutputFolder())
        Fuzz::require (! options.inputs.isEmpty() && options.output == juce::File(), "--out-dir comes with inputs and no output");
    else
        Fuzz::require (options.inputs.size() == 1 && options.output != juce::File(), "without --out-dir, one input and an output");

    Fuzz::require (options.blockSize >= 1 && options.blockSize <= RenderOptions::largestBlockSize, "the block size is one the tool can use", juce::String (options.blockSize));
    Fuzz::require (options.jobs >= 0 && options.jobs <= RenderOptions::mostJobs, "the job count is one the tool can use", juce::String (options.jobs));
    Fuzz::require (options.inputChannel >= 0, "the input channel is not negative");
    Fuzz::require (options.readoutsFile == juce::File() || options.inputs.size() == 1, "--readouts comes with one input");

    for (const auto& setting : options.settings)
    {
        Fuzz::require (setting.spec != nullptr, "a setting names a parameter");
        const auto seen = juce::String (setting.spec->id) + " = " + juce::String (setting.value, 9);
        Fuzz::require (std::isfinite (setting.value) && setting.value >= setting.spec->start && setting.value <= setting.spec->end,
                       "a setting's value is finite and inside its parameter's range",
                       seen);

        if (setting.spec->isSwitch())
            Fuzz::require (setting.value == 0.0f || setting.value == 1.0f, "a switch is set off or on", seen);
    }

    for (const auto& change : options.changes)
    {
        Fuzz::require (std::isfinite (change.seconds) && change.seconds >= 0.0, "a timed change comes at a finite time, 0 or later", juce::String (change.seconds));

        if (change.loadsPreset())
            Fuzz::require (change.presetName.isNotEmpty() && change.presetName == change.presetName.trim(), "a timed preset has a name, trimmed");
        else
            Fuzz::require (std::isfinite (change.setting.value) && change.setting.value >= change.setting.spec->start && change.setting.value <= change.setting.spec->end,
                           "a timed setting's value is finite and inside its parameter's range",
                           juce::String (change.setting.spec->id) + " = " + juce::String (change.setting.value, 9));
    }
}

// The options as a command line the tool takes, with the paths as full paths.
juce::StringArray commandLineOf (const RenderOptions& options)
{
    juce::StringArray arguments;

    auto addOption = [&arguments] (const char* name, const juce::String& value)
    {
        arguments.add (name);
        arguments.add (value);
    };

    for (const auto& setting : options.settings)
    {
        char value[32];
        std::snprintf (value, sizeof (value), "%.9g", (double) setting.value);
        addOption ("--set", juce::String (setting.spec->id) + "=" + juce::String (value));
    }

    for (const auto& change : options.changes)
    {
        char seconds[32], value[32];
        std::snprintf (seconds, sizeof (seconds), "%.17g", change.seconds);
        std::snprintf (value, sizeof (value), "%.9g", (double) change.setting.value);
        arguments.addArray ({ "--at", seconds, change.loadsPreset() ? "preset=" + change.presetName : juce::String (change.setting.spec->id) + "=" + juce::String (value) });
    }

    if (options.stateFile != juce::File())
        addOption ("--state", options.stateFile.getFullPathName());

    if (options.saveStateFile != juce::File())
        addOption ("--save-state", options.saveStateFile.getFullPathName());

    if (options.readoutsFile != juce::File())
        addOption ("--readouts", options.readoutsFile.getFullPathName());

    addOption ("--input-channel", juce::String (options.inputChannel));
    addOption ("--block", juce::String (options.blockSize));

    if (options.jobs != 0)
        addOption ("--jobs", juce::String (options.jobs));

    if (! options.align)
        arguments.add ("--no-align");

    if (options.hasOutputFolder())
        addOption ("--out-dir", options.outputFolder.getFullPathName());

    // Whatever the paths look like, they are paths.
    arguments.add ("--");

    for (const auto& input : options.inputs)
        arguments.add (input.getFullPathName());

    if (! options.hasOutputFolder())
        arguments.add (options.output.getFullPathName());

    return arguments;
}

bool sameOptions (const RenderOptions& a, const RenderOptions& b)
{
    if (a.settings.size() != b.settings.size())
        return false;

    for (size_t i = 0; i < a.settings.size(); ++i)
        if (a.settings[i].spec != b.settings[i].spec || a.settings[i].value != b.settings[i].value)
            return false;

    if (a.changes.size() != b.changes.size())
        return false;

    for (size_t i = 0; i < a.changes.size(); ++i)
    {
        const auto& x = a.changes[i];
        const auto& y = b.changes[i];

        if (x.seconds != y.seconds || x.setting.spec != y.setting.spec || x.setting.value != y.setting.value || x.presetName != y.presetName)
            return false;
    }

    return a.inputs == b.inputs && a.output == b.output && a.outputFolder == b.outputFolder && a.stateFile == b.stateFile
           && a.saveStateFile == b.saveStateFile && a.readoutsFile == b.readoutsFile && a.inputChannel == b.inputChannel
           && a.blockSize == b.blockSize && a.jobs == b.jobs && a.align == b.align;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto arguments = argumentsOf (data, size);
    RenderOptions::asksForHelp (arguments);

    const auto options = parse (arguments);

    if (! options.has_value())
        return 0;

    requireComplete (*options);

    const auto written = commandLineOf (*options);
    const auto reparsed = parse (written);
    Fuzz::require (reparsed.has_value() && sameOptions (*reparsed, *options),
                   "options taken, written back as a command line, parse to the same",
                   written.joinIntoString ("\" \"").quoted());
    return 0;
}
