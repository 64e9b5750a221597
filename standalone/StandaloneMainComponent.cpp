#include "standalone/StandaloneMainComponent.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "standalone/DeviceSetupXml.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/WindowScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Top bar at the design size, cut from the left: the bass-input box and the preset box, each
// under its caption, then AUDIO SETUP and MUTE; the output meter takes what is left. Every
// control sits on one 28-pixel row.
constexpr int topBarHeight = 50;
constexpr int sideMargin = 10;
constexpr int slotGap = 10;
constexpr int captionTop = 3;
constexpr int captionHeight = 12;
constexpr int controlTop = 16;
constexpr int controlHeight = 28;
constexpr int inputBoxWidth = 180;
constexpr int presetBoxWidth = 190;
constexpr int audioSetupWidth = 115;
constexpr int muteWidth = 65;
// Without a device, the line and the button beside it sit centred in the bar.
constexpr int noDeviceTop = 8;
constexpr int noDeviceHeight = 34;
constexpr int noDeviceButtonWidth = 120;
constexpr int noDeviceGap = 15;
constexpr float captionFontHeight = 9.0f;
constexpr float noDeviceFontHeight = 12.0f;
// The no-device line may squeeze its letters this far to stay on one line.
constexpr float noDeviceSqueeze = 0.7f;

// The notice line sits over the editor's bottom margin, below its panels.
const juce::Rectangle<int> noticeArea { 10, 756, 740, 30 };
constexpr float noticeFontHeight = 11.0f;

constexpr int dialogWidth = 500;
// Room for the MIDI inputs' list under the audio settings.
constexpr int dialogHeight = 520;
// The engine works on two inputs and two outputs; the dialog offers no more.
constexpr int dialogChannels = 2;

// The display runs at about 30 Hz; the device check every 60th tick, about every two seconds.
constexpr int displayIntervalMs = 33;

// The player's presets, beside the state file.
constexpr const char* presetFolderName = "Presets";
constexpr int ticksPerDeviceCheck = 60;

juce::String inputName (const juce::StringArray& names, int channel)
{
    return names[channel].isNotEmpty() ? names[channel] : "Input " + juce::String (channel + 1);
}

// The Audio Setup dialog's content: a line on what plays now (or that nothing does, and how to
// get a device listed) over JUCE's device selector. Its size stays fixed, so the dialog does not
// shrink to a strip when the selector has little to show.
class AudioSetupPanel final : public juce::Component
    , private juce::ChangeListener
{
public:
    AudioSetupPanel (StandaloneAudioEngine& engineToSetUp, int width, int height)
        : engine (engineToSetUp), selector (engine.deviceManager, dialogChannels, dialogChannels, dialogChannels, dialogChannels, true, false, false, false)
    {
        status.setFont (boldFont (statusFontHeight));
        status.setJustificationType (juce::Justification::centredLeft);
        status.setMinimumHorizontalScale (statusSqueeze);
        addAndMakeVisible (status);
        addAndMakeVisible (selector);
        engine.deviceManager.addChangeListener (this);
        updateStatus();
        setSize (width, height);
    }

    ~AudioSetupPanel() override { engine.deviceManager.removeChangeListener (this); }

    void resized() override
    {
        auto area = getLocalBounds();
        status.setBounds (area.removeFromTop (statusHeight).reduced (statusInset, 0));
        selector.setBounds (area);
    }

private:
    static constexpr int statusHeight = 36;
    static constexpr int statusInset = 12;
    static constexpr float statusFontHeight = 12.0f;
    static constexpr float statusSqueeze = 0.7f;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateStatus(); }

    void updateStatus()
    {
        if (! engine.hasRunningDevice())
        {
            status.setText ("NO DEVICE IS OPEN. PICK A TYPE AND A DEVICE BELOW (JACK IS LISTED WHILE ITS SERVER RUNS).", juce::dontSendNotification);
            status.setColour (juce::Label::textColourId, EditorPalette::amber);
            return;
        }

        auto* device = engine.deviceManager.getCurrentAudioDevice();
        status.setText ("PLAYING ON \"" + device->getName() + "\" (" + device->getTypeName() + "), "
                            + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, "
                            + juce::String (device->getCurrentBufferSizeSamples()) + " SAMPLES: DEVICE LATENCY "
                            + juce::String (engine.getDeviceLatencyMs(), 1) + " ms",
                        juce::dontSendNotification);
        status.setColour (juce::Label::textColourId, EditorPalette::captionText);
    }

    StandaloneAudioEngine& engine;
    juce::Label status;
    juce::AudioDeviceSelectorComponent selector;
};

