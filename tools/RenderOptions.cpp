/*
 * Turns the render tool's command line into RenderOptions and builds its help text, both driven by
 * the same option table and ParameterTable. parse() walks the arguments once: each "--" word is
 * looked up in optionTable, takes its value inline or from the next argument, and is checked at
 * once by parseCount, parseSetting or parseTimedChange; what is left is positional and decides
 * between the input/output form and the --out-dir form. Every failure is thrown as a RenderError
 * with a one-line message, and an unknown option or parameter id gets near names from nearestNames
 * and suggestion.
 */
#include "tools/RenderOptions.h"

#include "files/StrictNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// One row of optionTable: parse() uses it to find an option and to tell whether it takes a value,
// and helpText() prints its name, value name and description.
struct OptionSpec
{
    const char* name;
    const char* valueName; // nullptr: the option takes no value
    const char* description;
};

// clang-format off
constexpr OptionSpec optionTable[] = {
    { "--set",           "ID=VALUE", "set a parameter (repeatable), in its unit as listed below; switches take 0/1, off/on or false/true; applied after --state" },
    { "--at",            "SECONDS CHANGE", "at SECONDS into the input, a CHANGE of ID=VALUE (as --set) or preset=NAME (a factory preset or one of yours, by name), as a footswitch or a program change would make it live (repeatable); it lands on the first sample at or after that time, whatever the block size" },
    { "--state",         "FILE",     "load a state file as the app saves it" },
    { "--save-state",    "FILE",     "write the resulting state in the app's state-file format" },
    { "--input-channel", "N",        "the input's channel that carries the bass (default 0)" },
    { "--block",         "N",        "block size in samples (default 256, at most 65536)" },
    { "--no-align",      nullptr,    "keep the live timing: the output is late by the latency of the down-tune, when it is on, and as long as the input, so its last moments are cut off" },
    { "--out-dir",       "DIR",      "render every input given into DIR, each under its own file name, several at once" },
    { "--jobs",          "N",        "how many inputs render at once (default: one per core)" },
    { "--readouts",      "FILE",     "write the meters, tuner and latency of every block as JSON lines (one input only); \"time\" is the block's start in the input" },
    { "--help",          nullptr,    "show this text" },
};
// clang-format on

const OptionSpec* findOption (const juce::String& name)
{
    // Names must match exactly: "--Block" or an abbreviation finds nothing and is reported as
    // unknown.
    for (const auto& option : optionTable)
        if (name == option.name)
            return &option;

    return nullptr;
}

// The words of `text` in lines of at most `width` characters, every line but the first indented
// by `indent`.
juce::String wrapped (const juce::String& text, int indent, int width)
{
    juce::StringArray words;
    words.addTokens (text, " ", "");

    juce::String result, line;

    for (const auto& word : words)
    {
        // The indent counts on the first line too, since the description starts at that column.
        // With indent 24 and width 96, a 60-character line plus a space and a 12-letter word makes
        // 97, so the word starts a new line. A word longer than the width is never split.
        if (line.isNotEmpty() && indent + line.length() + 1 + word.length() > width)
        {
            result << line << "\n"
                   << juce::String::repeatedString (" ", indent);
            line.clear();
        }

        line << (line.isEmpty() ? "" : " ") << word;
    }

    return result + line;
}

juce::String formatNumber (float value)
{
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 20000 gives
    // "20000", 1000000 gives "1e+06".
    std::snprintf (text, sizeof (text), "%g", (double) value);
    return text;
}

// "-80 dB", "3:1", "25 %": a value with its unit, as the help text and messages show it.
juce::String withUnit (float value, const char* label)
{
    const juce::String unit (label);

    if (unit.isEmpty())
        return formatNumber (value);

    // A label starting with ':' joins the number directly: 3 with ":1" gives "3:1", while -80 with
    // "dB" gives "-80 dB".
    return formatNumber (value) + (unit.startsWithChar (':') ? "" : " ") + unit;
}

