#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// What the application keeps between runs: the processor's state in "OrvaneDeepcut.state" and
// the chosen bass input in "Orvane Deepcut.settings", both in the "Orvane Audio" folder of the
// user's configuration folder. Every write replaces its file whole or not at all, so a full disk
// or a crash keeps the previous file. Message thread only.
class StandalonePersistence final
{
public:
    // Opens the settings file (a missing or unreadable one reads as empty).
    StandalonePersistence();
    ~StandalonePersistence();

    // The state file's path; creates the application's folder on the way.
    static juce::File getStateFile();
    static juce::File getSettingsFile();

    // Restores the processor from the state file; a missing, oversized or unusable file leaves the
    // processor as it is.
    void loadProcessorState (juce::AudioProcessor& processor);
    void saveProcessorState (juce::AudioProcessor& processor);

    // The saved "bassInput" text as it stands in the file (it may hold anything), and storing a
    // new choice, written at once.
    juce::String getSavedInput() const;
    void saveInput (int inputIndex);

private:
    void writeSettingsFile();

    std::unique_ptr<juce::PropertiesFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandalonePersistence)
};
