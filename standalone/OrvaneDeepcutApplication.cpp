#include "standalone/OrvaneDeepcutApplication.h"

#include "editor/EditorPalette.h"
#include "resources/Product.h"
#include "standalone/StandaloneMainComponent.h"
#include "standalone/WindowScale.h"

#include <cstdio>
#include <cstdlib>

OrvaneDeepcutApplication::~OrvaneDeepcutApplication()
{
    mainWindow = nullptr;
}

//==============================================================================
const juce::String OrvaneDeepcutApplication::getApplicationName()
{
    return Product::name;
}

const juce::String OrvaneDeepcutApplication::getApplicationVersion()
{
    return Product::version;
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

    raiseRequests = std::make_unique<RaiseRequests> ([this]
                                                     {
                                                         if (mainWindow != nullptr)
                                                         {
                                                             mainWindow->setMinimised (false);
                                                             mainWindow->toFront (true);
                                                         } });
}

void OrvaneDeepcutApplication::shutdown()
{
    if (! initialiseRan)
    {
        // The instance check found another copy running: nothing was created here.
        const auto raised = RaiseRequests::askRunningInstance();
        std::fprintf (stderr,
                      raised ? "Orvane Deepcut is already running; its window was brought to the front.\n"
                             : "Orvane Deepcut is already running on this computer.\n");
        setApplicationReturnValue (exitStatusAlreadyRunning);
        return;
    }

    // Deleting the window saves the state and the input choice and stops the audio.
    raiseRequests = nullptr;
    mainWindow = nullptr;
    quitSignals = nullptr;
}

void OrvaneDeepcutApplication::anotherInstanceStarted (const juce::String&)
{
    // Never called on Linux, where RaiseRequests does this job; elsewhere the running window
    // comes to the front.
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void OrvaneDeepcutApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
OrvaneDeepcutApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, EditorPalette::background, juce::DocumentWindow::allButtons, false)
{
    // The native window is made last, once everything in it is ready: one made earlier was seen
    // on screen, small and empty, while the content opened the audio device (a while on JACK).
    // The window manager draws the frame: no resize corner of our own.
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    const auto smallest = WindowScale::contentSize (WindowScale::smallest);
    const auto largest = WindowScale::contentSize (WindowScale::largest);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);
    getConstrainer()->setFixedAspectRatio ((double) WindowScale::designWidth / WindowScale::designHeight);

    auto content = std::make_unique<StandaloneMainComponent>();
    const auto savedScale = content->getSavedScale();
    setContentOwned (content.release(), true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto freeArea = display != nullptr ? display->userArea : juce::Rectangle<int> (WindowScale::designWidth, WindowScale::designHeight + WindowScale::frameAllowance);
    setScale (WindowScale::forStart (savedScale, freeArea));

    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

void OrvaneDeepcutApplication::MainWindow::setScale (double scale)
{
    const auto size = WindowScale::contentSize (WindowScale::limited (scale));

    if (auto* content = getContentComponent())
        content->setSize (size.x, size.y);
}

void OrvaneDeepcutApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
