/*
 * Keeps a combo box in step with a preset folder and the parameters. entries mirror
 * library.list(), item IDs are an entry's index plus 1, and the Save as and Delete items follow
 * after a separator. currentName, currentIsFactory and loadedSettings describe the preset last
 * loaded or saved; checkForChanges compares the live parameters with loadedSettings to set the
 * modified mark. Calls that use list indices rebuild the entries first, and the box is updated
 * without notifications so these updates do not re-enter boxChanged. The dialogs hold weak
 * references, so their callbacks do nothing once the box is gone.
 */
#include "standalone/PresetBox.h"

#include "editor/EditorPalette.h"
#include "processor/ParameterLayer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* modifiedMark = " *";
constexpr const char* unusableMark = " (unreadable)";
// A setting counts as changed beyond this: far below the finest step of any knob (0.1), far
// above what reading a value back from its text can leave.
constexpr float valueTolerance = 1.0e-3f;
} // namespace

PresetBox::PresetBox (ParameterLayer& parametersToLoad, const juce::File& presetFolder)
    : parameters (parametersToLoad), library (presetFolder)
{
    box.setColour (juce::ComboBox::backgroundColourId, EditorPalette::panelFillOn);
    box.setColour (juce::ComboBox::textColourId, EditorPalette::brightText);
    box.setColour (juce::ComboBox::outlineColourId, EditorPalette::amber);
    box.setTextWhenNothingSelected ("NONE LOADED");
    box.setTooltip ("PRESET: load a sound, or save the settings under a name of your own. A * after the name: "
                    "the settings have changed since it was loaded or saved. Right-click: MIDI footswitches for the next "
                    "and the previous preset.");
    box.onChange = [this]
    { boxChanged(); };
    box.onContextMenu = [this]
    {
        if (onContextMenu != nullptr)
            onContextMenu();
    };
    addAndMakeVisible (box);

    // The list comes first: showCurrent looks the current name up in entries.
    rebuildList();
    showCurrent();
}

void PresetBox::resized()
{
    box.setBounds (getLocalBounds());
}

//==============================================================================
bool PresetBox::loadPreset (const juce::String& name)
{
    for (const auto& entry : entries)
    {
        if (entry.name != name)
            continue;

        // An unreadable entry or a failed load ends the search; showCurrent then puts the box back
        // on the preset that was current.
        if (! entry.usable || ! library.load (name, parameters))
            break;

        currentName = name;
        currentIsFactory = entry.factory;
        // The snapshot is taken after the load, so the settings just loaded become the baseline
        // for the modified mark.
        rememberLoadedSettings();
        showCurrent();
        return true;
    }

    showCurrent();
    return false;
}

bool PresetBox::loadPresetAt (int index)
{
    rebuildList();
    // The index refers to the rebuilt list and counts unreadable entries; one that lands on such
    // an entry fails in loadPreset.
    return juce::isPositiveAndBelow (index, (int) entries.size()) && loadPreset (entries[(size_t) index].name);
}

bool PresetBox::stepPreset (int steps)
{
    if (steps == 0)
        return false;

    rebuildList();
    std::vector<size_t> usable;

    // Steps skip unreadable entries: only usable ones are counted.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].usable)
            usable.push_back (i);

    if (usable.empty())
        return false;

    const auto current = std::find_if (usable.begin(), usable.end(), [this] (size_t i)
                                       { return entries[i].name == currentName; });
    // With none loaded, a step starts from just outside the end it moves away from.
    const auto from = current != usable.end() ? (int) (current - usable.begin()) : (steps > 0 ? -1 : (int) usable.size());
    // Clamped with no wrap: at the last preset, a further step gives to == from and returns false
    // without loading again.
    const auto to = juce::jlimit (0, (int) usable.size() - 1, from + steps);

    return to != from && loadPreset (entries[usable[(size_t) to]].name);
}

juce::String PresetBox::savePreset (const juce::String& name)
{
    if (auto refused = library.save (name, parameters); refused.isNotEmpty())
        return refused;

    // Recorded in the form storedName gives, since showCurrent compares it with the listed names.
    currentName = PresetLibrary::storedName (name);
    currentIsFactory = false;
    // What was saved is what the parameters hold now, so the mark clears.
    rememberLoadedSettings();
    rebuildList();
    showCurrent();
    return {};
}

bool PresetBox::isPlayersPreset (const juce::String& name)
{
    // Listed afresh: the file may have come or gone since the list was shown.
    rebuildList();
    showCurrent();

    return std::any_of (entries.begin(), entries.end(), [&name] (const auto& entry)
                        { return ! entry.factory && PresetLibrary::isSameStoredName (entry.name, name); });
}

juce::String PresetBox::deletePreset (const juce::String& name)
{
    if (auto refused = library.remove (name); refused.isNotEmpty())
        return refused;

    // The settings stay as they are; they no longer belong to a preset.
    if (name == currentName)
        currentName = {};

    rebuildList();
    showCurrent();
    return {};
}

void PresetBox::checkForChanges()
{
    // With nothing loaded there is no baseline to compare with.
    if (currentName.isEmpty())
        return;

    const auto differs = ParameterTable::differ (parameters.snapshot(), loadedSettings, valueTolerance);

    // showCurrent runs only when the state flips, so a periodic call does not reset the box each
    // time.
    if (differs != modified)
    {
        modified = differs;
        showCurrent();
    }
}

