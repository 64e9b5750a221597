#include "standalone/StandaloneMainComponent.h"

#include "editor/EditorFonts.h"
#include "editor/EditorPalette.h"
#include "editor/TunerDisplay.h"
#include "files/AppFolders.h"
#include "standalone/DeviceSetupXml.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/WindowScale.h"

#include <algorithm>
#include <cstdio>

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
constexpr float captionFontHeight = smallestFontHeight;
constexpr float noDeviceFontHeight = 12.0f;
// The no-device line may squeeze its letters this far to stay on one line.
constexpr float noDeviceSqueeze = 0.7f;

// The notice line sits over the editor's bottom margin, below its panels.
const juce::Rectangle<int> noticeArea { 10, 756, 740, 30 };
constexpr float noticeFontHeight = 11.0f;

constexpr int dialogWidth = 500;
// Room for the MIDI inputs' line and list under the audio settings.
constexpr int dialogHeight = 545;

// The display runs at about 30 Hz; the device check every 60th tick, about every two seconds.
constexpr int displayIntervalMs = 33;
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
        : engine (engineToSetUp), selector (engine.createDeviceSelector())
    {
        for (auto* line : { &status, &midiStatus })
        {
            line->setFont (boldFont (statusFontHeight));
            line->setJustificationType (juce::Justification::centredLeft);
            line->setMinimumHorizontalScale (statusSqueeze);
            addAndMakeVisible (*line);
        }

        addAndMakeVisible (*selector);
        engine.addDeviceListener (this);
        updateStatus();
        setSize (width, height);
    }

    ~AudioSetupPanel() override { engine.removeDeviceListener (this); }

    void resized() override
    {
        auto area = getLocalBounds();
        status.setBounds (area.removeFromTop (statusHeight).reduced (statusInset, 0));
        midiStatus.setBounds (area.removeFromTop (midiStatusHeight).reduced (statusInset, 0));
        selector->setBounds (area);
    }

private:
    static constexpr int statusHeight = 36;
    static constexpr int midiStatusHeight = 22;
    static constexpr int statusInset = 12;
    static constexpr float statusFontHeight = 12.0f;
    static constexpr float statusSqueeze = 0.7f;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateStatus(); }

    void updateStatus()
    {
        updateMidiStatus();
        const auto device = engine.getRunningDevice();

        if (! device.has_value())
        {
            status.setText ("NO DEVICE IS OPEN. PICK A TYPE AND A DEVICE BELOW (JACK IS LISTED WHILE ITS SERVER RUNS).", juce::dontSendNotification);
            status.setColour (juce::Label::textColourId, EditorPalette::amber);
            return;
        }

        status.setText ("PLAYING ON \"" + device->name + "\" (" + device->typeName + "), "
                            + juce::String (juce::roundToInt (device->sampleRate)) + " Hz, "
                            + juce::String (device->blockSize) + " SAMPLES: DEVICE LATENCY "
                            + juce::String (engine.getDeviceLatencyMs(), 1) + " ms",
                        juce::dontSendNotification);
        status.setColour (juce::Label::textColourId, EditorPalette::captionText);
    }

    // The list below says the MIDI inputs there are; this line says which are on, and when none
    // is, that no footswitch can be heard.
    void updateMidiStatus()
    {
        const auto enabled = engine.getEnabledMidiInputs();
        const auto available = juce::MidiInput::getAvailableDevices();
        juce::StringArray names;

        for (const auto& input : available)
            if (enabled.contains (input.identifier))
                names.add (input.name);

        if (available.isEmpty())
            midiStatus.setText ("NO MIDI INPUT IS CONNECTED: A PEDAL BOARD PLUGGED IN IS LISTED BELOW", juce::dontSendNotification);
        else if (names.isEmpty())
            midiStatus.setText ("NO MIDI INPUT IS ON: TICK YOURS UNDER \"Active MIDI inputs\" BELOW", juce::dontSendNotification);
        else
            midiStatus.setText ("MIDI FROM " + names.joinIntoString (", ").toUpperCase(), juce::dontSendNotification);

        midiStatus.setColour (juce::Label::textColourId, names.isEmpty() ? EditorPalette::amber : EditorPalette::captionText);
    }

    StandaloneAudioEngine& engine;
    juce::Label status;
    juce::Label midiStatus;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> selector;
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
// The outline around MUTE or the preset box while it learns a MIDI controller, as the editor
// outlines its own controls: a component of its own over the top bar, as the bar's controls are
// children of a plain component.
class StandaloneMainComponent::LearningOutline final : public juce::Component
{
public:
    LearningOutline()
    {
        setInterceptsMouseClicks (false, false);
        setVisible (false);
    }

