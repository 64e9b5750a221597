#include "standalone/OrvaneDeepcutApplication.h"

#include "editor/EditorPalette.h"
#include "standalone/StandaloneMainComponent.h"
#include "standalone/Version.h"

#include <cstdio>
#include <cstdlib>

OrvaneDeepcutApplication::~OrvaneDeepcutApplication()
{
    mainWindow = nullptr;
}

//==============================================================================
const juce::String OrvaneDeepcutApplication::getApplicationName()
{
    return "Orvane Deepcut";
}

const juce::String OrvaneDeepcutApplication::getApplicationVersion()
{
    return DeepcutVersion::text;
}

bool OrvaneDeepcutApplication::moreThanOneInstanceAllowed()
{
    // Two copies would fight over the audio interface and overwrite each other's saved state.
    return false;
}

void OrvaneDeepcutApplication::initialise (const juce::String&)
{
    initialiseRan = true;

    // Without a display JUCE cannot create the window, and the program would go on as an
    // invisible process holding the audio interface.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        std::fprintf (stderr,
                      "Orvane Deepcut: cannot open its window: no X display could be reached (DISPLAY=%s); start it from a desktop session.\n",
                      display != nullptr ? display : "<unset>");
        setApplicationReturnValue (exitStatusNoDisplay);
        quit();
        return;
    }

    quitSignals = std::make_unique<QuitSignals> ([]
                                                 {
                                                     if (auto* app = juce::JUCEApplication::getInstance())
                                                         app->systemRequestedQuit(); });

    mainWindow = nullptr;
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void OrvaneDeepcutApplication::shutdown()
{
    if (! initialiseRan)
    {
        // The instance check found another copy running: nothing was created here.
        setApplicationReturnValue (exitStatusAlreadyRunning);
        return;
    }

    // Deleting the window saves the state and the input choice and stops the audio.
    mainWindow = nullptr;
    quitSignals = nullptr;
}

void OrvaneDeepcutApplication::anotherInstanceStarted (const juce::String&)
{
    // The running window stays as it is.
}

void OrvaneDeepcutApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
OrvaneDeepcutApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, EditorPalette::background, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentOwned (new StandaloneMainComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void OrvaneDeepcutApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