void PresetBox::restoreCurrent (const juce::String& name)
{
    const auto listed = std::find_if (entries.begin(), entries.end(), [&name] (const auto& entry)
                                      { return entry.name == name && entry.usable; });
    // settingsOf is asked only for a listed, usable entry; otherwise nothing is restored and the
    // state stays as it was.
    const auto settings = listed != entries.end() ? library.settingsOf (name) : std::nullopt;

    if (! settings.has_value())
        return;

    currentName = name;
    currentIsFactory = listed->factory;
    loadedSettings = *settings;
    // Cleared, then worked out again against the restored baseline: parameters that had drifted
    // from the preset show the mark at once, because the flip runs showCurrent.
    modified = false;
    checkForChanges();
    showCurrent();
}

//==============================================================================
void PresetBox::rememberLoadedSettings()
{
    loadedSettings = parameters.snapshot();

    modified = false;
}

void PresetBox::rebuildList()
{
    entries = library.list();
    // Cleared without notification, so rebuilding does not fire boxChanged.
    box.clear (juce::dontSendNotification);
    box.addSectionHeading ("FACTORY");

    auto playersHeadingAdded = false;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        // The YOURS heading is added once, before the first entry that is not a factory one.
        if (! entry.factory && ! playersHeadingAdded)
        {
            box.addSeparator();
            box.addSectionHeading ("YOURS");
            playersHeadingAdded = true;
        }

        // IDs start at 1 because a ComboBox uses 0 for no selection; unreadable entries stay
        // listed, marked and disabled.
        box.addItem (entry.usable ? entry.name : entry.name + unusableMark, (int) i + 1);
        box.setItemEnabled ((int) i + 1, entry.usable);
    }

    box.addSeparator();
    box.addItem (juce::String::fromUTF8 (saveAsText), saveAsId);
    box.addItem (deleteText, deleteId);
}

void PresetBox::showCurrent()
{
    // The player's preset may have gone from the folder meanwhile; the factory ones never go.
    const auto listed = std::find_if (entries.begin(), entries.end(), [this] (const auto& entry)
                                      { return entry.name == currentName; });

    // Delete is enabled only when a player's preset is current.
    box.setItemEnabled (deleteId, currentName.isNotEmpty() && ! currentIsFactory);

    // Modified: the name with " *" stands as the box's text instead of a selected item.
    if (currentName.isEmpty() || listed == entries.end())
        box.setSelectedId (0, juce::dontSendNotification);
    else if (modified)
        box.setText (currentName + modifiedMark, juce::dontSendNotification);
    else
        box.setSelectedId ((int) (listed - entries.begin()) + 1, juce::dontSendNotification);
}

void PresetBox::boxChanged()
{
    // 0 when nothing is selected, which matches no branch and falls through to showCurrent.
    const auto chosen = box.getSelectedId();

    if (chosen == saveAsId)
        askForNameAndSave();
    else if (chosen == deleteId)
        askAndDelete();
    else if (juce::isPositiveAndBelow (chosen - 1, (int) entries.size()))
        loadPreset (entries[(size_t) chosen - 1].name);

    // Puts the box back after the Save as and Delete items, which are actions and must not stay
    // selected, and after a failed load.
    showCurrent();
}

void PresetBox::refuse (const juce::String& reason)
{
    if (onRefusal != nullptr)
        onRefusal (reason);
}

//==============================================================================
std::unique_ptr<PresetSaveDialog> PresetBox::createSaveDialog()
{
    // A factory preset's name too: "Fuzz" is where "Fuzz 2" starts, and saving it as it is says
    // why it cannot be.
    auto dialog = std::make_unique<PresetSaveDialog> (currentName);
    // The dialog outlives this call (it is launched asynchronously), so its callbacks check that
    // the box still exists.
    juce::WeakReference<PresetBox> safeThis (this);

    dialog->isTaken = [safeThis] (const juce::String& name)
    { return safeThis != nullptr && safeThis->isPlayersPreset (name); };
    dialog->save = [safeThis] (const juce::String& name)
    { return safeThis != nullptr ? safeThis->savePreset (name) : juce::String ("the preset box has gone"); };

    return dialog;
}

void PresetBox::askForNameAndSave()
{
    auto dialog = createSaveDialog();
    auto* content = dialog.get();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Save preset";
    options.dialogBackgroundColour = EditorPalette::panelFillOn;
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // Centred on the window, not on the box in its corner.
    options.componentToCentreAround = getTopLevelComponent();
    options.content.setOwned (dialog.release());

    juce::Component::SafePointer<juce::DialogWindow> window (options.launchAsync());

    // Set after the launch, since only then does the window exist; the SafePointer makes a late
    // close do nothing if the window is already gone.
    content->onClose = [window]
    {
        if (window != nullptr)
            window->exitModalState (0);
    };

    // The window would keep the keyboard focus for itself, as it opens and again each time the
    // system gives it the focus; not wanting it, it hands it to the name field (first in the
    // dialog's focus order), where the typing goes.
    if (window != nullptr)
    {
        window->setWantsKeyboardFocus (false);
        content->grabKeyboardFocus();
    }
}

void PresetBox::askAndDelete()
{
    // Copied now, so the callback deletes the preset that was current when the question was asked,
    // even if another one loads meanwhile.
    const auto name = currentName;
    juce::WeakReference<PresetBox> safeThis (this);

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                        "Delete preset",
                                        "Delete \"" + name + "\"? The settings stay as they are.",
                                        "Delete",
                                        "Cancel",
                                        getTopLevelComponent(),
                                        juce::ModalCallbackFunction::create ([safeThis, name] (int result)
                                                                             {
                                                                                 auto* self = safeThis.get();

                                                                                 // A result of 0 is Cancel, or the box being closed.
                                                                                 if (self == nullptr || result == 0)
                                                                                     return;

                                                                                 if (const auto refused = self->deletePreset (name); refused.isNotEmpty())
                                                                                     self->refuse ("PRESET NOT DELETED: " + refused); }));
}