    // Around the control, or nowhere (null).
    void showAround (const juce::Component* control)
    {
        around = control;
        setVisible (control != nullptr);

        if (control != nullptr)
            setBounds (control->getBounds().expanded (gap));
    }

    const juce::Component* getControl() const noexcept { return around; }

    void paint (juce::Graphics& g) override
    {
        MidiLearnMenu::drawLearningOutline (g, getLocalBounds().reduced (gap));
    }

private:
    // Room for the outline's gap and its line.
    static constexpr int gap = 2 * MidiLearnMenu::learningOutlineGap;
    const juce::Component* around = nullptr;
};

//==============================================================================
// An option in a caption row: a small square, filled in the accent while on, and its caption. The
// stock tick box has no room for its tick at a caption's height.
class StandaloneMainComponent::OptionToggle final : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        const auto box = juce::Rectangle<float> (0.0f, 0.0f, boxSize, boxSize).withCentre ({ boxSize / 2.0f + 1.0f, (float) getHeight() / 2.0f });
        g.setColour (getToggleState() ? EditorPalette::amber : EditorPalette::panelFillOn);
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (highlighted ? EditorPalette::brightText : EditorPalette::captionText);
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
        g.setFont (boldFont (captionFontHeight));
        g.drawText (getButtonText(), getLocalBounds().toFloat().withTrimmedLeft (box.getRight() + boxGap), juce::Justification::centredLeft);
    }

private:
    static constexpr float boxSize = 9.0f;
    static constexpr float boxGap = 5.0f;
};

//==============================================================================
StandaloneMainComponent::StandaloneMainComponent (StandaloneAudioEngine::DeviceTypes deviceTypes)
    : engine (persistence.getDeviceSetup(), std::move (deviceTypes))
    , devices (engine, persistence)
{
    // The window's keys come here when no control holds the focus (see keyPressed).
    setWantsKeyboardFocus (true);
    auto& processor = engine.getProcessor();
    persistence.loadProcessorState (processor);
    processor.midiControl().restoreBindings (persistence.getMidiBindings());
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

    presetBox = std::make_unique<PresetBox> (processor.parameters, AppFolders::presets());
    presetBox->onRefusal = [this] (const juce::String& reason)
    { showNotices ({ reason }); };
    scaledContent.addAndMakeVisible (*presetBox);
    // A program change from a MIDI pedal board loads the n-th preset in the box's list.
    processor.onProgramChange = [this] (int index)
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
    muteButton.setTooltip ("MUTE (M): silences the outputs, for tuning in silence; the tuner keeps listening. Every start plays. "
                           "Right-click: a MIDI footswitch for it.");
    scaledContent.addAndMakeVisible (muteButton);

    for (auto* control : std::initializer_list<juce::Component*> { &bassInputBox, &audioSetupButton, &muteButton })
        control->setHasFocusOutline (true);

    muteWhileTuningButton = std::make_unique<OptionToggle> ("MUTE WHILE TUNING");
    muteWhileTuningButton->setTooltip ("MUTE WHILE TUNING: the outputs fall silent whenever the tuner is on, as with a foot tuner. Remembered.");
    muteWhileTuningButton->setToggleState (persistence.getMuteWhileTuning(), juce::dontSendNotification);
    engine.setMutedWhileTuning (persistence.getMuteWhileTuning());
    scaledContent.addAndMakeVisible (*muteWhileTuningButton);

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

    devices.adoptOpenedDevice();
    showInputs();

    // Installed last, so that listing the inputs above neither saves nor re-routes them.
    bassInputBox.onChange = [this]
    {
        devices.chooseInput (bassInputBox.getSelectedId() - 1);
        showNotices (persistence.takeNotices());
    };
    audioSetupButton.onClick = [this]
    { showAudioSettings(); };
    muteButton.onClick = [this]
    { engine.setMuted (muteButton.getToggleState()); };
    muteButton.onContextMenu = [this]
    { MidiLearnMenu::show (muteMidiMenu(), muteButton); };
    presetBox->onContextMenu = [this]
    { MidiLearnMenu::show (presetMidiMenu(), presetBox->getBox()); };
    muteWhileTuningButton->onClick = [this]
    {
        const auto on = muteWhileTuningButton->getToggleState();
        engine.setMutedWhileTuning (on);
        persistence.setMuteWhileTuning (on);
        persistence.saveSettings();
        showNotices (persistence.takeNotices());
    };

    editor = std::make_unique<OrvaneDeepcutAudioProcessorEditor> (processor);
    editor->setTunerReference (persistence.getTunerReference().value_or (TunerReference::defaultHz));
    editor->whyNoControllerArrives = [this]
    { return whyNoControllerArrives(); };
    editor->onTunerReferenceChange = [this] (float a4Hz)
    {
        persistence.setTunerReference (a4Hz);
        persistence.saveSettings();
        showNotices (persistence.takeNotices());
    };
    scaledContent.addAndMakeVisible (*editor);
    editor->setBounds (0, topBarHeight, WindowScale::designWidth, WindowScale::designHeight - topBarHeight);

    learningOutline = std::make_unique<LearningOutline>();
    scaledContent.addChildComponent (*learningOutline);

    noticeLine = std::make_unique<NoticeLine>();
    scaledContent.addChildComponent (*noticeLine);
    noticeLine->setBounds (noticeArea);

    updateDeviceState();

    if (devices.isStandingIn())
        showNotices ({ standInNotice() });

    sayWhenTheSavedInputIsMissing();
    showNotices (persistence.takeNotices());

    engine.addDeviceListener (this);
    startTimer (displayIntervalMs);

    setSize (WindowScale::designWidth, WindowScale::designHeight);
}