juce::String deviceNameIn (const juce::XmlElement& setup)
{
    for (auto* attribute : { DeviceSetupXml::inputDevice, DeviceSetupXml::bothDevices, DeviceSetupXml::outputDevice })
        if (setup.getStringAttribute (attribute).isNotEmpty())
            return setup.getStringAttribute (attribute);

    return {};
}
} // namespace

//==============================================================================
// One line of text over the bottom of the window, for what the player should know once: an
// unusable file kept aside, a save that failed, a device that stands in for the saved one. A
// click shows the next notice, or hides the line.
class StandaloneMainComponent::NoticeLine final : public juce::Component
{
public:
    NoticeLine()
    {
        setInterceptsMouseClicks (true, false);
        setVisible (false);
    }

    void add (const juce::String& text)
    {
        if (text.isNotEmpty() && ! pending.contains (text))
            pending.add (text);

        update();
    }

    void dismiss()
    {
        pending.remove (0);
        update();
    }

    juce::String current() const { return pending[0]; }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (EditorPalette::panelFillOn);
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (EditorPalette::amber);
        g.drawRoundedRectangle (area, 4.0f, 1.0f);

        auto text = pending[0];

        if (pending.size() > 1)
            text << "  (" << (pending.size() - 1) << " MORE)";

        g.setColour (EditorPalette::brightText);
        g.setFont (boldFont (noticeFontHeight));
        g.drawFittedText (text + "  [CLICK TO CLOSE]", getLocalBounds().reduced (8, 2), juce::Justification::centredLeft, 2, 0.8f);
    }

    void mouseUp (const juce::MouseEvent& event) override
    {
        if (event.mouseWasClicked())
            dismiss();
    }

private:
    void update()
    {
        setVisible (! pending.isEmpty());
        repaint();
    }

    juce::StringArray pending;
};

