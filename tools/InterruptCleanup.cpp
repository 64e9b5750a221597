#include "tools/InterruptCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
// SIGPIPE too: the end of a pipe the messages go to closing (`... 2>&1 | head -1`).
constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

// A fixed table, as a signal handler may neither allocate nor lock: it reads each slot's state
// (lock-free) and removes the files of the slots that hold one. Each render has at most two
// files open at once, and at most RenderOptions::mostJobs render at once, plus the state.
constexpr int numSlots = 160;

enum SlotState : int
{
    freeSlot,
    fillingSlot,
    heldSlot
};

struct Slot
{
    std::atomic<int> state { freeSlot };
    char path[PATH_MAX] {};
};

std::array<Slot, numSlots> slots;
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

extern "C" void removeFilesAndEnd (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == heldSlot)
            ::unlink (slot.path);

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
{
    const auto set = signalSet();
    ::pthread_sigmask (SIG_BLOCK, &set, &previous);
}

InterruptCleanup::ScopedSignalsHeld::~ScopedSignalsHeld()
{
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}

InterruptCleanup::ScopedRemoval::ScopedRemoval (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto numBytes = path.getNumBytesAsUTF8();

    // A longer path cannot be created, so there is nothing to remove.
    if (numBytes >= PATH_MAX)
        return;

    for (int i = 0; i < numSlots; ++i)
    {
        auto expected = (int) freeSlot;

        if (slots[(size_t) i].state.compare_exchange_strong (expected, fillingSlot, std::memory_order_acquire))
        {
            std::memcpy (slots[(size_t) i].path, path.toRawUTF8(), numBytes + 1);
            slots[(size_t) i].state.store (heldSlot, std::memory_order_release);
            slot = i;
            return;
        }
    }

    jassertfalse; // more files at once than the table holds
}

InterruptCleanup::ScopedRemoval::~ScopedRemoval()
{
    if (slot >= 0)
        slots[(size_t) slot].state.store (freeSlot, std::memory_order_release);
}
