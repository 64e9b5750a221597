#include "standalone/StandaloneMainComponent.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int componentWidth = 760;
constexpr int componentHeight = 790;

// Top bar: label, input box, gap, button, cut from the left; each slot is inset so the controls
// line up on one 34-pixel row.
constexpr int topBarHeight = 50;
constexpr int labelSlotWidth = 115;
constexpr int labelInsetX = 10;
constexpr int boxSlotWidth = 220;
constexpr int buttonGap = 10;
constexpr int buttonSlotWidth = 130;
constexpr int controlInsetX = 5;
constexpr int controlInsetY = 8;
constexpr float labelFontHeight = 12.0f;

constexpr int dialogWidth = 500;
constexpr int dialogHeight = 420;
// The engine works on two inputs and two outputs; the dialog offers no more.
constexpr int dialogChannels = 2;

// Where no device lists its inputs the box still offers the two the engine can be told to use.
constexpr int fallbackInputCount = 2;

} // namespace

//==============================================================================
StandaloneMainComponent::StandaloneMainComponent()
{
    persistence.loadProcessorState (engine.processor);

    bassInputLabel.setText ("BASS INPUT", juce::dontSendNotification);
    bassInputLabel.setColour (juce::Label::textColourId, EditorPalette::captionText);
    bassInputLabel.setFont (boldFont (labelFontHeight));
    bassInputLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (bassInputLabel);

    bassInputBox.setColour (juce::ComboBox::backgroundColourId, EditorPalette::panelFillOn);
    bassInputBox.setColour (juce::ComboBox::textColourId, EditorPalette::brightText);
    bassInputBox.setColour (juce::ComboBox::outlineColourId, EditorPalette::amber);
    addAndMakeVisible (bassInputBox);

    audioSetupButton.setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
    audioSetupButton.setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
    addAndMakeVisible (audioSetupButton);

    refreshInputList();

    bassInputBox.setSelectedId (itemIdForSavedInput (persistence.getSavedInput(), bassInputBox.getNumItems()), juce::dontSendNotification);
    routeSelectedInput();

    // Installed last, so that restoring the list above neither saves nor re-routes twice.
    bassInputBox.onChange = [this]
    {
        routeSelectedInput();
        saveInputChoice();
    };
    audioSetupButton.onClick = [this]
    { showAudioSettings(); };

    editor = std::make_unique<OrvaneDeepcutAudioProcessorEditor> (engine.processor);
    addAndMakeVisible (*editor);

    setSize (componentWidth, componentHeight);
}

StandaloneMainComponent::~StandaloneMainComponent()
{
    persistence.saveProcessorState (engine.processor);
    saveInputChoice();

    // The editor refers to the processor, which the engine destroys after this body.
    editor = nullptr;
}

//==============================================================================
void StandaloneMainComponent::resized()
{
    auto area = getLocalBounds();
    auto topBar = area.removeFromTop (juce::jmin (topBarHeight, area.getHeight()));

    auto cut = [&topBar] (int width)
    { return topBar.removeFromLeft (juce::jmin (width, topBar.getWidth())); };

    bassInputLabel.setBounds (cut (labelSlotWidth).reduced (labelInsetX, controlInsetY));
    bassInputBox.setBounds (cut (boxSlotWidth).reduced (controlInsetX, controlInsetY));
    cut (buttonGap);
    audioSetupButton.setBounds (cut (buttonSlotWidth).reduced (controlInsetX, controlInsetY));

    if (editor != nullptr)
        editor->setBounds (area);
}

//==============================================================================
void StandaloneMainComponent::showAudioSettings()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager,
                                                                          dialogChannels,
                                                                          dialogChannels,
                                                                          dialogChannels,
                                                                          dialogChannels,
                                                                          false,
                                                                          false,
                                                                          false,
                                                                          false);
    selector->setSize (dialogWidth, dialogHeight);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Setup";
    options.dialogBackgroundColour = EditorPalette::panelFillOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    options.content.setOwned (selector.release());

    if (auto* dialog = options.launchAsync())
    {
        juce::WeakReference<StandaloneMainComponent> safeThis (this);

        juce::ModalComponentManager::getInstance()->attachCallback (
            dialog,
            juce::ModalCallbackFunction::create ([safeThis] (int)
                                                 {
                                                     if (auto* component = safeThis.get())
                                                     {
                                                         component->refreshInputList();
                                                         component->saveInputChoice();
                                                     } }));
    }
}

void StandaloneMainComponent::refreshInputList()
{
    const auto rememberedId = juce::jmax (1, bassInputBox.getSelectedId());
    const auto names = engine.getInputNames();

    bassInputBox.clear (juce::dontSendNotification);

    for (int channel = 0; channel < names.size(); ++channel)
        bassInputBox.addItem (names[channel].isNotEmpty() ? names[channel] : "Input " + juce::String (channel + 1), channel + 1);

    if (bassInputBox.getNumItems() == 0)
        for (int channel = 0; channel < fallbackInputCount; ++channel)
            bassInputBox.addItem ("Input " + juce::String (channel + 1), channel + 1);

    bassInputBox.setSelectedId (juce::jmin (rememberedId, bassInputBox.getNumItems()), juce::dontSendNotification);
    routeSelectedInput();
}

void StandaloneMainComponent::routeSelectedInput()
{
    engine.selectInput (juce::jmax (0, bassInputBox.getSelectedId() - 1));
}

void StandaloneMainComponent::saveInputChoice()
{
    persistence.saveInput (bassInputBox.getSelectedId() - 1);
}

int StandaloneMainComponent::itemIdForSavedInput (const juce::String& savedText, int numItems)
{
    const auto lastId = juce::jmax (1, numItems);
    const auto text = savedText.trim().toStdString();

    // strtod reads the number at the start, as JUCE's getIntValue would, but never wraps: a
    // huge value stays huge and is clamped below.
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (end == text.c_str() || std::isnan (value) || value < 1.0)
        return 1;

    // Compared as a double, so that no huge value is converted to int before it is clamped.
    if (value >= (double) (lastId - 1))
        return lastId;

    return (int) value + 1;
}