//==============================================================================
StandaloneMainComponent::StandaloneMainComponent (StandaloneAudioEngine::DeviceTypes deviceTypes)
    : engine (persistence.getDeviceSetup(), std::move (deviceTypes))
{
    persistence.loadProcessorState (engine.processor);
    engine.processor.midiControl().restoreBindings (persistence.getMidiBindings());
    engine.enableMidiInputs (persistence.getMidiInputs());

    addAndMakeVisible (scaledContent);
    scaledContent.setBounds (0, 0, WindowScale::designWidth, WindowScale::designHeight);

    for (auto [label, text] : { std::pair { &bassInputLabel, "BASS INPUT" }, std::pair { &presetLabel, "PRESET" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, EditorPalette::captionText);
        label->setFont (boldFont (captionFontHeight));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setBorderSize ({});
        scaledContent.addAndMakeVisible (*label);
    }

    bassInputBox.setColour (juce::ComboBox::backgroundColourId, EditorPalette::panelFillOn);
    bassInputBox.setColour (juce::ComboBox::textColourId, EditorPalette::brightText);
    bassInputBox.setColour (juce::ComboBox::outlineColourId, EditorPalette::amber);
    bassInputBox.setTooltip ("BASS INPUT: the input of your audio device that carries the bass. It is remembered by its name, "
                             "so it comes back on the right jack when the device does.");
    scaledContent.addAndMakeVisible (bassInputBox);

    presetBox = std::make_unique<PresetBox> (engine.processor.parameters, StandaloneFiles::getApplicationFolder().getChildFile (presetFolderName));
    presetBox->onRefusal = [this] (const juce::String& reason)
    { showNotices ({ reason }); };
    scaledContent.addAndMakeVisible (*presetBox);
    // A program change from a MIDI pedal board loads the n-th preset in the box's list.
    engine.processor.onProgramChange = [this] (int index)
    { presetBox->loadPresetAt (index); };
    presetBox->restoreCurrent (persistence.getPresetName());

    audioSetupButton.setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
    audioSetupButton.setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
    audioSetupButton.setTooltip ("AUDIO SETUP: choose the audio device, its sample rate and its buffer size. Remembered.");
    scaledContent.addAndMakeVisible (audioSetupButton);

    muteButton.setClickingTogglesState (true);
    muteButton.setColour (juce::TextButton::buttonColourId, EditorPalette::knobTrack);
    muteButton.setColour (juce::TextButton::buttonOnColourId, EditorPalette::red);
    muteButton.setColour (juce::TextButton::textColourOffId, EditorPalette::brightText);
    muteButton.setColour (juce::TextButton::textColourOnId, EditorPalette::brightText);
    muteButton.setTooltip ("MUTE: silences the outputs, for tuning in silence; the tuner keeps listening. Every start plays.");
    scaledContent.addAndMakeVisible (muteButton);

    outputMeter.onClipReset = [this]
    {
        engine.resetClip();
        outputMeter.setClipped (false);
    };
    scaledContent.addAndMakeVisible (outputMeter);

    noDeviceLine.setColour (juce::Label::textColourId, EditorPalette::amber);
    noDeviceLine.setFont (boldFont (noDeviceFontHeight));
    noDeviceLine.setJustificationType (juce::Justification::centredLeft);
    noDeviceLine.setMinimumHorizontalScale (noDeviceSqueeze);
    noDeviceLine.setTooltip ("Orvane Deepcut looks for the device every two seconds and opens it as soon as it appears.");
    scaledContent.addChildComponent (noDeviceLine);

    refreshInputList();
    selectSavedInput();

    const auto* saved = persistence.getDeviceSetup();
    standingIn = saved != nullptr && engine.hasRunningDevice() && ! engine.isRunning (*saved);

    // Installed last, so that restoring the list above neither saves nor re-routes twice.
    bassInputBox.onChange = [this]
    {
        routeSelectedInput();
        saveInputChoice();
    };
    audioSetupButton.onClick = [this]
    { showAudioSettings(); };
    muteButton.onClick = [this]
    { engine.setMuted (muteButton.getToggleState()); };

    editor = std::make_unique<OrvaneDeepcutAudioProcessorEditor> (engine.processor);
    scaledContent.addAndMakeVisible (*editor);
    editor->setBounds (0, topBarHeight, WindowScale::designWidth, WindowScale::designHeight - topBarHeight);

    noticeLine = std::make_unique<NoticeLine>();
    scaledContent.addChildComponent (*noticeLine);
    noticeLine->setBounds (noticeArea);

    updateDeviceState();

    if (standingIn)
        showNotices ({ standInNotice (*saved) });

    showNotices (persistence.takeNotices());

    engine.deviceManager.addChangeListener (this);
    startTimer (displayIntervalMs);

    setSize (WindowScale::designWidth, WindowScale::designHeight);
}

StandaloneMainComponent::~StandaloneMainComponent()
{
    stopTimer();
    engine.deviceManager.removeChangeListener (this);
    engine.processor.onProgramChange = nullptr;

    persistence.saveProcessorState (engine.processor, true);

    // What plays is remembered, unless it stands in for the saved device, which keeps its place.
    if (! standingIn && engine.hasRunningDevice() && bassInputBox.getNumItems() > 0)
        persistence.setInput (bassInputBox.getSelectedId() - 1, selectedChannelName());

    if (getWidth() > 0)
        persistence.setWindowScale (getScale());

    rememberPlayerChoices();
    persistence.saveSettings();

    // The window is going: what could not be saved is said on the way out.
    for (auto& notice : persistence.takeNotices())
        std::fprintf (stderr, "Orvane Deepcut: %s\n", notice.toRawUTF8());

    // The editor refers to the processor, which the engine destroys after this body.
    editor = nullptr;
}

//==============================================================================
void StandaloneMainComponent::paint (juce::Graphics& g)
{
    // Shows around the design when the window's proportions differ from it.
    g.fillAll (EditorPalette::background);
}

void StandaloneMainComponent::resized()
{
    const auto scale = getScale();

    if (scale <= 0.0)
        return;

    const auto offsetX = (getWidth() - WindowScale::designWidth * scale) * 0.5;
    const auto offsetY = (getHeight() - WindowScale::designHeight * scale) * 0.5;
    scaledContent.setTransform (juce::AffineTransform::scale ((float) scale).translated ((float) offsetX, (float) offsetY));
}

double StandaloneMainComponent::getScale() const noexcept
{
    return juce::jmin ((double) getWidth() / WindowScale::designWidth, (double) getHeight() / WindowScale::designHeight);
}

void StandaloneMainComponent::layoutTopBar()
{
    if (isShowingNoDevice())
    {
        // The line says what is missing; the way to fix it is the button beside it.
        const auto buttonX = WindowScale::designWidth - sideMargin - noDeviceButtonWidth;
        audioSetupButton.setBounds (buttonX, noDeviceTop, noDeviceButtonWidth, noDeviceHeight);
        noDeviceLine.setBounds (sideMargin, noDeviceTop, buttonX - noDeviceGap - sideMargin, noDeviceHeight);
        return;
    }

    auto x = sideMargin;

    auto place = [&x] (juce::Component& control, int width)
    {
        control.setBounds (x, controlTop, width, controlHeight);
        x += width + slotGap;
    };

    auto caption = [] (juce::Label& label, const juce::Component& control)
    { label.setBounds (control.getX(), captionTop, control.getWidth(), captionHeight); };

    place (bassInputBox, inputBoxWidth);
    caption (bassInputLabel, bassInputBox);
    place (*presetBox, presetBoxWidth);
    caption (presetLabel, *presetBox);
    place (audioSetupButton, audioSetupWidth);
    place (muteButton, muteWidth);
    outputMeter.setBounds (x, controlTop, WindowScale::designWidth - sideMargin - x, controlHeight);
}

//==============================================================================
void StandaloneMainComponent::timerCallback()
{
    outputMeter.pushPeak (engine.takeOutputPeak());
    outputMeter.setClipped (engine.hasClipped());
    presetBox->checkForChanges();

    if (++ticksSinceDeviceCheck >= ticksPerDeviceCheck)
    {
        ticksSinceDeviceCheck = 0;
        checkAudioDevice();
    }
}

void StandaloneMainComponent::checkAudioDevice()
{
    // The dialog changes the device itself; opening another under it would fight the player.
    if (! audioSetupOpen)
    {
        const auto* saved = persistence.getDeviceSetup();

        if (! engine.hasRunningDevice() || (standingIn && saved != nullptr && engine.isAvailable (*saved)))
            reopenDevice();
        else
            engine.processor.setDeviceLatencyMs (engine.getDeviceLatencyMs());
    }

    persistence.saveProcessorState (engine.processor, false);

    // A controller learnt or a preset chosen since is saved with the settings.
    if (engine.processor.midiControl().saveBindings() != persistence.getMidiBindings() || presetBox->getCurrentPreset() != persistence.getPresetName())
    {
        rememberPlayerChoices();
        persistence.saveSettings();
    }

    showNotices (persistence.takeNotices());
}

void StandaloneMainComponent::rememberPlayerChoices()
{
    persistence.setPresetName (presetBox->getCurrentPreset());
    persistence.setMidiBindings (engine.processor.midiControl().saveBindings());

    // The inputs switched on, and those saved that are unplugged now: a pedal board away for one
    // start keeps its place.
    auto inputs = engine.getEnabledMidiInputs();
    const auto available = juce::MidiInput::getAvailableDevices();

    for (const auto& saved : persistence.getMidiInputs())
        if (std::none_of (available.begin(), available.end(), [&saved] (const auto& device)
                          { return device.identifier == saved; }))
            inputs.add (saved);

    persistence.setMidiInputs (inputs);
}

void StandaloneMainComponent::reopenDevice()
{
    const auto* saved = persistence.getDeviceSetup();
    const auto wasStandingIn = standingIn;
    const auto restored = engine.openDevice (saved);

    standingIn = saved != nullptr && ! restored && engine.hasRunningDevice();

    refreshInputList();
    selectSavedInput();
    updateDeviceState();

    if (standingIn && ! wasStandingIn)
        showNotices ({ standInNotice (*saved) });
}

void StandaloneMainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The device changed under the list (the dialog, a JACK port change): the input follows by
    // name, as it would after the dialog closes.
    if (engine.getInputNames() != listedInputNames)
        refreshInputList();

    updateDeviceState();
}