StandaloneMainComponent::~StandaloneMainComponent()
{
    stopTimer();
    engine.removeDeviceListener (this);
    engine.getProcessor().onProgramChange = nullptr;

    persistence.saveProcessorState (engine.getProcessor(), true);
    devices.rememberPlayingInput();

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

bool StandaloneMainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto plain = ! modifiers.isCommandDown() && ! modifiers.isCtrlDown() && ! modifiers.isAltDown();

    if (plain && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == 'm' && muteButton.isVisible())
    {
        // As a click does, so the button and the engine agree.
        muteButton.setToggleState (! muteButton.getToggleState(), juce::sendNotificationSync);
        return true;
    }

    // The editor's own keys (T, undo and redo) when no control inside it holds the focus.
    return editor != nullptr && editor->keyPressed (key);
}

void StandaloneMainComponent::layoutTopBar()
{
    auto x = sideMargin;

    auto place = [&x] (juce::Component& control, int width)
    {
        control.setBounds (x, controlTop, width, controlHeight);
        x += width + slotGap;
    };

    auto caption = [] (juce::Label& label, const juce::Component& control)
    { label.setBounds (control.getX(), captionTop, control.getWidth(), captionHeight); };

    if (isShowingNoDevice())
    {
        // Presets need no device: a player can pick the sound while the interface is found. The
        // line says what is missing; the way to fix it is the button beside it.
        place (*presetBox, presetBoxWidth);
        caption (presetLabel, *presetBox);
        const auto buttonX = WindowScale::designWidth - sideMargin - noDeviceButtonWidth;
        audioSetupButton.setBounds (buttonX, noDeviceTop, noDeviceButtonWidth, noDeviceHeight);
        noDeviceLine.setBounds (x, noDeviceTop, buttonX - noDeviceGap - x, noDeviceHeight);
        return;
    }

    place (bassInputBox, inputBoxWidth);
    caption (bassInputLabel, bassInputBox);
    place (*presetBox, presetBoxWidth);
    caption (presetLabel, *presetBox);
    place (audioSetupButton, audioSetupWidth);
    place (muteButton, muteWidth);
    outputMeter.setBounds (x, controlTop, WindowScale::designWidth - sideMargin - x, controlHeight);
    // In the caption row, over MUTE and the meter: an option of the mute, as a caption is of its
    // control.
    muteWhileTuningButton->setBounds (muteButton.getX(), captionTop, outputMeter.getRight() - muteButton.getX(), captionHeight);
}

