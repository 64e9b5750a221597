// The state blob, as a host's session or the state file hands it over:
// OrvaneDeepcutAudioProcessor::setStateInformation, and through it ParameterLayer::restoreState
// and the MIDI bindings kept beside the parameters.
//
// Beyond running clean under AddressSanitizer and UndefinedBehaviorSanitizer, each input is held
// to the layer's promises:
// - after any blob every parameter is finite and inside its range, and the strip is handed the
//   same values;
// - a blob the layer refuses changes nothing, parameters or bindings;
// - a blob it takes gives the values settingsIn reads from it, and saves to a blob that a fresh
//   processor restores to the same values and bindings and saves again byte for byte;
// - nothing nested deeper than maximumStateNestingDepth reaches JUCE's parser: a restore takes
//   no more stack than one of a blob nested that deep, and a blob taken parses to no deeper tree.
#include "fuzz/FuzzSupport.h"

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/PresetLibrary.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
// Where the processor stands before the blob arrives: not the defaults, and with bindings, so
// that a refused blob changing anything, or a taken one keeping stale bindings, shows.
void setUpStartingState (OrvaneDeepcutAudioProcessor& processor)
{
    // Built once: the factory preset's blob does not change.
    constexpr int pickGrowl = 2;
    static const auto preset = PresetLibrary::factoryPresetState (pickGrowl);
    processor.parameters.restoreState (preset.getData(), (int) preset.getSize());
    processor.midiControl().restoreBindings ("64=downTuneOn 11=drive 7=output");
}

// The processors live as long as the process: building one (its strip's buffers above all) cost
// more than everything else an input does. Each is brought back to where a new one would stand
// by restoring a state, which sets every parameter and replaces the bindings.
struct Processors
{
    OrvaneDeepcutAudioProcessor first, fresh, again;
    juce::MemoryBlock defaults;

    // The starting state, as read when it was last set up; a blob that is refused leaves it.
    bool firstChanged = true;
    Fuzz::Values valuesBefore {};
    juce::String bindingsBefore;
};

Processors* processors = nullptr;

void bringBackToDefaults (OrvaneDeepcutAudioProcessor& processor)
{
    processor.setStateInformation (processors->defaults.getData(), (int) processors->defaults.getSize());
}

juce::MemoryBlock savedState (OrvaneDeepcutAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// The stack the processor's restore takes for a blob, from the starting state.
std::size_t stackTakenToRestore (OrvaneDeepcutAudioProcessor& processor, const void* data, std::size_t size)
{
    return Fuzz::stackBytesUsedBy ([&]
                                   { processor.setStateInformation (data, (int) size); });
}

Fuzz::StackBudget stackBudget;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    Fuzz::startJuce();
    stackBudget = Fuzz::measureStackBudget (
        ParameterLayer::maximumStateNestingDepth,
        Fuzz::numInnermostVariants,
        Fuzz::stateDocumentAt,
        [] (const std::string& document)
        {
            const auto blob = Fuzz::stateBlobOf (document);
            Fuzz::require (ParameterLayer::isUsableStateBlob (blob.getData(), (int) blob.getSize()),
                           "a state nested as deep as the limit is usable",
                           document);

            OrvaneDeepcutAudioProcessor processor;
            setUpStartingState (processor);
            return stackTakenToRestore (processor, blob.getData(), blob.getSize());
        });

    processors = new Processors(); // left to the process's end, as libFuzzer exits without unwinding
    processors->defaults = savedState (processors->fresh);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto* first = &processors->first;

    if (processors->firstChanged)
    {
        setUpStartingState (*first);
        processors->valuesBefore = Fuzz::valuesOf (first->parameters);
        processors->bindingsBefore = first->midiControl().saveBindings();
        processors->firstChanged = false;
    }

    const auto& valuesBefore = processors->valuesBefore;
    const auto& bindingsBefore = processors->bindingsBefore;

    const auto stackUsed = stackTakenToRestore (*first, data, size);
    Fuzz::require (stackUsed <= stackBudget.bytes,
                   "nothing nested deeper than the state's limit reaches the parser",
                   juce::String ((juce::int64) stackUsed) + " bytes of stack taken, "
                       + juce::String ((juce::int64) stackBudget.bytes) + " allowed (about "
                       + juce::String ((juce::int64) stackBudget.bytesPerLevel) + " a level)");

    if (! ParameterLayer::isUsableStateBlob (data, (int) size))
    {
        // Unchanged values are the sound ones they were.
        Fuzz::require (Fuzz::identical (Fuzz::valuesOf (first->parameters), valuesBefore),
                       "a blob the layer refuses changes no parameter",
                       Fuzz::describe (Fuzz::valuesOf (first->parameters)));
        Fuzz::require (first->midiControl().saveBindings() == bindingsBefore, "a blob the layer refuses changes no binding");
        return 0;
    }

    processors->firstChanged = true;
    Fuzz::requireSoundParameters (first->parameters);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    Fuzz::require (xml != nullptr && Fuzz::elementDepth (*xml) <= ParameterLayer::maximumStateNestingDepth,
                   "a blob the layer takes nests no deeper than its limit");

    // From the defaults, a blob gives what settingsIn reads from it (to within rounding).
    auto* fresh = &processors->fresh;
    bringBackToDefaults (*fresh);
    fresh->setStateInformation (data, (int) size);
    Fuzz::requireSoundParameters (fresh->parameters);

    const auto restored = Fuzz::valuesOf (fresh->parameters);
    const auto read = Fuzz::valuesOf (ParameterLayer::settingsIn (data, (int) size));
    Fuzz::require (read.has_value() && Fuzz::agree (*read, restored),
                   "settingsIn reads the values a restore gives",
                   "restored " + Fuzz::describe (restored) + "\nread     " + (read ? Fuzz::describe (*read) : juce::String ("nothing")));
    Fuzz::require (fresh->midiControl().saveBindings() == first->midiControl().saveBindings(),
                   "a taken blob's bindings replace those before");

    // What is taken saves, and what is saved reads back the same, to the byte.
    const auto saved = savedState (*fresh);
    Fuzz::require (ParameterLayer::isUsableStateBlob (saved.getData(), (int) saved.getSize()), "a saved state is usable");

    auto* again = &processors->again;
    bringBackToDefaults (*again);
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    Fuzz::require (Fuzz::identical (Fuzz::valuesOf (again->parameters), restored),
                   "a saved state restores the same values",
                   "first  " + Fuzz::describe (restored) + "\nsecond " + Fuzz::describe (Fuzz::valuesOf (again->parameters)));
    Fuzz::require (again->midiControl().saveBindings() == fresh->midiControl().saveBindings(), "a saved state restores the same bindings");

    const auto savedAgain = savedState (*again);
    Fuzz::require (Fuzz::sameBytes (savedAgain, saved),
                   "a restored state saves the same bytes",
                   saved.toString() + "\n" + savedAgain.toString());
    return 0;
}
