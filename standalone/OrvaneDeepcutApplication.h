#pragma once

#include "standalone/QuitSignals.h"
#include "standalone/RaiseRequests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program: one main window holding the StandaloneMainComponent, one instance at a time (a
// second start says so and brings the first one's window to the front). Everything is saved on
// the way out, so quitting asks nothing.
class OrvaneDeepcutApplication final : public juce::JUCEApplication
{
public:
    // Exit statuses besides 0, for scripts and desktop launchers to tell the cases apart.
    static constexpr int exitStatusNoDisplay = 2;
    static constexpr int exitStatusAlreadyRunning = 3;

    OrvaneDeepcutApplication() = default;
    ~OrvaneDeepcutApplication() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    // A window with the system's title bar that the player can resize, minimise and maximise; it
    // keeps the design's proportions between 82 % and 200 % of its size, and starts at the
    // saved scale, or smaller when the screen's free area needs it.
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        // Resizes the window to a scale of the design (limited to the range offered).
        void setScale (double scale);

        //==============================================================================
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
    // Ctrl+C and a desktop's log-out quit through shutdown, which saves.
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<RaiseRequests> raiseRequests;
    // On Linux a second instance runs shutdown without ever running initialise.
    bool initialiseRan = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneDeepcutApplication)
};