void StandaloneMainComponent::updateDeviceState()
{
    const auto hasDevice = engine.hasRunningDevice();

    noDeviceLine.setText (noDeviceText (persistence.getDeviceSetup()), juce::dontSendNotification);
    noDeviceLine.setVisible (! hasDevice);
    bassInputLabel.setVisible (hasDevice);
    bassInputBox.setVisible (hasDevice);
    presetLabel.setVisible (hasDevice);
    presetBox->setVisible (hasDevice);
    muteButton.setVisible (hasDevice);
    outputMeter.setVisible (hasDevice);
    layoutTopBar();

    engine.processor.setDeviceLatencyMs (engine.getDeviceLatencyMs());
}

juce::String StandaloneMainComponent::noDeviceText (const juce::XmlElement* savedSetup)
{
    if (savedSetup != nullptr && savedSetup->getStringAttribute (DeviceSetupXml::type) == "JACK")
        return "NO AUDIO DEVICE: THE JACK SERVER IS NOT RUNNING. START IT, OR CHOOSE ANOTHER DEVICE IN AUDIO SETUP.";

    if (savedSetup != nullptr && deviceNameIn (*savedSetup).isNotEmpty())
        return "NO AUDIO DEVICE: \"" + deviceNameIn (*savedSetup) + "\" IS NOT CONNECTED. PLUG IT IN, OR CHOOSE ANOTHER IN AUDIO SETUP.";

    return "NO AUDIO DEVICE FOUND: START JACK OR CONNECT AN AUDIO INTERFACE, OR CHOOSE ONE IN AUDIO SETUP.";
}

