/*
 * Routes SIGINT and SIGTERM to onQuit on the message thread. The constructor creates a
 * non-blocking pipe and publishes its write end in an atomic that the handler reads. It then
 * registers the read end with JUCE's Linux event loop and finally installs the handler, keeping
 * the earlier actions. If the pipe cannot be made, nothing is installed and the signals keep their
 * earlier handling. The destructor restores the actions and clears the write end before closing
 * the pipe.
 */
#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 2> quitSignalNumbers { SIGINT, SIGTERM };

std::atomic<int> signalPipeWriteEnd { -1 };
std::array<struct sigaction, quitSignalNumbers.size()> previousActions {};

void handleQuitSignal (int)
{
    // write may change errno, and the interrupted code may still read it.
    const auto savedErrno = errno;
    const char byte = 1;

    if (const auto descriptor = signalPipeWriteEnd.load(); descriptor >= 0)
        [[maybe_unused]]
        const auto ignored = ::write (descriptor, &byte, 1);

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
    : onQuit (std::move (onQuitRequested))
{
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipeWriteEnd.store (pipeEnds[1]);

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int descriptor)
                                              {
                                                  char bytes[16];
                                                  // Drains every byte, so several signals before one
                                                  // wake give a single onQuit; the empty non-blocking
                                                  // pipe ends the loop.
                                                  while (::read (descriptor, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  if (onQuit != nullptr)
                                                      onQuit(); });

    struct sigaction action = {};
    action.sa_handler = handleQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;

    for (size_t i = 0; i < quitSignalNumbers.size(); ++i)
        ::sigaction (quitSignalNumbers[i], &action, &previousActions[i]);

    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (installed)
    {
        for (size_t i = 0; i < quitSignalNumbers.size(); ++i)
            ::sigaction (quitSignalNumbers[i], &previousActions[i], nullptr);

        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    }

    // Cleared before closing, so a late signal finds -1 rather than a closed descriptor number.
    signalPipeWriteEnd.store (-1);

    for (auto descriptor : pipeEnds)
        if (descriptor >= 0)
            ::close (descriptor);
}
