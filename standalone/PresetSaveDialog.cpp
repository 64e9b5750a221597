/*
 * Builds and lays out the "Save as…" window's content and runs its two-step save. When the owner's
 * isTaken callback says the name exists, pressSave calls showQuestion, which makes the field
 * read-only, relabels the buttons and moves the focus. A second pressSave in that state skips the
 * check and calls save. A refusal goes on the notice line and returns the dialog to editing;
 * success clears the line and calls onClose. pressCancel leaves the question before it ever
 * closes. takeFocus acts only while the dialog is showing, so visibility and parent changes call
 * it again.
 */
#include "standalone/PresetSaveDialog.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

namespace
{
// At the window's scale of one, whatever the main window's: a dialog is read up close.
constexpr int dialogWidth = 420;
// Height 150 less two margins leaves 122; caption 18, field 28 and notice 34 take 80, and the
// buttons 26, leaving a 16 pixel gap above them.
constexpr int dialogHeight = 150;
constexpr int margin = 14;
constexpr int captionHeight = 18;
constexpr int fieldHeight = 28;
constexpr int noticeHeight = 34;
constexpr int buttonWidth = 90;
constexpr int buttonHeight = 26;
constexpr int buttonGap = 10;
constexpr float captionFontHeight = 13.0f;
constexpr float fieldFontHeight = 16.0f;
constexpr float noticeFontHeight = 12.0f;
// A long reason (a folder's path) may squeeze its letters this far before taking a second line.
constexpr float noticeSqueeze = 0.8f;
} // namespace

PresetSaveDialog::PresetSaveDialog (const juce::String& suggestedName)
{
    caption.setText ("A name for these settings:", juce::dontSendNotification);
    caption.setFont (boldFont (captionFontHeight));
    caption.setColour (juce::Label::textColourId, EditorPalette::captionText);
    caption.setBorderSize ({});
    addAndMakeVisible (caption);

    nameField.setFont (boldFont (fieldFontHeight));
    // False: setting the suggestion sends no text-change message.
    nameField.setText (suggestedName, false);
    // Typing replaces the suggestion; an arrow key keeps it to edit.
    nameField.setSelectAllWhenFocused (true);
    nameField.setColour (juce::TextEditor::backgroundColourId, EditorPalette::background);
    nameField.setColour (juce::TextEditor::textColourId, EditorPalette::brightText);
    nameField.setColour (juce::TextEditor::outlineColourId, EditorPalette::panelOutlineOn);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, EditorPalette::amber);
    nameField.setExplicitFocusOrder (1);
    nameField.onReturnKey = [this]
    { pressSave(); };
    nameField.onEscapeKey = [this]
    { pressCancel(); };
    addAndMakeVisible (nameField);

    notice.setFont (boldFont (noticeFontHeight));
    notice.setColour (juce::Label::textColourId, EditorPalette::amber);
    notice.setJustificationType (juce::Justification::centredLeft);
    notice.setMinimumHorizontalScale (noticeSqueeze);
    notice.setBorderSize ({});
    addAndMakeVisible (notice);

    for (auto* button : { &saveButton, &cancelButton })
    {
        button->setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
        button->setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
        addAndMakeVisible (*button);
    }

    saveButton.onClick = [this]
    { pressSave(); };
    cancelButton.onClick = [this]
    { pressCancel(); };
    // The field takes Return and Escape itself; while the question is asked the focused Replace
    // button takes Return, and Escape goes back.
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    // Sets the Save and Cancel labels and an editable field; its focus grab does nothing yet, as
    // the dialog is not showing.
    showQuestion (false);
    setSize (dialogWidth, dialogHeight);
}

juce::Component* PresetSaveDialog::getDefaultFocus() noexcept
{
    // The cast gives both branches of the conditional one pointer type.
    return askingToReplace ? static_cast<juce::Component*> (&saveButton) : &nameField;
}

//==============================================================================
void PresetSaveDialog::pressSave()
{
    const auto name = nameField.getText();

    // Without isTaken, or once the question is answered with Replace, the name goes straight to
    // save.
    if (! askingToReplace && isTaken != nullptr && isTaken (name))
    {
        showQuestion (true);
        // Only the quoted name is trimmed; save receives the text as typed.
        say ("\"" + name.trim() + "\" IS ONE OF YOUR PRESETS ALREADY. REPLACE IT?");
        return;
    }

    // Without a save callback the refusal is empty, so the dialog counts as saved and closes.
    const auto refused = save != nullptr ? save (name) : juce::String();
    // The question ends either way, so a refused Replace returns to the editable name.
    showQuestion (false);

    if (refused.isNotEmpty())
    {
        say ("NOT SAVED: " + refused);
        return;
    }

    say ({});

    // Calling onClose is the last step, so nothing here touches the dialog after the owner handles
    // it.
    if (onClose != nullptr)
        onClose();
}

void PresetSaveDialog::pressCancel()
{
    // From the question back to the name as typed; from the name, away.
    if (askingToReplace)
    {
        showQuestion (false);
        say ({});
        return;
    }

    if (onClose != nullptr)
        onClose();
}

void PresetSaveDialog::showQuestion (bool ask)
{
    askingToReplace = ask;
    // The name being asked about cannot change before Replace is pressed.
    nameField.setReadOnly (ask);
    saveButton.setButtonText (ask ? "Replace" : "Save");
    cancelButton.setButtonText (ask ? "Back" : "Cancel");
    // Relabelling comes first; the focus then goes to Replace or back to the field.
    takeFocus();
}

void PresetSaveDialog::say (const juce::String& text)
{
    notice.setText (text, juce::dontSendNotification);
}

void PresetSaveDialog::takeFocus()
{
    if (isShowing())
        if (auto* focus = getDefaultFocus())
            focus->grabKeyboardFocus();
}

//==============================================================================
void PresetSaveDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    caption.setBounds (area.removeFromTop (captionHeight));
    nameField.setBounds (area.removeFromTop (fieldHeight));
    notice.setBounds (area.removeFromTop (noticeHeight));

    auto buttons = area.removeFromBottom (buttonHeight);
    // With width 420, Cancel spans x 316 to 406 and Save spans x 216 to 306, both right-aligned.
    cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
    buttons.removeFromRight (buttonGap);
    saveButton.setBounds (buttons.removeFromRight (buttonWidth));
}

void PresetSaveDialog::visibilityChanged()
{
    // A window may show the content after construction, so the focus is taken here too.
    takeFocus();
}

void PresetSaveDialog::parentHierarchyChanged()
{
    takeFocus();
}