//==============================================================================
void StandaloneMainComponent::showAudioSettings()
{
    auto panel = std::make_unique<AudioSetupPanel> (engine, dialogWidth, dialogHeight);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Setup";
    options.dialogBackgroundColour = EditorPalette::panelFillOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    options.content.setOwned (panel.release());

    if (auto* dialog = options.launchAsync())
    {
        audioSetupOpened();
        juce::WeakReference<StandaloneMainComponent> safeThis (this);

        juce::ModalComponentManager::getInstance()->attachCallback (
            dialog,
            juce::ModalCallbackFunction::create ([safeThis] (int)
                                                 {
                                                     if (auto* component = safeThis.get())
                                                         component->audioSetupClosed(); }));
    }
}

void StandaloneMainComponent::audioSetupOpened()
{
    const auto setup = engine.createSetupXml();
    setupBeforeDialog = setup != nullptr ? setup->toString() : juce::String();
    audioSetupOpen = true;
}

void StandaloneMainComponent::audioSetupClosed()
{
    audioSetupOpen = false;
    refreshInputList();
    updateDeviceState();

    // Only a setup the player changed is saved: closing the dialog over a device that stands in
    // for the saved one keeps the saved one.
    const auto setup = engine.createSetupXml();

    if (setup != nullptr && setup->toString() != setupBeforeDialog)
        saveInputChoice();

    // The MIDI inputs chosen in the dialog.
    rememberPlayerChoices();
    persistence.saveSettings();
    showNotices (persistence.takeNotices());
}

