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
                    "the settings have changed since it was loaded or saved.");
    box.onChange = [this]
    { boxChanged(); };
    addAndMakeVisible (box);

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

        if (! entry.usable || ! library.load (name, parameters))
            break;

        currentName = name;
        currentIsFactory = entry.factory;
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
    return juce::isPositiveAndBelow (index, (int) entries.size()) && loadPreset (entries[(size_t) index].name);
}

juce::String PresetBox::savePreset (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (auto refused = library.save (trimmed, parameters); refused.isNotEmpty())
        return refused;

    currentName = trimmed;
    currentIsFactory = false;
    rememberLoadedSettings();
    rebuildList();
    showCurrent();
    return {};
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
    if (currentName.isEmpty())
        return;

    const auto differs = ParameterTable::differ (parameters.snapshot(), loadedSettings, valueTolerance);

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
    const auto settings = listed != entries.end() ? library.settingsOf (name) : std::nullopt;

    if (! settings.has_value())
        return;

    currentName = name;
    currentIsFactory = listed->factory;
    loadedSettings = *settings;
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
    box.clear (juce::dontSendNotification);
    box.addSectionHeading ("FACTORY");

    auto playersHeadingAdded = false;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        if (! entry.factory && ! playersHeadingAdded)
        {
            box.addSeparator();
            box.addSectionHeading ("YOURS");
            playersHeadingAdded = true;
        }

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

    box.setItemEnabled (deleteId, currentName.isNotEmpty() && ! currentIsFactory);

    if (currentName.isEmpty() || listed == entries.end())
        box.setSelectedId (0, juce::dontSendNotification);
    else if (modified)
        box.setText (currentName + modifiedMark, juce::dontSendNotification);
    else
        box.setSelectedId ((int) (listed - entries.begin()) + 1, juce::dontSendNotification);
}

void PresetBox::boxChanged()
{
    const auto chosen = box.getSelectedId();

    if (chosen == saveAsId)
        askForNameAndSave();
    else if (chosen == deleteId)
        askAndDelete();
    else if (juce::isPositiveAndBelow (chosen - 1, (int) entries.size()))
        loadPreset (entries[(size_t) chosen - 1].name);

    showCurrent();
}

void PresetBox::refuse (const juce::String& reason)
{
    if (onRefusal != nullptr)
        onRefusal (reason);
}

//==============================================================================
void PresetBox::askForNameAndSave()
{
    // Centred on the window, not on the box in its corner.
    auto* window = new juce::AlertWindow ("Save preset", "A name for these settings:", juce::MessageBoxIconType::NoIcon, getTopLevelComponent());
    window->addTextEditor ("name", currentIsFactory ? juce::String() : currentName);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<PresetBox> safeThis (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, window] (int result)
                                                                        {
                                                                            auto* self = safeThis.get();

                                                                            if (self == nullptr || result == 0)
                                                                                return;

                                                                            if (const auto refused = self->savePreset (window->getTextEditorContents ("name")); refused.isNotEmpty())
                                                                                self->refuse ("PRESET NOT SAVED: " + refused); }),
                             true);
}

void PresetBox::askAndDelete()
{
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

                                                                                 if (self == nullptr || result == 0)
                                                                                     return;

                                                                                 if (const auto refused = self->deletePreset (name); refused.isNotEmpty())
                                                                                     self->refuse ("PRESET NOT DELETED: " + refused); }));
}
