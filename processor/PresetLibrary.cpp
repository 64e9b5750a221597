#include "processor/PresetLibrary.h"

#include "files/AtomicFileWriter.h"
#include "files/NativeFile.h"
#include "files/SmallFile.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterLayer.h"
#include "processor/ParameterTable.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace
{
// Long enough for "Drop-tuned doom, live, 2nd set"; short enough for the preset box.
constexpr int longestName = 64;

struct FactoryPreset
{
    const char* name;
    // Every parameter not named here keeps its default.
    std::initializer_list<std::pair<const char*, float>> settings;
};

namespace id = ParameterIds;

// Starting points for the sounds bass players ask for most. Each one's output gain brings a
// plucked note out as loud as the clean DI plays it (RMS over the note, within a tenth of a
// decibel), so changing preset mid-song changes the sound, not the level in the PA.
// clang-format off
const FactoryPreset factoryPresets[] {
    // The instrument as it is: a gate against hum, nothing else.
    { "Clean DI", { { id::gateThreshold, -65.0f }, { id::compressorOn, 0.0f }, { id::distortionOn, 0.0f }, { id::eqOn, 0.0f } } },
    // Even fingerstyle: gentle compression, a little warmth, the string noise tamed.
    { "Warm Finger", { { id::compThreshold, -28.0f }, { id::compRatio, 4.0f }, { id::compGain, 4.0f }, { id::distortionOn, 0.0f },
                       { id::bass, 3.0f }, { id::lowMid, 1.5f }, { id::treble, -2.0f }, { id::output, 0.2f } } },
    // A pick's attack with some grit and mids that cut through a band.
    { "Pick Growl", { { id::compThreshold, -24.0f }, { id::compRatio, 5.0f }, { id::compGain, 3.0f }, { id::drive, 12.0f }, { id::mix, 35.0f },
                      { id::lowMid, -1.0f }, { id::middle, 3.0f }, { id::treble, 2.0f }, { id::output, -5.2f } } },
    // Fully saturated, the level brought back down, the fizz rolled off.
    { "Fuzz", { { id::drive, 24.0f }, { id::mix, 100.0f }, { id::distGain, -8.0f }, { id::bass, 2.0f }, { id::middle, 4.0f }, { id::treble, -3.0f }, { id::output, -10.2f } } },
    // Half a step down on single notes, heavy and dark.
    { "Drop-Tuned Doom", { { id::downTuneOn, 1.0f }, { id::downTuneMono, 1.0f }, { id::compRatio, 4.0f }, { id::drive, 16.0f }, { id::mix, 60.0f },
                           { id::distGain, -4.0f }, { id::bass, 5.0f }, { id::lowMid, 2.0f }, { id::treble, -4.0f }, { id::output, -6.1f } } },
};
// clang-format on

constexpr int factoryCount = (int) (sizeof (factoryPresets) / sizeof (factoryPresets[0]));

// The player's own presets: a name maps to a file and back through the suffix alone.
juce::String nameOfFile (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

// A preset's state, if its file is one: read as the state file is read (a regular file, or a
// link to one, of at most a state's size), and taken by the parameters.
std::optional<juce::MemoryBlock> readPresetFile (const juce::File& file)
{
    auto read = SmallFile::read (file, (size_t) ParameterLayer::maximumStateBlobBytes);

    if (read.status != SmallFile::Status::read || ! ParameterLayer::isUsableStateBlob (read.data.getData(), (int) read.data.getSize()))
        return std::nullopt;

    return std::move (read.data);
}
} // namespace

PresetLibrary::PresetLibrary (const juce::File& userPresetFolder)
    : folder (userPresetFolder)
{
}

int PresetLibrary::numFactoryPresets()
{
    return factoryCount;
}

juce::String PresetLibrary::factoryPresetName (int index)
{
    return juce::isPositiveAndBelow (index, factoryCount) ? juce::String (factoryPresets[index].name) : juce::String();
}

juce::MemoryBlock PresetLibrary::factoryPresetState (int index)
{
    if (! juce::isPositiveAndBelow (index, factoryCount))
        return {};

    ChannelStripSettings settings;

    for (const auto& spec : ParameterTable::all)
        spec.field.store (settings, spec.defaultValue);

    for (const auto& [parameterId, setting] : factoryPresets[index].settings)
        if (const auto* spec = ParameterTable::find (parameterId))
            spec->field.store (settings, setting);

    return ParameterLayer::stateOf (settings);
}

bool PresetLibrary::isFactoryName (const juce::String& name) const
{
    for (const auto& preset : factoryPresets)
        if (name.equalsIgnoreCase (preset.name))
            return true;

    return false;
}

juce::File PresetLibrary::fileFor (const juce::String& name) const
{
    return folder.getChildFile (name + fileSuffix);
}

std::vector<PresetLibrary::Entry> PresetLibrary::list() const
{
    std::vector<Entry> entries;

    for (const auto& preset : factoryPresets)
        entries.push_back ({ preset.name, true, true });

    // One look at each file, its size and date coming with the folder's listing.
    std::vector<std::pair<juce::File, Stamp>> files;

    for (const auto& found : NativeFile::filesIn (folder, fileSuffix))
        files.push_back ({ found.file, { found.modifiedMs, found.size } });

    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b)
               { return a.first < b.first; });
    CheckedFiles stillThere;

    for (const auto& [file, stamp] : files)
    {
        const auto name = nameOfFile (file);

        if (whyNameIsRefused (name).isNotEmpty() || isFactoryName (name))
            continue;

        entries.push_back ({ name, false, isUsable (file, stamp, stillThere) });
    }

    // What was found of files gone from the folder is forgotten.
    checkedFiles.swap (stillThere);
    return entries;
}