int parseCount (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    long long value = 0;

    // The value is parsed as long long and the bounds are inclusive, so a number past the int
    // range fails the comparison instead of wrapping in the cast below.
    if (! StrictNumbers::parseWholeNumber (text, value) || value < lowest || value > highest)
        throw RenderError { option + " needs a whole number from " + juce::String (lowest) + " to "
                            + juce::String (highest) + ", not \"" + text + "\"" };

    return (int) value;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::StringArray parameterIds()
{
    juce::StringArray ids;

    for (const auto& spec : ParameterTable::all)
        ids.add (spec.id);

    return ids;
}

float parseSwitch (const ParameterSpec& spec, const juce::String& text)
{
    // Words are trimmed and case-insensitive (" ON " is on). A number must equal 0 or 1 exactly:
    // "1.0" passes, "2" and "0.5" fail.
    const auto word = text.trim().toLowerCase();

    if (word == "on" || word == "true")
        return 1.0f;

    if (word == "off" || word == "false")
        return 0.0f;

    double value = 0.0;

    if (StrictNumbers::parseReal (word, value) && (value == 0.0 || value == 1.0))
        return (float) value;

    throw RenderError { juce::String (spec.id) + " is a switch: 0/1, off/on or false/true, not \"" + text + "\"" };
}

float parseValue (const ParameterSpec& spec, const juce::String& text)
{
    // A switch is checked by its words, not by the spec's start and end.
    if (spec.isSwitch())
        return parseSwitch (spec, text);

    double value = 0.0;

    if (! StrictNumbers::parseReal (text, value) || ! std::isfinite (value))
        throw RenderError { "the value of " + juce::String (spec.id) + " is not a finite number: \"" + text + "\"" };

    // The bounds are inclusive and compared in double before narrowing to float. The value is not
    // rounded to the spec's interval here.
    if (value < (double) spec.start || value > (double) spec.end)
        throw RenderError { juce::String (spec.id) + " = " + text.trim() + " is outside " + withUnit (spec.start, spec.label)
                            + " to " + withUnit (spec.end, spec.label) };

    return (float) value;
}

RenderOptions::Setting parseSetting (const juce::String& option, const juce::String& assignment)
{
    // Only the first '=' splits, so anything after it, another '=' included, goes to parseValue as
    // the value text.
    if (! assignment.containsChar ('='))
        throw RenderError { option + " needs ID=VALUE, not \"" + assignment + "\"" };

    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    // The lookup uses the trimmed id; on a miss, suggestion() offers the ids nearest to it.
    const auto* spec = ParameterTable::find (id.toRawUTF8());

    if (spec == nullptr)
        throw RenderError { "unknown parameter " + id + suggestion (id, parameterIds()) };

    return { spec, parseValue (*spec, assignment.fromFirstOccurrenceOf ("=", false, false)) };
}

// "--at SECONDS ID=VALUE" or "--at SECONDS preset=NAME".
RenderOptions::TimedChange parseTimedChange (const juce::String& time, const juce::String& change)
{
    RenderOptions::TimedChange timed;
    double seconds = 0.0;

    // Zero is accepted and lands on the first sample; negative, infinite and unparsable times are
    // refused.
    if (! StrictNumbers::parseReal (time, seconds) || ! std::isfinite (seconds) || seconds < 0.0)
        throw RenderError { "--at needs a time in seconds, 0 or more, not \"" + time + "\"" };

    timed.seconds = seconds;

    // The word before '=' decides: "preset" loads a preset by name, any other word is taken as a
    // parameter id.
    if (change.upToFirstOccurrenceOf ("=", false, false).trim() == "preset")
    {
        // Only emptiness is checked here; whether a preset of that name exists is not.
        timed.presetName = change.fromFirstOccurrenceOf ("=", false, false).trim();

        if (timed.presetName.isEmpty())
            throw RenderError { "--at " + time + " preset= needs a preset's name" };
    }
    else
    {
        // Messages name the option with its time, e.g. "--at 1.5 needs ID=VALUE, not ...".
        timed.setting = parseSetting ("--at " + time, change);
    }

    return timed;
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring letters each count one.
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto n = a.length();
    const auto m = b.length();
    // d[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<int>> d ((size_t) n + 1, std::vector<int> ((size_t) m + 1));

    for (int i = 0; i <= n; ++i)
        d[(size_t) i][0] = i;

    for (int j = 0; j <= m; ++j)
        d[0][(size_t) j] = j;

    for (int i = 1; i <= n; ++i)
    {
        for (int j = 1; j <= m; ++j)
        {
            const auto cost = a[i - 1] == b[j - 1] ? 0 : 1;
            auto& cell = d[(size_t) i][(size_t) j];
            cell = std::min ({ d[(size_t) i - 1][(size_t) j] + 1, d[(size_t) i][(size_t) j - 1] + 1, d[(size_t) i - 1][(size_t) j - 1] + cost });

            // A swap of two neighbours costs one: "gian" to "gain" is 1 here, where insertions,
            // deletions and substitutions alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cell = std::min (cell, d[(size_t) i - 2][(size_t) j - 2] + 1);
        }
    }

    return d[(size_t) n][(size_t) m];
}
} // namespace

