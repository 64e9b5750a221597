#include "standalone/StandaloneMainComponent.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "processor/AtomicFileWriter.h"
#include "standalone/StandaloneFiles.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr const char* bassInputKey = "bassInput";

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

int countBitsBelow (const juce::BigInteger& bits, int position)
{
    int count = 0;

    for (int bit = bits.findNextSetBit (0); bit >= 0 && bit < position; bit = bits.findNextSetBit (bit + 1))
        ++count;

    return count;
}
} // namespace

//==============================================================================
StandaloneMainComponent::StandaloneMainComponent()
{
    settings = openSettings();

    loadProcessorState();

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

    const auto savedText = settings != nullptr ? settings->getValue (bassInputKey) : juce::String();
    bassInputBox.setSelectedId (itemIdForSavedInput (savedText, bassInputBox.getNumItems()), juce::dontSendNotification);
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
    saveProcessorState();
    saveInputChoice();

    // A save that failed above must not be retried in place by the settings object's destructor.
    if (settings != nullptr)
        settings->setNeedsToBeSaved (false);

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

    bassInputBox.clear (juce::dontSendNotification);

    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        const auto names = device->getInputChannelNames();

        for (int channel = 0; channel < names.size(); ++channel)
        {
            const auto name = names[channel].isNotEmpty() ? names[channel] : "Input " + juce::String (channel + 1);
            bassInputBox.addItem (name, channel + 1);
        }
    }

    if (bassInputBox.getNumItems() == 0)
        for (int channel = 0; channel < fallbackInputCount; ++channel)
            bassInputBox.addItem ("Input " + juce::String (channel + 1), channel + 1);

    bassInputBox.setSelectedId (juce::jmin (rememberedId, bassInputBox.getNumItems()), juce::dontSendNotification);
    routeSelectedInput();
}

void StandaloneMainComponent::routeSelectedInput()
{
    const auto chosen = juce::jmax (0, bassInputBox.getSelectedId() - 1);
    auto* device = engine.deviceManager.getCurrentAudioDevice();

    // Without a device that lists this input there is nothing to activate: the index is passed
    // on as it is, and the engine plays whatever it is given at that position.
    if (device == nullptr || chosen >= device->getInputChannelNames().size())
    {
        engine.setInputChannel (chosen);
        return;
    }

    if (! device->getActiveInputChannels()[chosen])
    {
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        setup.inputChannels = device->getActiveInputChannels();
        setup.inputChannels.setBit (chosen);
        setup.useDefaultInputChannels = false;
        engine.deviceManager.setAudioDeviceSetup (setup, true);
        device = engine.deviceManager.getCurrentAudioDevice();
    }

    const auto active = device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();

    // An input the device would not activate gets a position past the delivered ones: silence,
    // rather than some other input's signal.
    engine.setInputChannel (active[chosen] ? countBitsBelow (active, chosen) : active.countNumberOfSetBits());
}

void StandaloneMainComponent::saveInputChoice()
{
    if (settings == nullptr)
        return;

    settings->setValue (bassInputKey, juce::jmax (0, bassInputBox.getSelectedId() - 1));

    if (settings->needsToBeSaved())
        writeSettingsFile();
}

void StandaloneMainComponent::writeSettingsFile()
{
    // The same document JUCE's PropertiesFile writes and reads back.
    const auto xml = settings->createXml ("PROPERTIES");
    const auto text = xml->toString();

    StandaloneFiles::getApplicationFolder().createDirectory();

    if (AtomicFileWriter::replaceFileContent (settings->getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
        settings->setNeedsToBeSaved (false);
}

//==============================================================================
juce::File StandaloneMainComponent::getStateFile()
{
    auto folder = StandaloneFiles::getApplicationFolder();
    folder.createDirectory();
    return folder.getChildFile (StandaloneFiles::stateFileName);
}

juce::File StandaloneMainComponent::getSettingsFile()
{
    return StandaloneFiles::getApplicationFolder()
        .getChildFile (juce::String (StandaloneFiles::applicationName) + StandaloneFiles::settingsSuffix);
}

std::unique_ptr<juce::PropertiesFile> StandaloneMainComponent::openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = StandaloneFiles::applicationName;
    options.filenameSuffix = StandaloneFiles::settingsSuffix;
    options.folderName = StandaloneFiles::folderName;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // JUCE never writes this file itself: it would write in place, which a full disk turns into
    // an empty file. writeSettingsFile replaces it through a temporary file instead, at once on
    // every change, so there is nothing left for a delayed save either.
    options.doNotSave = true;

    // The path is given explicitly: JUCE's default on Linux is ~/Orvane Audio, outside the
    // configuration folder.
    return std::make_unique<juce::PropertiesFile> (getSettingsFile(), options);
}

void StandaloneMainComponent::loadProcessorState()
{
    const auto file = getStateFile();

    // Anything larger than the processor accepts is not read at all.
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > ParameterLayer::maximumStateBlobBytes)
        return;

    juce::MemoryBlock data;

    if (file.loadFileAsData (data) && (juce::int64) data.getSize() == file.getSize() && data.getSize() > 0)
        engine.processor.setStateInformation (data.getData(), (int) data.getSize());
}

void StandaloneMainComponent::saveProcessorState()
{
    juce::MemoryBlock data;
    engine.processor.getStateInformation (data);

    if (data.getSize() > 0)
        AtomicFileWriter::replaceFileContent (getStateFile(), data.getData(), data.getSize());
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
