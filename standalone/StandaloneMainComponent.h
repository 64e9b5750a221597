#pragma once

#include "editor/OrvaneDeepcutAudioProcessorEditor.h"
#include "standalone/StandaloneAudioEngine.h"
#include "standalone/StandalonePersistence.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The main window's content: the audio engine, a top bar with the bass-input chooser and the
// "AUDIO SETUP" button, and the processor's editor below it. The saved state and input choice
// (StandalonePersistence) are read during construction and written on destruction; the input
// choice is also written whenever it changes.
//
// Message thread only.
class StandaloneMainComponent final : public juce::Component
{
public:
    StandaloneMainComponent();
    ~StandaloneMainComponent() override;

    // Opens the Audio Setup dialog; when it closes, the input list follows the device chosen.
    void showAudioSettings();

    // Rebuilds the input list from the current device (all of its inputs, active or not), keeps
    // the selection within it and routes the selected input to the processor.
    void refreshInputList();

    // Stores the selected input as "bassInput" and writes the settings file at once.
    void saveInputChoice();

    // The item ID to select for a saved "bassInput" text in a list of numItems inputs: text that
    // is not a number counts as 0, a negative index selects the first item and an index past the
    // end the last. Parsed here, as a hand-edited file may hold anything: JUCE's getIntValue would
    // wrap a huge number to an arbitrary one.
    static int itemIdForSavedInput (const juce::String& savedText, int numItems);

    StandaloneAudioEngine& getEngine() noexcept { return engine; }
    juce::ComboBox& getBassInputBox() noexcept { return bassInputBox; }
    juce::TextButton& getAudioSetupButton() noexcept { return audioSetupButton; }
    OrvaneDeepcutAudioProcessorEditor* getEditor() noexcept { return editor.get(); }

    //==============================================================================
    void resized() override;

private:
    // Feeds the selected input to the processor.
    void routeSelectedInput();

    // Declared first: it outlives the engine, whose processor's state it writes at the end.
    StandalonePersistence persistence;
    StandaloneAudioEngine engine;
    std::unique_ptr<OrvaneDeepcutAudioProcessorEditor> editor;
    juce::Label bassInputLabel;
    juce::ComboBox bassInputBox;
    juce::TextButton audioSetupButton { "AUDIO SETUP" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneMainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMainComponent)
};