void StandaloneMainComponent::refreshInputList()
{
    const auto rememberedName = selectedChannelName();
    const auto rememberedId = juce::jmax (1, bassInputBox.getSelectedId());
    const auto names = engine.getInputNames();
    listedInputNames = names;

    bassInputBox.clear (juce::dontSendNotification);

    for (int channel = 0; channel < names.size(); ++channel)
        bassInputBox.addItem (inputName (names, channel), channel + 1);

    if (bassInputBox.getNumItems() > 0)
    {
        const auto byName = rememberedName.isNotEmpty() ? names.indexOf (rememberedName) : -1;
        bassInputBox.setSelectedId (byName >= 0 ? byName + 1 : juce::jmin (rememberedId, bassInputBox.getNumItems()), juce::dontSendNotification);
    }

    routeSelectedInput();
}

void StandaloneMainComponent::selectSavedInput()
{
    if (bassInputBox.getNumItems() == 0)
        return;

    const auto id = itemIdForSavedInput (persistence.getSavedInputName(), persistence.getSavedInput(), engine.getInputNames());
    bassInputBox.setSelectedId (juce::jmin (id, bassInputBox.getNumItems()), juce::dontSendNotification);
    routeSelectedInput();
}

juce::String StandaloneMainComponent::selectedChannelName() const
{
    const auto index = bassInputBox.getSelectedId() - 1;
    return index >= 0 ? engine.getInputNames()[index] : juce::String();
}

void StandaloneMainComponent::routeSelectedInput()
{
    engine.selectInput (juce::jmax (0, bassInputBox.getSelectedId() - 1));
}

void StandaloneMainComponent::saveInputChoice()
{
    if (! engine.hasRunningDevice() || bassInputBox.getNumItems() == 0)
        return;

    persistence.setInput (bassInputBox.getSelectedId() - 1, selectedChannelName());
    persistence.setDeviceSetup (engine.createSetupXml());
    standingIn = false;

    persistence.saveSettings();
    showNotices (persistence.takeNotices());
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

int StandaloneMainComponent::itemIdForSavedInput (const juce::String& savedName,
                                                  const juce::String& savedText,
                                                  const juce::StringArray& inputNames)
{
    const auto byName = savedName.isNotEmpty() ? inputNames.indexOf (savedName) : -1;
    return byName >= 0 ? byName + 1 : itemIdForSavedInput (savedText, inputNames.size());
}

juce::String StandaloneMainComponent::standInNotice (const juce::XmlElement& savedSetup) const
{
    return "\"" + deviceNameIn (savedSetup) + "\" (" + savedSetup.getStringAttribute (DeviceSetupXml::type) + ") IS NOT THERE: PLAYING ON \""
           + engine.deviceManager.getAudioDeviceSetup().inputDeviceName + "\" UNTIL IT IS BACK. YOUR SAVED SETUP IS KEPT FOR IT.";
}

//==============================================================================
juce::String StandaloneMainComponent::getNoticeText() const
{
    return noticeLine != nullptr && noticeLine->isVisible() ? noticeLine->current() : juce::String();
}

void StandaloneMainComponent::dismissNotice()
{
    if (noticeLine != nullptr)
        noticeLine->dismiss();
}

void StandaloneMainComponent::showNotices (const juce::StringArray& newNotices)
{
    for (auto& notice : newNotices)
        noticeLine->add (notice);
}
