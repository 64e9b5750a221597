#pragma once

#include <cstddef>

// Counts heap allocations (operator new and the malloc family) made while a ScopedAllocationCount
// is alive, on any thread. Link AllocationCounter.cpp into a test executable to use it: it
// replaces the global allocation functions of that executable. Under AddressSanitizer or
// ThreadSanitizer, which own those functions, it counts through the sanitizer's allocation hook
// instead.
namespace AllocationCounter
{
void start() noexcept;
// As start(), but counts only what the calling thread allocates: for code that shares the process
// with threads that allocate of their own accord, such as a plugin's message thread and a host's
// timers.
void startOnThisThread() noexcept;
std::size_t stop() noexcept;

class ScopedAllocationCount final
{
public:
    ScopedAllocationCount() noexcept { start(); }
    ~ScopedAllocationCount() noexcept { stop(); }

    std::size_t count() const noexcept;
};
} // namespace AllocationCounter
