/*
 * Decides which input the engine feeds and whether the device that plays stands in for the saved
 * one. standingIn is worked out again each time a device opens (adoptOpenedDevice, reopenDevice)
 * and is cleared by keepChoice. checkDevice tests it to bring the saved device back. selectedName
 * lets the selection follow an input by name across changes to the input list, and savedInputIndex
 * turns the saved name or text into a clamped index. Settings are written only through keepChoice
 * and rememberPlayingInput.
 */
#include "standalone/DeviceKeeper.h"

#include <cmath>
#include <cstdlib>

DeviceKeeper::DeviceKeeper (StandaloneAudioEngine& engineToKeep, StandalonePersistence& persistenceToUse)
    : engine (engineToKeep)
    , persistence (persistenceToUse)
{
}

void DeviceKeeper::adoptOpenedDevice()
{
    // followInputs also covers a device without inputs by selecting 0, a case selectSavedInput
    // leaves alone.
    followInputs();
    selectSavedInput();

    const auto* saved = persistence.getDeviceSetup();
    // With no saved setup, no device can stand in: whatever opened counts as the player's.
    standingIn = saved != nullptr && engine.hasRunningDevice() && ! engine.isRunning (*saved);
}

bool DeviceKeeper::checkDevice()
{
    // The dialog changes the device itself; opening another under it would fight the player.
    if (audioSetupOpen)
        return false;

    const auto* saved = persistence.getDeviceSetup();

    if (engine.hasRunningDevice() && ! (standingIn && saved != nullptr && engine.isAvailable (*saved)))
    {
        engine.updateDeviceLatency();
        return false;
    }

    reopenDevice();
    return true;
}

void DeviceKeeper::reopenDevice()
{
    const auto* saved = persistence.getDeviceSetup();
    const auto restored = engine.openDevice (saved);

    // A restore that failed but left some device running means that device stands in.
    standingIn = saved != nullptr && ! restored && engine.hasRunningDevice();

    followInputs();
    selectSavedInput();
}

void DeviceKeeper::followInputs()
{
    const auto names = engine.getInputNames();

    if (names.isEmpty())
    {
        // selectedName is left as it was, so the input is found again by name when the list comes
        // back.
        engine.selectInput (0);
        return;
    }

    const auto byName = selectedName.isNotEmpty() ? names.indexOf (selectedName) : -1;
    // Example: the selected "In 3" at position 2 is gone from a list of two, so byName is -1 and
    // jmin (2, 1) selects position 1.
    select (byName >= 0 ? byName : juce::jmin (engine.getSelectedInput(), names.size() - 1));
}

void DeviceKeeper::select (int physicalChannel)
{
    engine.selectInput (physicalChannel);
    // Read back from the engine after selecting, so the name matches the channel the engine
    // actually selected.
    selectedName = selectedInputName();
}

void DeviceKeeper::selectSavedInput()
{
    const auto names = engine.getInputNames();

    if (! names.isEmpty())
        select (savedInputIndex (persistence.getSavedInputName(), persistence.getSavedInput(), names));
}

juce::String DeviceKeeper::selectedInputName() const
{
    return engine.getInputNames()[engine.getSelectedInput()];
}

void DeviceKeeper::chooseInput (int physicalChannel)
{
    select (juce::jmax (0, physicalChannel));
    keepChoice();
}

void DeviceKeeper::keepChoice()
{
    // No device, or none with inputs: nothing is saved, and standingIn stays as it was.
    if (! engine.hasRunningDevice() || engine.getInputNames().isEmpty())
        return;

    persistence.setInput (engine.getSelectedInput(), selectedInputName());
    persistence.setDeviceSetup (engine.createSetupXml());
    standingIn = false;

    persistence.saveSettings();
}

void DeviceKeeper::audioSetupOpened()
{
    const auto setup = engine.createSetupXml();
    setupBeforeDialog = setup != nullptr ? setup->toString() : juce::String();
    audioSetupOpen = true;
}

void DeviceKeeper::audioSetupClosed()
{
    audioSetupOpen = false;
    followInputs();

    // Only a setup the player changed is kept: closing the dialog over a device that stands in
    // for the saved one keeps the saved one.
    const auto setup = engine.createSetupXml();

    if (setup != nullptr && setup->toString() != setupBeforeDialog)
        keepChoice();
}

juce::String DeviceKeeper::missingSavedInput() const
{
    const auto saved = persistence.getSavedInputName();
    const auto names = engine.getInputNames();

    if (standingIn || saved.isEmpty() || names.isEmpty() || names.contains (saved))
        return {};

    return saved;
}

void DeviceKeeper::rememberPlayingInput()
{
    if (! standingIn && missingSavedInput().isEmpty() && engine.hasRunningDevice() && ! engine.getInputNames().isEmpty())
        persistence.setInput (engine.getSelectedInput(), selectedInputName());
}

//==============================================================================
int DeviceKeeper::savedInputIndex (const juce::String& savedText, int numInputs)
{
    const auto last = juce::jmax (0, numInputs - 1);
    const auto text = savedText.trim().toStdString();

    // strtod reads the number at the start, as JUCE's getIntValue would, but never wraps: a
    // huge value stays huge and is clamped below.
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    // No leading number, NaN, or any value below 1, such as "-5" or "0.7", selects the first
    // input.
    if (end == text.c_str() || std::isnan (value) || value < 1.0)
        return 0;

    // Compared as a double, so that no huge value is converted to int before it is clamped.
    if (value >= (double) last)
        return last;

    // Truncates: "2.9" among 5 inputs gives 2, and "1e9" among 4 gives 3 through the clamp above.
    return (int) value;
}

int DeviceKeeper::savedInputIndex (const juce::String& savedName, const juce::String& savedText, const juce::StringArray& inputNames)
{
    const auto byName = savedName.isNotEmpty() ? inputNames.indexOf (savedName) : -1;
    return byName >= 0 ? byName : savedInputIndex (savedText, inputNames.size());
}