//==============================================================================
void StandaloneMainComponent::timerCallback()
{
    engine.watchForStoppedBlocks();
    outputMeter.pushPeak (engine.takeOutputPeak());
    outputMeter.setClipped (engine.hasClipped());
    presetBox->checkForChanges();
    actOnFootswitches();

    if (++ticksSinceDeviceCheck >= ticksPerDeviceCheck)
    {
        ticksSinceDeviceCheck = 0;
        checkAudioDevice();
    }
}

void StandaloneMainComponent::actOnFootswitches()
{
    auto& midi = engine.getProcessor().midiControl();

    // An even number of presses between two ticks leaves MUTE as it was.
    if (midi.takePresses (MidiActions::mute) % 2 != 0)
        setMuted (! muteButton.getToggleState());

    presetBox->stepPreset (midi.takePresses (MidiActions::nextPreset) - midi.takePresses (MidiActions::previousPreset));

    // Learning just started: said at once when nothing can arrive to learn from.
    if (const auto learning = midi.learningTarget(); learning != lastLearningTarget)
    {
        lastLearningTarget = learning;
        const auto learnsStep = learning == MidiActions::nextPreset || learning == MidiActions::previousPreset;
        learningOutline->showAround (learning == MidiActions::mute ? &muteButton : learnsStep ? static_cast<juce::Component*> (presetBox.get())
                                                                                              : nullptr);

        if (learning.isNotEmpty())
            showNotices ({ whyNoControllerArrives() });
    }
}

void StandaloneMainComponent::setMuted (bool shouldBeMuted)
{
    muteButton.setToggleState (shouldBeMuted, juce::dontSendNotification);
    engine.setMuted (shouldBeMuted);
}

juce::String StandaloneMainComponent::whyNoControllerArrives() const
{
    if (! engine.getEnabledMidiInputs().isEmpty())
        return {};

    if (juce::MidiInput::getAvailableDevices().isEmpty())
        return "NO MIDI INPUT IS CONNECTED: PLUG ONE IN, THEN SWITCH IT ON IN AUDIO SETUP";

    return "NO MIDI INPUT IS ON: SWITCH YOURS ON IN AUDIO SETUP (\"Active MIDI inputs\")";
}

MidiLearnMenu StandaloneMainComponent::muteMidiMenu()
{
    MidiLearnMenu menu (engine.getProcessor().midiControl());
    menu.add (MidiActions::mute, "MUTE");
    menu.sayWhyNothingArrives (whyNoControllerArrives());
    return menu;
}

MidiLearnMenu StandaloneMainComponent::presetMidiMenu()
{
    MidiLearnMenu menu (engine.getProcessor().midiControl());
    menu.add (MidiActions::nextPreset, "NEXT PRESET");
    menu.add (MidiActions::previousPreset, "PREVIOUS PRESET");
    menu.sayWhyNothingArrives (whyNoControllerArrives());
    return menu;
}

void StandaloneMainComponent::checkAudioDevice()
{
    const auto wasStandingIn = devices.isStandingIn();

    if (devices.checkDevice())
    {
        showInputs();
        updateDeviceState();

        if (devices.isStandingIn() && ! wasStandingIn)
            showNotices ({ standInNotice() });
    }

    auto& processor = engine.getProcessor();
    persistence.saveProcessorState (processor, false);

    // A controller learnt or a preset chosen since is saved with the settings.
    if (processor.midiControl().saveBindings() != persistence.getMidiBindings() || presetBox->getCurrentPreset() != persistence.getPresetName())
    {
        rememberPlayerChoices();
        persistence.saveSettings();
    }

    showNotices (persistence.takeNotices());
}

void StandaloneMainComponent::rememberPlayerChoices()
{
    persistence.setPresetName (presetBox->getCurrentPreset());
    persistence.setMidiBindings (engine.getProcessor().midiControl().saveBindings());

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

void StandaloneMainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The device changed under the list (the dialog, a JACK port change): the input follows by
    // name, as it would after the dialog closes.
    if (engine.getInputNames() != listedInputNames)
    {
        devices.followInputs();
        showInputs();
    }

    updateDeviceState();
}

void StandaloneMainComponent::updateDeviceState()
{
    const auto hasDevice = engine.hasRunningDevice();

    noDeviceLine.setText (hasDevice ? juce::String() : noDeviceText (engine.getNoDeviceCause(), persistence.getDeviceSetup()), juce::dontSendNotification);
    noDeviceLine.setVisible (! hasDevice);
    bassInputLabel.setVisible (hasDevice);
    bassInputBox.setVisible (hasDevice);
    muteButton.setVisible (hasDevice);
    muteWhileTuningButton->setVisible (hasDevice);
    outputMeter.setVisible (hasDevice);
    layoutTopBar();

    engine.updateDeviceLatency();
}