std::optional<juce::MemoryBlock> PresetLibrary::stateOf (const juce::String& name) const
{
    for (int index = 0; index < factoryCount; ++index)
        if (name == factoryPresets[index].name)
            return factoryPresetState (index);

    if (whyNameIsRefused (name).isNotEmpty())
        return std::nullopt;

    return readPresetFile (fileFor (name));
}

bool PresetLibrary::isUsable (const juce::File& file, const Stamp& stamp, CheckedFiles& found) const
{
    // Reading and parsing every preset each time the list is shown costs seconds with thousands
    // of them; a file is read again only when its size or modification time says it changed.
    const auto path = file.getFullPathName();

    if (const auto checked = checkedFiles.find (path); checked != checkedFiles.end() && checked->second.stamp == stamp)
        return (found[path] = checked->second).usable;

    return (found[path] = { stamp, readPresetFile (file).has_value() }).usable;
}

bool PresetLibrary::load (const juce::String& name, ParameterLayer& parameters) const
{
    const auto state = stateOf (name);
    return state.has_value() && parameters.restoreState (state->getData(), (int) state->getSize(), ParameterLayer::Restore::soundOnly);
}

std::optional<ChannelStripSettings> PresetLibrary::settingsOf (const juce::String& name) const
{
    const auto state = stateOf (name);
    return state.has_value() ? ParameterLayer::settingsIn (state->getData(), (int) state->getSize()) : std::nullopt;
}

juce::String PresetLibrary::save (const juce::String& typedName, ParameterLayer& parameters) const
{
    const auto name = storedName (typedName);

    if (const auto refused = whyNameIsRefused (name); refused.isNotEmpty())
        return refused;

    if (isFactoryName (name))
        return "\"" + name + "\" is a factory preset; choose another name";

    if (! folder.createDirectory())
        return "cannot create the presets folder " + folder.getFullPathName();

    juce::MemoryBlock blob;
    parameters.saveState (blob);

    if (! AtomicFileWriter::replaceFileContent (fileFor (name), blob.getData(), blob.getSize()))
        return "cannot write " + fileFor (name).getFullPathName();

    return {};
}

juce::String PresetLibrary::remove (const juce::String& name) const
{
    if (isFactoryName (name))
        return "\"" + name + "\" is a factory preset and cannot be deleted";

    if (const auto refused = whyNameIsRefused (name); refused.isNotEmpty())
        return refused;

    const auto file = fileFor (name);

    if (! file.existsAsFile())
        return "there is no preset \"" + name + "\"";

    return file.deleteFile() ? juce::String() : "cannot delete " + file.getFullPathName();
}

juce::String PresetLibrary::storedName (const juce::String& name)
{
    return name.trim();
}

bool PresetLibrary::isSameStoredName (const juce::String& a, const juce::String& b)
{
    return storedName (a) == storedName (b);
}

juce::String PresetLibrary::whyNameIsRefused (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "a preset needs a name";

    if (name.length() > longestName)
        return "a preset's name has at most " + juce::String (longestName) + " characters";

    if (name.containsAnyOf ("/\\:*?\"<>|"))
        return "a preset's name cannot hold any of / \\ : * ? \" < > |";

    for (auto character : name)
        if (character < 0x20 || character == 0x7f)
            return "a preset's name cannot hold control characters";

    if (name.startsWithChar ('.'))
        return "a preset's name cannot start with a dot";

    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return "a preset's name cannot end with a dot or a space";

    // Names Windows reserves for devices, with or without an extension; refused everywhere, so
    // a preset folder can be copied to any machine.
    static const juce::StringArray reserved { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

    if (reserved.contains (name.upToFirstOccurrenceOf (".", false, false).trim(), true))
        return "\"" + name + "\" is a name the system reserves";

    return {};
}
