#pragma once

#include "processor/ChannelStripSettings.h"
#include "processor/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

// The strip's settings as host parameters: the layout built from the parameter table, the
// handles the audio thread reads, and the saved state blob. The blob is the framework's binary
// XML wrapping of a "PARAMETERS" element with one "PARAM" (id, value) per parameter, values in
// their own units.
class ParameterLayer final
{
public:
    // Registers every parameter with `owner`, in the table's order.
    explicit ParameterLayer (juce::AudioProcessor& owner);

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Every value, loaded once, within its range: a value that is not a finite number (a host may
    // send NaN, and the framework passes it on) reads as the parameter's default, so nothing
    // outside the ranges ever reaches the strip. Audio thread; never allocates or locks.
    ChannelStripSettings snapshot() const noexcept;

    // Sets a parameter from a value in its own unit, clamped to its range, and tells the host.
    // Returns false for an unknown ID. Message thread.
    bool setRealValue (const juce::String& id, float value);
    // The parameter's value in its own unit; 0 for an unknown ID.
    float getRealValue (const juce::String& id) const;

    // Sets every setting of the sound to its value in `settings`, each as one gesture the host
    // hears; the utilities (the tuner's switch) stay as they are. Message thread.
    void setSound (const ChannelStripSettings& settings);

    // The state blob: every parameter with its value, in the order of the framework's tree (by
    // ID, which saved files keep), each value written as the
    // step of its range it lies on ("0.1"). `extraAttributes` go on the root element, for what
    // the owner keeps beside the parameters (the plugin's MIDI bindings); restoreState ignores
    // them and rootAttribute reads them back.
    void saveState (juce::MemoryBlock& destination, const juce::StringPairArray& extraAttributes = {});

    // The blob saveState writes for a layer holding `settings`, byte for byte; the factory presets
    // are made with it.
    static juce::MemoryBlock stateOf (const ChannelStripSettings& settings);

    // What a restore sets: every parameter (a saved state, a host's session), or the sound
    // alone (a preset), which leaves the utilities such as the tuner's switch as they are.
    enum class Restore
    {
        everything,
        soundOnly
    };

    // Restores a blob the way saveState writes it. Every known parameter ends with a value: a
    // missing entry gives its default, a value that is not a finite number keeps the current
    // one, a number outside the range is clamped to it; unknown elements and attributes are
    // dropped, so saving again writes exactly the known parameters. An unusable blob changes
    // nothing; returns whether the blob was taken. Message thread.
    bool restoreState (const void* data, int sizeInBytes, Restore what = Restore::everything);

    // Whether restoreState would take this blob: within the size and nesting limits, the right
    // wrapping, XML and root element.
    static bool isUsableStateBlob (const void* data, int sizeInBytes);

    // The settings a usable blob gives, each value clamped to its range and put on its step,
    // the default where the blob has none or an unreadable one. Nothing for an unusable blob.
    // For comparing the settings with a saved state without restoring it.
    static std::optional<ChannelStripSettings> settingsIn (const void* data, int sizeInBytes);

    // An attribute of a usable blob's root element; empty when it has none or is unusable.
    static juce::String rootAttribute (const void* data, int sizeInBytes, const juce::String& name);

    // A blob larger than this is refused before it reaches the XML parser, which has no nesting
    // limit; a real one is about 1.5 KB.
    static constexpr int maximumStateBlobBytes = 64 * 1024;
    // Nor does the parser limit how deep elements nest (each level is a call deeper on the
    // stack), so a blob nesting deeper than this is refused unparsed. A state is two deep
    // (PARAMETERS, PARAM); the rest is room for a later layout.
    static constexpr int maximumStateNestingDepth = 16;

    // For the editor's attachments, which bind controls to the parameters by ID.
    juce::AudioProcessorValueTreeState& valueTreeState() noexcept { return state; }

private:
    struct Handle
    {
        const std::atomic<float>* value = nullptr;
        const ParameterSpec* spec = nullptr;
    };

    juce::ValueTree cleanRestoredState (const juce::XmlElement& xml, Restore what) const;

    juce::AudioProcessorValueTreeState state;
    std::array<Handle, ParameterTable::all.size()> handles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterLayer)
};
