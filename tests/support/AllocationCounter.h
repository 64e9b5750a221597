#pragma once

#include <cstddef>

// Counts heap allocations (operator new and the malloc family) made while a ScopedAllocationCount
// is alive, on any thread. Link AllocationCounter.cpp into a test executable to use it: it
// replaces the global allocation functions of that executable.
namespace AllocationCounter
{
void start() noexcept;
std::size_t stop() noexcept;

class ScopedAllocationCount final
{
public:
    ScopedAllocationCount() noexcept { start(); }
    ~ScopedAllocationCount() noexcept { stop(); }

    std::size_t count() const noexcept;
};
} // namespace AllocationCounter
