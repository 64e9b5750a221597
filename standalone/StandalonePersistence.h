#pragma once

#include "processor/OrvaneDeepcutAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// What the application keeps between runs, in the "Orvane Audio" folder of the user's
// configuration folder:
// - "OrvaneDeepcut.state": the processor's state blob;
// - "Orvane Deepcut.settings": the audio device setup, the bass input (by its channel name, with
//   its position as a fallback), the window's scale, the MIDI inputs, the controllers bound
//   to the parameters, the preset loaded last, the tuner's reference pitch and whether the
//   outputs mute while tuning, as the XML properties file JUCE writes.
//   Files from earlier versions, which hold only the input's position, still load.
//
// Every write replaces its file whole or not at all (AtomicFileWriter), so a full disk or a
// crash keeps the previous file. Neither file is read unless it is a regular file within its
// size limit, and the XML in it passes StrictXml's gate before it is parsed. A value too long to
// be written back within the size limit is not kept. A file that is there
// but cannot be used is kept beside the new one as "NAME.unusable". Whatever the player should
// know (an unusable file kept, a save that failed) is collected as a notice for the window,
// once. Message thread only.
class StandalonePersistence final
{
public:
    // Reads the settings file.
    StandalonePersistence();
    ~StandalonePersistence();

    // The state file's path; creates the application's folder on the way.
    static juce::File getStateFile();
    static juce::File getSettingsFile();

    //==============================================================================
    // Restores the processor's parameters from the state file. A missing or empty file, or something other
    // than a regular file, leaves the processor as it is; so does a file too large or not a state
    // the processor takes, which is then kept as "OrvaneDeepcut.state.unusable".
    void loadProcessorState (OrvaneDeepcutAudioProcessor& processor);

    // Writes the processor's state, unless it is what the file already holds and `evenIfUnchanged`
    // is false. Returns whether the file now holds it; the first failure in a row adds a notice.
    bool saveProcessorState (OrvaneDeepcutAudioProcessor& processor, bool evenIfUnchanged);

    //==============================================================================
    // The saved device setup (a device manager's "DEVICESETUP" element), or null when the player
    // never chose one.
    const juce::XmlElement* getDeviceSetup() const noexcept { return deviceSetup.get(); }
    void setDeviceSetup (std::unique_ptr<juce::XmlElement> setup);

    // The saved bass input: its position among the device's inputs as the file holds it (it may
    // hold anything; see DeviceKeeper::savedInputIndex), and its channel name
    // (empty when none was saved).
    juce::String getSavedInput() const { return savedInput; }
    juce::String getSavedInputName() const { return savedInputName; }
    void setInput (int inputIndex, const juce::String& channelName);

    // The window's scale, 1 for the design size; none when never saved or not a usable number.
    std::optional<double> getWindowScale() const noexcept { return windowScale; }
    void setWindowScale (double scale);

    // The MIDI bindings as MidiControl writes them, and the MIDI inputs chosen in the Audio
    // Setup dialog by their identifiers (kept while an input is unplugged).
    juce::String getMidiBindings() const { return midiBindings; }
    void setMidiBindings (const juce::String& bindings);
    juce::StringArray getMidiInputs() const { return midiInputs; }
    // The preset loaded last (empty when none), shown again at the next start.
    juce::String getPresetName() const { return presetName; }
    void setPresetName (const juce::String& name);
    void setMidiInputs (const juce::StringArray& identifiers);

    // The tuner's pitch of A4, a whole number of hertz within TunerReference's range; none when
    // never saved or not such a number.
    std::optional<float> getTunerReference() const noexcept { return tunerReference; }
    void setTunerReference (float a4Hz);

    // Whether the outputs are silenced while the tuner is on; off unless saved as on.
    bool getMuteWhileTuning() const noexcept { return muteWhileTuning; }
    void setMuteWhileTuning (bool shouldMute) noexcept { muteWhileTuning = shouldMute; }

    // Writes the settings file if its content changed since it was read or written, or if it is
    // not there yet. Returns whether the file now holds the settings; the first failure in a row
    // adds a notice.
    bool saveSettings();

    //==============================================================================
    // The notices gathered since the last call, oldest first, each meant to be shown once.
    juce::StringArray takeNotices();

    // Far beyond a real settings file (under 1 KB), small enough to parse at once.
    static constexpr size_t maximumSettingsBytes = 64 * 1024;
    // PROPERTIES, VALUE, DEVICESETUP and its children: anything deeper is not a settings file.
    static constexpr int maximumSettingsNestingDepth = 8;

private:
    void readSettings();
    void applySettingsDocument (const juce::XmlElement& document);
    void keepUnusable (const juce::File& file, const juce::String& whatWasLost);
    // Replaces a file whole; the first failure in a row (tracked in `failing`) adds a notice.
    bool writeWhole (const juce::File& file, const void* data, size_t numBytes, bool& failing, const juce::String& whatIsLost);
    juce::String createSettingsText() const;

    std::unique_ptr<juce::XmlElement> deviceSetup;
    juce::String savedInput, savedInputName;
    std::optional<double> windowScale;
    juce::String midiBindings;
    juce::StringArray midiInputs;
    juce::String presetName;
    std::optional<float> tunerReference;
    bool muteWhileTuning = false;

    // What each file holds, as last read or written, so unchanged content is not written again.
    std::optional<juce::String> settingsOnDisk;
    std::optional<juce::MemoryBlock> stateOnDisk;
    bool settingsSaveFailing = false;
    bool stateSaveFailing = false;

    juce::StringArray notices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandalonePersistence)
};
