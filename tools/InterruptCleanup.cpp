#include "tools/InterruptCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace
{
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

} // namespace

void InterruptCleanup::removeRegisteredFiles (void (*removeFile) (const char* path))
{
    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == heldSlot)
            removeFile (slot.path);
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
