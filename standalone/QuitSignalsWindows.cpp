#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <windows.h>

// Windows has no SIGINT or SIGTERM for a windowed program: a log-off or shut-down reaches JUCE's
// window as WM_QUERYENDSESSION, which JUCE turns into systemRequestedQuit() itself. What is left is
// Ctrl+C or Ctrl+Break in a console the app was started from, or that console closing; Windows
// calls the handler on a thread of its own, which posts the request to the message thread.
namespace
{
std::atomic<QuitSignals*> listening { nullptr };
std::function<void()>* quitCallback = nullptr;

BOOL WINAPI handleConsoleEvent (DWORD)
{
    if (listening.load() == nullptr)
        return FALSE;

    juce::MessageManager::callAsync ([]
                                     {
                                         if (listening.load() != nullptr && quitCallback != nullptr && *quitCallback != nullptr)
                                             (*quitCallback)(); });
    return TRUE;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
    : onQuit (std::move (onQuitRequested))
{
    quitCallback = &onQuit;
    listening.store (this);
    installed = ::SetConsoleCtrlHandler (handleConsoleEvent, TRUE) != 0;
}

QuitSignals::~QuitSignals()
{
    if (installed)
        ::SetConsoleCtrlHandler (handleConsoleEvent, FALSE);

    listening.store (nullptr);
    quitCallback = nullptr;
}