juce::String suggestion (const juce::String& typed, const juce::StringArray& candidates)
{
    const auto nearest = nearestNames (typed, candidates);

    if (nearest.isEmpty())
        return " (see --help)";

    auto text = " (did you mean " + nearest[0];

    // Three names read " (did you mean a, b or c?)", two read "a or b", and none gives " (see
    // --help)".
    for (int i = 1; i < nearest.size(); ++i)
        text << (i + 1 == nearest.size() ? " or " : ", ") << nearest[i];

    return text + "?)";
}

juce::StringArray nearestNames (const juce::String& typed, const juce::StringArray& candidates)
{
    // Matching ignores case and surrounding spaces, but each name is returned as the candidate
    // spells it.
    const auto wanted = typed.trim().toLowerCase();

    if (wanted.isEmpty())
        return {};

    // A third of the name may be mistyped, and at least one letter.
    const auto allowedEdits = std::max (1, wanted.length() / 3);
    constexpr int mostNames = 3;
    constexpr int shortestPart = 3;

    // With allowedEdits at 1 for up to five letters and 2 for six to eight, "mix" may be one edit
    // off and "thresh" two.
    std::vector<std::pair<int, juce::String>> near;

    for (const auto& candidate : candidates)
    {
        const auto name = candidate.toLowerCase();
        const auto distance = editDistance (wanted, name);

        if (distance <= allowedEdits)
            near.emplace_back (distance, candidate);
        else if (wanted.length() >= shortestPart && name.contains (wanted))
            near.emplace_back (allowedEdits + 1, candidate);
    }

    // The stable sort keeps the candidates' own order among equal distances.
    std::stable_sort (near.begin(), near.end(), [] (const auto& x, const auto& y)
                      { return x.first < y.first; });

    juce::StringArray names;

    // Only names tied with the best distance are offered, at most three: with one candidate one
    // edit away and another two away, only the first is named.
    for (const auto& [distance, name] : near)
        if (names.size() < mostNames && (distance == near.front().first || near.front().first > allowedEdits))
            names.add (name);

    return names;
}

bool RenderOptions::asksForHelp (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        // After "--" everything is a file name, so an input called "--help" does not ask for help.
        if (argument == "--")
            return false;

        // "-h" is recognised only here; parse() takes it as a positional argument.
        if (argument == "--help" || argument == "-h")
            return true;
    }

    return false;
}

