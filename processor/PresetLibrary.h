#pragma once

#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

class ParameterLayer;

// Named sounds. The factory presets are built into the program, read-only and listed first; the
// player's own are state files in a folder, one per preset, named after it ("NAME.preset"), in
// the same format as the state file, so the render tool's --state reads them as they are.
// Message thread only.
class PresetLibrary final
{
public:
    struct Entry
    {
        juce::String name;
        bool factory = false;
        // A player's file that is missing, oversized or not a state: listed, never loaded. Links
        // to files are followed, as everywhere else the program reads a state.
        bool usable = true;
    };

    explicit PresetLibrary (const juce::File& userPresetFolder);

    // The factory presets in their fixed order, then the player's by name.
    std::vector<Entry> list() const;

    // Restores the named preset into the parameters. False, with every setting unchanged, when
    // there is no such preset or its file is unusable. A preset holds the sound only: MIDI
    // bindings belong to the player's rig, and the utilities (the tuner's switch) to the moment,
    // and stay as they are.
    bool load (const juce::String& name, ParameterLayer& parameters) const;

    // The settings the named preset would give, without loading it; nothing when there is no
    // such preset or it cannot be read.
    std::optional<ChannelStripSettings> settingsOf (const juce::String& name) const;

    // Saves the parameters under a name (as storedName gives it), replacing a player's preset of
    // that name. Returns why it could not (a refused name, a factory preset's name, a write that
    // failed), or an empty string.
    juce::String save (const juce::String& name, ParameterLayer& parameters) const;

    // Deletes a player's preset; factory presets cannot be deleted. Returns why not, or empty.
    juce::String remove (const juce::String& name) const;

    // Why a name cannot be a preset's file name, or an empty string: no path separators, no
    // leading dot, no control characters, no names the platforms reserve (CON, NUL, COM1, ...),
    // no trailing space or dot, at most 64 characters.
    static juce::String whyNameIsRefused (const juce::String& name);

    // The name as its file will carry it: the spaces around it go, as a player typing "Slap "
    // means "Slap". Two names are the same preset when these are equal; file names on Linux
    // are case-sensitive, so "slap" is another preset.
    static juce::String storedName (const juce::String& name);
    static bool isSameStoredName (const juce::String& a, const juce::String& b);

    // The factory presets as state blobs, in list order.
    static int numFactoryPresets();
    static juce::String factoryPresetName (int index);
    static juce::MemoryBlock factoryPresetState (int index);

    juce::File fileFor (const juce::String& name) const;

    static constexpr const char* fileSuffix = ".preset";

private:
    // The named preset's state blob: built in for a factory preset, else read from its file if
    // that is usable.
    std::optional<juce::MemoryBlock> stateOf (const juce::String& name) const;
    bool isFactoryName (const juce::String& name) const;

    juce::File folder;

    // What list() found of each player's file, by path, until the file changes.
    struct Stamp
    {
        juce::int64 modifiedMs = 0, size = 0;
        bool operator== (const Stamp& other) const noexcept { return modifiedMs == other.modifiedMs && size == other.size; }
    };

    struct Checked
    {
        Stamp stamp;
        bool usable = false;
    };

    using CheckedFiles = std::map<juce::String, Checked>;
    mutable CheckedFiles checkedFiles;

    // Whether a player's file is a usable preset, from what was found before if it has not
    // changed since; notes what it found in `found`.
    bool isUsable (const juce::File& file, const Stamp& stamp, CheckedFiles& found) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};