juce::String StandaloneMainComponent::noDeviceText (const StandaloneAudioEngine::NoDeviceCause& cause, const juce::XmlElement* savedSetup)
{
    const auto shown = cause.typeName.toUpperCase();

    // The way out is a JACK server that answers while the type chosen has nothing to open.
    if (cause.jackServerAnswers && cause.typeName != "JACK" && cause.devicesListed.isEmpty())
        return "NO AUDIO DEVICE: " + shown + " LISTS NO DEVICE. JACK IS RUNNING: CHOOSE IT IN AUDIO SETUP.";

    const auto savedType = savedSetup != nullptr ? savedSetup->getStringAttribute (DeviceSetupXml::type) : juce::String();

    if (! cause.jackServerAnswers && (cause.typeName == "JACK" || (savedType == "JACK" && cause.typeName != savedType)))
        return "NO AUDIO DEVICE: THE JACK SERVER IS NOT RUNNING. START IT, OR CHOOSE ANOTHER DEVICE IN AUDIO SETUP.";

    const auto savedName = savedSetup != nullptr ? deviceNameIn (*savedSetup) : juce::String();
    const auto savedIsListed = savedType == cause.typeName && cause.devicesListed.contains (savedName);

    if (savedName.isNotEmpty() && ! savedIsListed)
        return "NO AUDIO DEVICE: \"" + savedName + "\" IS NOT CONNECTED. PLUG IT IN, OR CHOOSE ANOTHER IN AUDIO SETUP.";

    // Listed, so connected, yet closed: another program holds it, or it refused the settings.
    if (! cause.devicesListed.isEmpty())
        return "NO AUDIO DEVICE: THE " + shown + " DEVICE DID NOT OPEN (ANOTHER PROGRAM MAY HOLD IT). CHOOSE ONE IN AUDIO SETUP.";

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
    devices.audioSetupOpened();
}

void StandaloneMainComponent::audioSetupClosed()
{
    devices.audioSetupClosed();
    showInputs();
    updateDeviceState();

    // The MIDI inputs chosen in the dialog.
    rememberPlayerChoices();
    persistence.saveSettings();
    showNotices (persistence.takeNotices());
}

void StandaloneMainComponent::showInputs()
{
    const auto names = engine.getInputNames();
    listedInputNames = names;

    bassInputBox.clear (juce::dontSendNotification);

    for (int channel = 0; channel < names.size(); ++channel)
        bassInputBox.addItem (inputName (names, channel), channel + 1);

    if (bassInputBox.getNumItems() > 0)
        bassInputBox.setSelectedId (juce::jmin (engine.getSelectedInput() + 1, bassInputBox.getNumItems()), juce::dontSendNotification);

    // Said once each time the saved input goes missing, rather than playing another in silence.
    // (At the start the notice line comes later, and says it then.)
    if (noticeLine != nullptr)
        sayWhenTheSavedInputIsMissing();
}

void StandaloneMainComponent::sayWhenTheSavedInputIsMissing()
{
    const auto missing = devices.missingSavedInput();

    if (missing.isNotEmpty() && missing != saidMissingInput)
        showNotices ({ missing + " is missing: playing " + inputName (engine.getInputNames(), engine.getSelectedInput()) });

    saidMissingInput = missing;
}

juce::String StandaloneMainComponent::standInNotice()
{
    const auto* saved = persistence.getDeviceSetup();
    const auto playing = engine.getRunningDevice();

    // Only said while a device stands in, so both are there.
    if (saved == nullptr || ! playing.has_value())
        return {};

    return "\"" + deviceNameIn (*saved) + "\" (" + saved->getStringAttribute (DeviceSetupXml::type) + ") IS NOT THERE: PLAYING ON \""
           + playing->inputDeviceName + "\" UNTIL IT IS BACK. YOUR SAVED SETUP IS KEPT FOR IT.";
}

//==============================================================================
const juce::Component* StandaloneMainComponent::getOutlinedAsLearning() const noexcept
{
    return learningOutline != nullptr ? learningOutline->getControl() : nullptr;
}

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
