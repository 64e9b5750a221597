#pragma once

#include "editor/MidiLearnMenu.h"
#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "editor/WithContextMenu.h"
#include "standalone/DeviceKeeper.h"
#include "standalone/OutputMeter.h"
#include "standalone/PresetBox.h"
#include "standalone/StandaloneAudioEngine.h"
#include "standalone/StandalonePersistence.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The main window's content: the audio engine, a top bar (the bass-input chooser, the preset box,
// "AUDIO SETUP", MUTE with the "MUTE WHILE TUNING" option above it and the output meter, or, without a device, a line saying what is missing
// beside "AUDIO SETUP"), the processor's editor below it, and a notice line for what the player should
// know about their files. Everything is laid out once at the design size and scaled as a whole
// to the component's size, keeping its proportions.
//
// The saved state (StandalonePersistence) is restored during construction, and the saved device
// and input through the DeviceKeeper, which decides what plays; the component shows it, and says
// when a device stands in for the saved one. About every two seconds the component has the keeper
// check the device and saves the processor's state when it changed.
//
// Message thread only.
class StandaloneMainComponent final : public juce::Component
    , private juce::Timer
    , private juce::ChangeListener
{
public:
    // `deviceTypes`: offered instead of the platform's when any are given (tests).
    explicit StandaloneMainComponent (StandaloneAudioEngine::DeviceTypes deviceTypes = {});
    ~StandaloneMainComponent() override;

    // Opens the Audio Setup dialog; when it closes, the input list follows the device chosen,
    // and a changed setup is saved.
    void showAudioSettings();

    // The dialog's two ends, public so tests can drive JUCE's device selector without a window:
    // the first tells the keeper the dialog starts (see DeviceKeeper::audioSetupOpened); the
    // second lists the inputs of the device chosen and saves what the player changed.
    void audioSetupOpened();
    void audioSetupClosed();

    // The two-second check: the keeper's (DeviceKeeper::checkDevice), with the top bar following
    // a device opened, then the processor's state saved if it changed. Public so tests can run it
    // without a message loop.
    void checkAudioDevice();

    // The 30 Hz display tick (meter, clip lamp; every 60th tick the check above).
    void timerCallback() override;

    // The line shown when no device plays: why, as the engine tells it, and what was saved (null:
    // nothing was).
    static juce::String noDeviceText (const StandaloneAudioEngine::NoDeviceCause& cause, const juce::XmlElement* savedSetup);

    bool isShowingNoDevice() const noexcept { return noDeviceLine.isVisible(); }
    // The top-bar control outlined as learning a MIDI controller, or null.
    const juce::Component* getOutlinedAsLearning() const noexcept;
    // Whether a device plays in place of the saved one, which is then kept for its return.
    bool isStandingIn() const noexcept { return devices.isStandingIn(); }

    // The scale the design is shown at: 1 at 760 by 790.
    double getScale() const noexcept;
    std::optional<double> getSavedScale() const noexcept { return persistence.getWindowScale(); }

    // The MIDI menus of MUTE and of the preset box (the next and the previous preset), as a
    // right-click on them shows them. Public, to be driven by tests.
    MidiLearnMenu muteMidiMenu();
    MidiLearnMenu presetMidiMenu();
    // Why no MIDI controller can arrive now, pointing to AUDIO SETUP; empty when an input is on.
    juce::String whyNoControllerArrives() const;
    // What the footswitches pressed since the last look ask for: MUTE switched, presets
    // stepped. Part of the display tick; public so tests can run it without a message loop.
    void actOnFootswitches();

    StandaloneAudioEngine& getEngine() noexcept { return engine; }
    juce::ComboBox& getBassInputBox() noexcept { return bassInputBox; }
    PresetBox& getPresetBox() noexcept { return *presetBox; }
    juce::TextButton& getAudioSetupButton() noexcept { return audioSetupButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::ToggleButton& getMuteWhileTuningButton() noexcept { return *muteWhileTuningButton; }
    OutputMeter& getOutputMeter() noexcept { return outputMeter; }
    juce::Label& getNoDeviceLine() noexcept { return noDeviceLine; }
    OrvaneDeepcutAudioProcessorEditor* getEditor() noexcept { return editor.get(); }
    // Everything shown, at the design size, under the scaling transform.
    juce::Component& getScaledContent() noexcept { return scaledContent; }
    // The notice shown now (empty when none); a click on it shows the next one.
    juce::String getNoticeText() const;
    void dismissNotice();

    //==============================================================================
    // M mutes and unmutes (with a device); the editor's keys (T, undo, redo) act as in the
    // editor. Keys the focused control does not use reach here, so typing a name or a value is
    // never taken.
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class NoticeLine;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Lists the current device's inputs (all of them, active or not) with the one the engine
    // plays selected.
    void showInputs();
    void sayWhenTheSavedInputIsMissing();
    // Brings the top bar and the latency figure in line with the device now.
    void updateDeviceState();
    void layoutTopBar();
    void setMuted (bool shouldBeMuted);
    void showNotices (const juce::StringArray& newNotices);
    // Hands the preset loaded, the MIDI bindings and the MIDI inputs chosen to the persistence,
    // for the next save.
    void rememberPlayerChoices();
    // Names the saved device and the one standing in for it.
    juce::String standInNotice();

    // Declared first: it outlives the engine, whose processor's state it writes at the end.
    StandalonePersistence persistence;
    StandaloneAudioEngine engine;
    DeviceKeeper devices;
    int ticksSinceDeviceCheck = 0;
    // The device's inputs as the box lists them, by their raw names.
    juce::StringArray listedInputNames;
    // The saved input last said to be missing, so that it is said once.
    juce::String saidMissingInput;
    // The MIDI target learning at the last tick, so that a missing MIDI input is said once each
    // time learning starts.
    juce::String lastLearningTarget;

    juce::Component scaledContent;
    std::unique_ptr<OrvaneDeepcutAudioProcessorEditor> editor;
    juce::Label bassInputLabel;
    juce::ComboBox bassInputBox;
    juce::Label presetLabel;
    std::unique_ptr<PresetBox> presetBox;
    juce::TextButton audioSetupButton { "AUDIO SETUP" };
    WithContextMenu<juce::TextButton> muteButton { "MUTE" };
    // A utility of the app, as MUTE is, kept with the settings rather than in a preset.
    class OptionToggle;
    std::unique_ptr<juce::ToggleButton> muteWhileTuningButton;
    OutputMeter outputMeter;
    juce::Label noDeviceLine;
    class LearningOutline;
    std::unique_ptr<LearningOutline> learningOutline;
    std::unique_ptr<NoticeLine> noticeLine;
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneMainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMainComponent)
};
