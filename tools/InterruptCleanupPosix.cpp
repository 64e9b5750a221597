#include "tools/InterruptCleanup.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace
{
// SIGPIPE too: the end of a pipe the messages go to closing (`... 2>&1 | head -1`).
constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

void unlinkFile (const char* path)
{
    ::unlink (path);
}

extern "C" void removeFilesAndEnd (int signalNumber)
{
    InterruptCleanup::removeRegisteredFiles (unlinkFile);

    // Ends the program as the signal would have, so the shell sees it was interrupted.
    std::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

sigset_t signalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (auto signalNumber : handledSignals)
        sigaddset (&set, signalNumber);

    return set;
}
} // namespace

struct InterruptCleanup::ScopedSignalsHeld::Previous
{
    sigset_t mask;
};

void InterruptCleanup::install()
{
    struct sigaction action = {};
    action.sa_handler = removeFilesAndEnd;
    sigemptyset (&action.sa_mask);

    // Another of the signals arriving while the files are removed waits until the end.
    for (auto signalNumber : handledSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (auto signalNumber : handledSignals)
        ::sigaction (signalNumber, &action, nullptr);

    // A write beyond the file size limit (ulimit -f) fails with EFBIG, like a full disk, instead
    // of ending the program with its files half written.
    std::signal (SIGXFSZ, SIG_IGN);
}

InterruptCleanup::ScopedSignalsHeld::ScopedSignalsHeld()
    : previous (std::make_unique<Previous>())
{
    const auto set = signalSet();
    ::pthread_sigmask (SIG_BLOCK, &set, &previous->mask);
}

InterruptCleanup::ScopedSignalsHeld::~ScopedSignalsHeld()
{
    ::pthread_sigmask (SIG_SETMASK, &previous->mask, nullptr);
}