RenderOptions RenderOptions::parse (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    bool optionsEnded = false;

    // The option names, for suggestions when an unknown option is typed.
    juce::StringArray optionNames;
    for (const auto& option : optionTable)
        optionNames.add (option.name);

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Anything not starting with "--" is positional, "-" and "-h" included, and after "--"
        // every argument is.
        if (optionsEnded || ! argument.startsWith ("--"))
        {
            positional.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--block 64" or "--block=64".
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const auto* option = findOption (name);

        if (option == nullptr)
            throw RenderError { "unknown option " + name + suggestion (name, optionNames) };

        juce::String value;

        // An option without a value refuses an inline one: "--no-align=1" is an error.
        if (option->valueName == nullptr)
        {
            if (argument.containsChar ('='))
                throw RenderError { name + " takes no value" };
        }
        else if (argument.containsChar ('='))
        {
            // "--block=" gives an empty value, which parseCount then refuses.
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        }
        else
        {
            if (i + 1 >= arguments.size())
                throw RenderError { name + " needs a value" };

            // The next argument is taken as the value even when it starts with "--": "--state
            // --block" names a state file "--block".
            value = arguments[++i];
        }

        // --set and --at add to their lists each time; every other option keeps its last value,
        // and --help reaches no branch and is ignored here.
        if (name == "--set")
            options.settings.push_back (parseSetting (name, value));
        else if (name == "--at")
        {
            // --at takes two arguments: its value is the time, given inline or next, and the
            // argument after that is always the change.
            if (i + 1 >= arguments.size())
                throw RenderError { "--at needs a time and a change: --at SECONDS ID=VALUE or --at SECONDS preset=NAME" };

            options.changes.push_back (parseTimedChange (value, arguments[++i]));
        }
        else if (name == "--state")
            options.stateFile = fileFromArgument (value);
        else if (name == "--save-state")
            options.saveStateFile = fileFromArgument (value);
        else if (name == "--readouts")
            options.readoutsFile = fileFromArgument (value);
        else if (name == "--input-channel")
            options.inputChannel = parseCount (name, value, 0, std::numeric_limits<int>::max());
        else if (name == "--block")
            options.blockSize = parseCount (name, value, 1, largestBlockSize);
        else if (name == "--jobs")
            options.jobs = parseCount (name, value, 1, mostJobs);
        else if (name == "--out-dir")
            options.outputFolder = fileFromArgument (value);
        else if (name == "--no-align")
            options.align = false;
    }

    // With --out-dir every positional argument is an input and no output is set.
    if (options.hasOutputFolder())
    {
        if (positional.isEmpty())
            throw RenderError { "--out-dir needs at least one input file (see --help)" };

        for (const auto& path : positional)
            options.inputs.add (fileFromArgument (path));
    }
    else
    {
        // Without --out-dir exactly two positional arguments are needed, the input then the
        // output.
        if (positional.size() != 2)
            throw RenderError { "expected an input and an output file, or --out-dir DIR and the input files (see --help)" };

        options.inputs.add (fileFromArgument (positional[0]));
        options.output = fileFromArgument (positional[1]);
    }

    // This runs after the inputs are gathered, so it covers both command-line forms.
    if (options.readoutsFile != juce::File() && options.inputs.size() > 1)
        throw RenderError { "--readouts writes one file: give it one input" };

    return options;
}

juce::String RenderOptions::helpText()
{
    juce::String text;
    text << "usage: orvane-deepcut-render IN.wav OUT.wav [options]\n"
         << "       orvane-deepcut-render --out-dir DIR IN.wav... [options]\n"
         << "\n"
         << "Renders IN.wav through the channel strip and writes OUT.wav: stereo, 32-bit float, at the\n"
         << "input's sample rate, exactly as long as the input. The processor is driven exactly as the\n"
         << "desktop app drives it; the output lines up with the input (the down-tune's latency is taken\n"
         << "out and its tail rendered), so a reamped track drops into the session in time.\n"
         << "Reads WAV files of 8, 16, 24 or 32-bit integer or 32 or 64-bit float samples.\n"
         << "\n"
         << "options:\n";

    // Option names are padded to column 22 after two spaces, so descriptions start at column 24,
    // the same indent wrapped() gives their continuation lines.
    constexpr int lineWidth = 96;
    constexpr int optionColumn = 24;

    for (const auto& option : optionTable)
    {
        const auto left = juce::String (option.name) + (option.valueName != nullptr ? juce::String (" ") + option.valueName : juce::String());
        text << "  " << left.paddedRight (' ', optionColumn - 2) << wrapped (option.description, optionColumn, lineWidth) << "\n";
    }

    text << "\n"
         << "parameters (--set ID=VALUE):\n";

    std::vector<std::pair<juce::String, juce::String>> rows;
    int idWidth = 0, rangeWidth = 0;

    // A first pass builds every row and measures the widest id and range, so the second pass can
    // pad every row to the same columns.
    for (const auto& spec : ParameterTable::all)
    {
        juce::String range;

        if (spec.isSwitch())
            range << "switch, off/on; default " << (switchIsOn (spec.defaultValue) ? "on" : "off");
        else
            range << withUnit (spec.start, spec.label) << " to " << withUnit (spec.end, spec.label) << " in steps of "
                  << formatNumber (spec.interval) << "; default " << withUnit (spec.defaultValue, spec.label);

        idWidth = std::max (idWidth, (int) std::strlen (spec.id));
        rangeWidth = std::max (rangeWidth, range.length());
        rows.emplace_back (spec.id, range);
    }

    // rows follow ParameterTable::all's order, so rows[i] matches ParameterTable::all[i].name.
    for (size_t i = 0; i < rows.size(); ++i)
        text << "  " << rows[i].first.paddedRight (' ', idWidth + 2) << rows[i].second.paddedRight (' ', rangeWidth + 2)
             << ParameterTable::all[i].name << "\n";

    return text;
}
