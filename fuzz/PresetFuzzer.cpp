// A player's preset file, as the preset box reads it: PresetLibrary lists a folder holding one
// preset whose file is the input, loads it, and reads its values without loading it.
//
// Promises held, beyond running clean under the sanitizers:
// - the listing shows the factory presets first, in their order, then the file, usable exactly
//   when it loads;
// - a preset that does not load changes nothing; one that loads leaves every parameter sound and,
//   from the defaults, gives the values settingsOf reads;
// - what loads saves as a preset that loads to the same values and saves again byte for byte;
// - nothing nested deeper than the state's limit reaches JUCE's parser (measured on the stack,
//   as for the state blob);
// - the file is left as it was, and no descriptor stays open.
#include "fuzz/FuzzSupport.h"

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/PresetLibrary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace
{
constexpr const char* fuzzedName = "Fuzzed";

juce::File folder;
Fuzz::StackBudget stackBudget;

// Not the defaults, so that a preset that does not load but changes something shows.
void setUpStartingState (ParameterLayer& parameters)
{
    // Built once: the factory preset's blob does not change.
    constexpr int warmFinger = 1;
    static const auto preset = PresetLibrary::factoryPresetState (warmFinger);
    parameters.restoreState (preset.getData(), (int) preset.getSize());
}

struct Reading
{
    std::vector<PresetLibrary::Entry> entries;
    bool loaded = false;
    std::optional<Fuzz::Values> values;
    std::size_t stackTaken = 0;
};

// The processors live as long as the process: building one cost more than everything else an
// input does. Each is brought back to where a new one would stand by restoring a state.
struct Processors
{
    OrvaneDeepcutAudioProcessor first, fresh, again;
    juce::MemoryBlock defaults;

    // The starting state, as read when it was last set up; a preset that does not load leaves it.
    bool firstChanged = true;
    Fuzz::Values valuesBefore {};
};

Processors* processors = nullptr;

void bringBackToDefaults (OrvaneDeepcutAudioProcessor& processor)
{
    processor.setStateInformation (processors->defaults.getData(), (int) processors->defaults.getSize());
}

// What the preset box does with the folder: list it, load the preset, read its values.
Reading readPreset (ParameterLayer& parameters)
{
    const PresetLibrary library (folder);
    Reading reading;
    const auto listLoadAndRead = [&]
    {
        reading.entries = library.list();
        reading.loaded = library.load (fuzzedName, parameters);
        reading.values = Fuzz::valuesOf (library.settingsOf (fuzzedName));
    };

    reading.stackTaken = Fuzz::stackBytesUsedBy (listLoadAndRead);
    return reading;
}

juce::File presetFile (const char* name)
{
    return folder.getChildFile (juce::String (name) + PresetLibrary::fileSuffix);
}

void requireListing (const Reading& reading)
{
    const auto factoryCount = PresetLibrary::numFactoryPresets();
    Fuzz::require (reading.entries.size() == (size_t) factoryCount + 1, "the listing holds the factory presets and the file");

    for (int i = 0; i < factoryCount; ++i)
    {
        const auto& entry = reading.entries[(size_t) i];
        Fuzz::require (entry.factory && entry.usable && entry.name == PresetLibrary::factoryPresetName (i),
                       "the factory presets come first, in their order",
                       entry.name);
    }

    const auto& player = reading.entries.back();
    Fuzz::require (player.name == fuzzedName && ! player.factory, "the player's preset is listed by its name", player.name);
    Fuzz::require (player.usable == reading.loaded, "a preset is listed usable exactly when it loads");
    Fuzz::require (reading.values.has_value() == reading.loaded, "settingsOf reads values exactly when the preset loads");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    Fuzz::startJuce();
    folder = Fuzz::scratchFolder ("preset");

    stackBudget = Fuzz::measureStackBudget (
        ParameterLayer::maximumStateNestingDepth,
        Fuzz::numInnermostVariants,
        Fuzz::stateDocumentAt,
        [] (const std::string& document)
        {
            const auto blob = Fuzz::stateBlobOf (document);
            Fuzz::writeFile (presetFile (fuzzedName), blob.getData(), blob.getSize());

            OrvaneDeepcutAudioProcessor processor;
            setUpStartingState (processor.parameters);
            const auto reading = readPreset (processor.parameters);
            Fuzz::require (reading.loaded, "a preset nested as deep as the limit loads", document);
            return reading.stackTaken;
        });

    processors = new Processors(); // left to the process's end, as libFuzzer exits without unwinding
    processors->fresh.getStateInformation (processors->defaults);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Fuzz::emptyFolder (folder);
    const auto file = presetFile (fuzzedName);
    Fuzz::writeFile (file, data, size);

    auto* first = &processors->first;

    if (processors->firstChanged)
    {
        setUpStartingState (first->parameters);
        processors->valuesBefore = Fuzz::valuesOf (first->parameters);
        processors->firstChanged = false;
    }

    const auto& valuesBefore = processors->valuesBefore;

    const auto descriptorsBefore = Fuzz::openDescriptorCount();
    const auto reading = readPreset (first->parameters);

    Fuzz::require (reading.stackTaken <= stackBudget.bytes,
                   "nothing nested deeper than the state's limit reaches the parser",
                   juce::String ((juce::int64) reading.stackTaken) + " bytes of stack taken, "
                       + juce::String ((juce::int64) stackBudget.bytes) + " allowed");
    Fuzz::require (Fuzz::openDescriptorCount() == descriptorsBefore, "reading presets leaves no descriptor open");
    Fuzz::require (Fuzz::sameBytes (Fuzz::readFile (file), juce::MemoryBlock (data, size)), "reading a preset leaves its file as it was");

    requireListing (reading);

    if (! reading.loaded)
    {
        // Unchanged values are the sound ones they were.
        Fuzz::require (Fuzz::identical (Fuzz::valuesOf (first->parameters), valuesBefore),
                       "a preset that does not load changes nothing",
                       Fuzz::describe (Fuzz::valuesOf (first->parameters)));
        return 0;
    }

    processors->firstChanged = true;
    Fuzz::requireSoundParameters (first->parameters);
    const PresetLibrary library (folder);

    // From the defaults, a preset gives what settingsOf read (to within rounding).
    auto* fresh = &processors->fresh;
    bringBackToDefaults (*fresh);
    Fuzz::require (library.load (fuzzedName, fresh->parameters), "a preset that loaded once loads again");
    const auto loaded = Fuzz::valuesOf (fresh->parameters);
    Fuzz::require (Fuzz::agree (loaded, *reading.values),
                   "valuesOf reads the values loading gives",
                   "loaded " + Fuzz::describe (loaded) + "\nread   " + Fuzz::describe (*reading.values));

    // Saved under another name, it loads to the same values and saves the same bytes.
    constexpr const char* copyName = "Fuzzed copy";
    constexpr const char* secondCopyName = "Fuzzed copy 2";
    Fuzz::require (library.save (copyName, fresh->parameters).isEmpty(), "a loaded preset saves");

    auto* again = &processors->again;
    bringBackToDefaults (*again);
    Fuzz::require (library.load (copyName, again->parameters), "a saved preset loads");
    Fuzz::require (Fuzz::identical (Fuzz::valuesOf (again->parameters), loaded),
                   "a saved preset loads the same values",
                   "first  " + Fuzz::describe (loaded) + "\nsecond " + Fuzz::describe (Fuzz::valuesOf (again->parameters)));

    Fuzz::require (library.save (secondCopyName, again->parameters).isEmpty(), "a loaded preset saves");
    Fuzz::require (Fuzz::sameBytes (Fuzz::readFile (presetFile (copyName)), Fuzz::readFile (presetFile (secondCopyName))),
                   "a preset saved, loaded and saved again keeps its bytes");
    return 0;
}
