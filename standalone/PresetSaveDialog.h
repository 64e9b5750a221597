#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The content of the preset box's "Save as…" window: a name field, a line for what stands in the
// way, and two buttons. The field has the keyboard focus as soon as the window shows, so a player
// types the name at once, and Return saves.
//
// The dialog only asks; its owner decides. A name already taken asks "Replace?" first (Replace
// saves over it; Back returns to the name as typed). A name the owner refuses is said on the
// notice line and the dialog stays open with the typing kept, so one wrong character costs one
// correction, not the whole name. Every attempt replaces what the line said before. Message
// thread only.
class PresetSaveDialog final : public juce::Component
{
public:
    explicit PresetSaveDialog (const juce::String& suggestedName);

    // Whether a name is one of the player's presets already.
    std::function<bool (const juce::String&)> isTaken;
    // Saves under the name; returns why it could not, or an empty string.
    std::function<juce::String (const juce::String&)> save;
    // The dialog is done: saved, or cancelled.
    std::function<void()> onClose;

    // What Save and Cancel do, and in the replace question what Replace and Back do. Public so
    // that tests can press them without a window.
    void pressSave();
    void pressCancel();

    bool isAskingToReplace() const noexcept { return askingToReplace; }
    juce::String getNoticeText() const { return notice.getText(); }
    juce::TextEditor& getNameField() noexcept { return nameField; }

    // The name field, or the Replace button while the question is asked.
    juce::Component* getDefaultFocus() noexcept;

    //==============================================================================
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void showQuestion (bool ask);
    void say (const juce::String& text);
    // Gives the keyboard focus to the default focus, once the dialog is on screen.
    void takeFocus();

    juce::Label caption;
    juce::TextEditor nameField;
    juce::Label notice;
    juce::TextButton saveButton;
    juce::TextButton cancelButton;
    bool askingToReplace = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};
