#pragma once

#include "editor/WithContextMenu.h"
#include "processor/ParameterTable.h"
#include "processor/PresetLibrary.h"
#include "standalone/PresetSaveDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class ParameterLayer;

// The top bar's preset box: the factory presets, then the player's own, then "Save as…" and
// "Delete". Choosing a preset loads it; its name stays shown, with " *" once the settings
// differ from it, so the player knows a sound has been changed and not saved. A preset that
// cannot be read is listed, dimmed, and never loads. Message thread only.
class PresetBox final : public juce::Component
{
public:
    PresetBox (ParameterLayer& parametersToLoad, const juce::File& presetFolder);

    // Loads a preset by name, or the n-th one in the list (a program change). False, with every
    // setting unchanged, when there is none or it cannot be read.
    bool loadPreset (const juce::String& name);
    bool loadPresetAt (int index);
    // Loads the preset `steps` places on in the list (back when negative), over the unreadable
    // ones, stopping at either end: a press too many keeps the sound, where wrapping would jump
    // from the last song's sound to the first's mid-set. With none loaded, the first step
    // forwards loads the first preset, the first back the last. False when nothing loads.
    bool stepPreset (int steps);

    // Saves the settings as the player's preset of that name, which is then the current one.
    // Returns why it could not, or an empty string.
    juce::String savePreset (const juce::String& name);
    // Whether the name is one of the player's presets, as the file system will store it.
    bool isPlayersPreset (const juce::String& name);

    // The "Save as…" dialog's content, filled with the name of the preset loaded (empty when
    // none is) and saving through this box; the box shows it in a window of its own. Public so
    // tests can drive it without a window.
    std::unique_ptr<PresetSaveDialog> createSaveDialog();
    // Deletes one of the player's presets. Returns why it could not, or an empty string.
    juce::String deletePreset (const juce::String& name);

    // The preset loaded or saved last (empty when none), and whether the settings moved since.
    const juce::String& getCurrentPreset() const noexcept { return currentName; }
    bool isModified() const noexcept { return modified; }
    // What the box shows: the name, with " *" when modified.
    juce::String getShownText() const { return box.getText(); }
    const std::vector<PresetLibrary::Entry>& getEntries() const noexcept { return entries; }

    // Shows the preset loaded in an earlier session, if it is still there and readable, marked
    // when the settings restored differ from it. Loads nothing.
    void restoreCurrent (const juce::String& name);

    // Compares the settings with the current preset and updates the mark; the owner's display
    // tick calls it.
    void checkForChanges();

    // Called with a line for the player when a delete is refused.
    std::function<void (const juce::String&)> onRefusal;
    // Called on a right-click on the box, which opens no list.
    std::function<void()> onContextMenu;

    juce::ComboBox& getBox() noexcept { return box; }
    // UTF-8, with an ellipsis.
    static constexpr const char* saveAsText = "Save as\xe2\x80\xa6";
    static constexpr const char* deleteText = "Delete";

    void resized() override;

private:
    static constexpr int saveAsId = 10001;
    static constexpr int deleteId = 10002;

    void rebuildList();
    void showCurrent();
    void rememberLoadedSettings();
    void boxChanged();
    void askForNameAndSave();
    void askAndDelete();
    void refuse (const juce::String& reason);

    ParameterLayer& parameters;
    PresetLibrary library;
    std::vector<PresetLibrary::Entry> entries;
    juce::String currentName;
    bool currentIsFactory = false;
    bool modified = false;
    ChannelStripSettings loadedSettings;
    WithContextMenu<juce::ComboBox> box;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
