#pragma once

#include "standalone/StandaloneAudioEngine.h"
#include "standalone/StandalonePersistence.h"

// Keeps the player's device and bass input playing on the engine, as the settings file
// (StandalonePersistence) remembers them. A device that opened in place of a missing saved one
// "stands in": it plays, but nothing about it is saved over the saved one, which is opened again
// as soon as it is listed. The input fed to the processor is the saved one on a device just
// opened (by its channel name, else its position), follows the device when its inputs change,
// and is what the player chose after that.
//
// The window presents what the keeper decides: it lists the engine's inputs with the selected
// one, and says when a device stands in. Message thread only.
class DeviceKeeper final
{
public:
    DeviceKeeper (StandaloneAudioEngine& engineToKeep, StandalonePersistence& persistenceToUse);

    // Takes over the device the engine opened at its construction: selects the saved input on it,
    // and notes whether it stands in for the saved device. Called once, after the processor's
    // state is restored, so that a device started again to switch the input on is prepared with
    // that state.
    void adoptOpenedDevice();

    // Whether a device plays in place of the saved one, which is then kept for its return.
    bool isStandingIn() const noexcept { return standingIn; }

    // The periodic check: opens a device when none plays, or the saved one when it is there again
    // in place of one standing in; otherwise brings the device latency the processor shows up to
    // date. Nothing while the Audio Setup dialog is open. Returns whether a device was opened (the
    // saved input is then selected on it).
    bool checkDevice();

    // The device's inputs changed under the selection (the dialog, a JACK port change): the
    // selected input stays by its name where the new list has it, else by its position, clamped
    // to the list.
    void followInputs();

    // The player chose this input (counted among all the device's inputs): feeds it to the
    // processor and saves it with the device setup it belongs to, see keepChoice.
    void chooseInput (int physicalChannel);

    // Saves what plays as the player's choice, at once: the selected input (by name and position)
    // and the device setup. From then on nothing stands in. Nothing is saved without a device
    // playing, or on a device without inputs.
    void keepChoice();

    // The Audio Setup dialog's two ends. While it is open the periodic check leaves the device
    // alone: the player changes it there. When it closes the input follows the device chosen, and
    // a setup the player changed is kept; closing it over a device that stands in for the saved
    // one keeps the saved one.
    void audioSetupOpened();
    void audioSetupClosed();

    // The saved bass input's channel name when the device that plays is the saved one but does not
    // list it (a JACK port gone, an interface in another mode): another input plays in its place,
    // and the saved one is kept for its return. Empty otherwise.
    juce::String missingSavedInput() const;

    // On the way out: the input that plays is remembered, unless it plays on a device that stands
    // in, whose input must not take the saved device's place, or in place of a saved input that
    // is missing. The device setup is saved only when
    // chosen (keepChoice): a default device is looked for again at the next start.
    void rememberPlayingInput();

    //==============================================================================
    // The input (counted from 0) to select for a saved "bassInput" text among numInputs inputs:
    // text that is not a number counts as 0, a negative index selects the first input and an
    // index past the end the last. Parsed here, as a hand-edited file may hold anything: JUCE's
    // getIntValue would wrap a huge number to an arbitrary one.
    static int savedInputIndex (const juce::String& savedText, int numInputs);

    // The input for a saved input among the inputs listed: the input of that channel name if the
    // list has it, else the saved position as above.
    static int savedInputIndex (const juce::String& savedName, const juce::String& savedText, const juce::StringArray& inputNames);

private:
    void reopenDevice();
    void selectSavedInput();
    // Feeds this input to the processor and notes its name, which the selection then follows.
    void select (int physicalChannel);
    juce::String selectedInputName() const;

    StandaloneAudioEngine& engine;
    StandalonePersistence& persistence;
    bool standingIn = false;
    // The name of the input selected last, as the device listed it then: after the device's
    // inputs change, the same position may hold another input.
    juce::String selectedName;
    bool audioSetupOpen = false;
    // The setup the dialog opened on, as text ("" without a device), to tell whether it changed.
    juce::String setupBeforeDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceKeeper)
};
