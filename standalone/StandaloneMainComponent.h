#pragma once

#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "standalone/OutputMeter.h"
#include "standalone/PresetBox.h"
#include "standalone/StandaloneAudioEngine.h"
#include "standalone/StandalonePersistence.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The main window's content: the audio engine, a top bar (the bass-input chooser, the preset box,
// "AUDIO SETUP", MUTE and the output meter, or, without a device, a line saying what is missing
// beside "AUDIO SETUP"), the processor's editor below it, and a notice line for what the player should
// know about their files. Everything is laid out once at the design size and scaled as a whole
// to the component's size, keeping its proportions.
//
// The saved device setup, input and state (StandalonePersistence) are restored during
// construction. A device chosen in the Audio Setup dialog or an input chosen in the box is saved
// at once; a device that opened in place of a missing saved one is never saved over it, and the
// saved one is opened again as soon as it is back. About every two seconds the component looks
// for a device when none plays and saves the processor's state when it changed.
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
    // the first remembers the setup the dialog starts from (and holds off the device check); the
    // second refreshes the input list and saves the setup if the player changed it.
    void audioSetupOpened();
    void audioSetupClosed();

    // Rebuilds the input list from the current device (all of its inputs, active or not),
    // keeps the selected input by name where the new list has it, else its position within the
    // list, and routes it to the processor.
    void refreshInputList();

    // The player chose: stores the selected input (by name and position) and the device setup
    // it belongs to, and writes the settings file at once.
    void saveInputChoice();

    // The item ID to select for a saved "bassInput" text in a list of numItems inputs: text that
    // is not a number counts as 0, a negative index selects the first item and an index past the
    // end the last. Parsed here, as a hand-edited file may hold anything: JUCE's getIntValue would
    // wrap a huge number to an arbitrary one.
    static int itemIdForSavedInput (const juce::String& savedText, int numItems);

    // The item ID for a saved input among the inputs listed: the input of that channel name if
    // the list has it, else the saved position as above.
    static int itemIdForSavedInput (const juce::String& savedName, const juce::String& savedText, const juce::StringArray& inputNames);

    // The two-second check: opens a device when none plays, goes back to the saved device when
    // it is there again, updates the latency figure, and saves the processor's state if it
    // changed. Public so tests can run it without a message loop.
    void checkAudioDevice();

    // The 30 Hz display tick (meter, clip lamp; every 60th tick the check above).
    void timerCallback() override;

    // The line shown when no device plays, for what was saved (null: nothing was).
    static juce::String noDeviceText (const juce::XmlElement* savedSetup);

    bool isShowingNoDevice() const noexcept { return noDeviceLine.isVisible(); }
    // Whether a device plays in place of the saved one, which is then kept for its return.
    bool isStandingIn() const noexcept { return standingIn; }

    // The scale the design is shown at: 1 at 760 by 790.
    double getScale() const noexcept;
    std::optional<double> getSavedScale() const noexcept { return persistence.getWindowScale(); }

    StandaloneAudioEngine& getEngine() noexcept { return engine; }
    juce::ComboBox& getBassInputBox() noexcept { return bassInputBox; }
    PresetBox& getPresetBox() noexcept { return *presetBox; }
    juce::TextButton& getAudioSetupButton() noexcept { return audioSetupButton; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    OutputMeter& getOutputMeter() noexcept { return outputMeter; }
    juce::Label& getNoDeviceLine() noexcept { return noDeviceLine; }
    OrvaneDeepcutAudioProcessorEditor* getEditor() noexcept { return editor.get(); }
    // Everything shown, at the design size, under the scaling transform.
    juce::Component& getScaledContent() noexcept { return scaledContent; }
    // The notice shown now (empty when none); a click on it shows the next one.
    juce::String getNoticeText() const;
    void dismissNotice();

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class NoticeLine;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Feeds the selected input to the processor.
    void routeSelectedInput();
    // Selects the saved input in the list (by name, else position) and routes it.
    void selectSavedInput();
    juce::String selectedChannelName() const;
    void reopenDevice();
    // Brings the top bar, the latency figure and standing-in in line with the device now.
    void updateDeviceState();
    void layoutTopBar();
    void showNotices (const juce::StringArray& newNotices);
    // Hands the preset loaded, the MIDI bindings and the MIDI inputs chosen to the persistence,
    // for the next save.
    void rememberPlayerChoices();
    juce::String standInNotice (const juce::XmlElement& savedSetup) const;

    // Declared first: it outlives the engine, whose processor's state it writes at the end.
    StandalonePersistence persistence;
    StandaloneAudioEngine engine;
    bool standingIn = false;
    bool audioSetupOpen = false;
    juce::String setupBeforeDialog;
    int ticksSinceDeviceCheck = 0;
    // The device's inputs as the box lists them, by their raw names.
    juce::StringArray listedInputNames;

    juce::Component scaledContent;
    std::unique_ptr<OrvaneDeepcutAudioProcessorEditor> editor;
    juce::Label bassInputLabel;
    juce::ComboBox bassInputBox;
    juce::Label presetLabel;
    std::unique_ptr<PresetBox> presetBox;
    juce::TextButton audioSetupButton { "AUDIO SETUP" };
    juce::TextButton muteButton { "MUTE" };
    OutputMeter outputMeter;
    juce::Label noDeviceLine;
    std::unique_ptr<NoticeLine> noticeLine;
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneMainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMainComponent)
};
