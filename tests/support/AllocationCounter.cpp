/*
 * Counts heap allocations by replacing the global malloc family and operator new/delete with
 * versions that tally and then forward to glibc's `__libc_*` entry points, or, under a sanitizer,
 * by installing the sanitizer's allocation hook. Every path funnels into noteAllocation, and
 * releases are never counted. start and startOnThisThread zero the tally and arm it; stop disarms
 * it and returns the total. stop clears the per-thread flag only on the thread that calls it.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Under AddressSanitizer or ThreadSanitizer the counter stands aside: the sanitizer owns malloc
// and operator new (a replacement crashes the program before main), so allocations are counted
// through the hook the sanitizer calls on each of them instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define DEEPCUT_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define DEEPCUT_COUNT_THROUGH_SANITIZER 1
    #endif
#endif

#if ! DEEPCUT_COUNT_THROUGH_SANITIZER
extern "C"
{
    // glibc's own allocator entry points, so the replacements below reach the real allocator
    // without calling themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}
#endif

namespace
{
// counting gates every tally; countingOneThread narrows it to threads whose isCountedThread flag
// is set.
std::atomic<bool> counting { false };
std::atomic<bool> countingOneThread { false };
// Static thread-local storage: reading it never allocates, on any thread.
thread_local bool isCountedThread = false;
std::atomic<std::size_t> allocations { 0 };

// Relaxed order keeps this cheap on every allocation; fetch_add is still atomic, so concurrent
// allocations are never lost from the tally.
void noteAllocation() noexcept
{
    if (counting.load (std::memory_order_relaxed)
        && (! countingOneThread.load (std::memory_order_relaxed) || isCountedThread))
        allocations.fetch_add (1, std::memory_order_relaxed);
}

#if ! DEEPCUT_COUNT_THROUGH_SANITIZER
void* allocateOrThrow (std::size_t size)
{
    noteAllocation();

    // A zero-size request asks for one byte, so operator new still returns a distinct non-null
    // pointer; a null result throws bad_alloc.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    // `__libc_memalign` takes the alignment first, the reverse of operator new's argument order.
    if (auto* p = __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
#endif
} // namespace

namespace AllocationCounter
{
void start() noexcept
{
    allocations.store (0);
    countingOneThread.store (false);
    // Counting is switched on last, after the reset and the mode are in place.
    counting.store (true);
}

void startOnThisThread() noexcept
{
    allocations.store (0);
    // The flag is set before the mode, so this thread's allocations pass the filter as soon as
    // counting begins.
    isCountedThread = true;
    countingOneThread.store (true);
    counting.store (true);
}

std::size_t stop() noexcept
{
    // Counting stops before the read, so the total returned is also what a later count() reports.
    counting.store (false);
    countingOneThread.store (false);
    isCountedThread = false;
    return allocations.load();
}

std::size_t ScopedAllocationCount::count() const noexcept
{
    // A live read: it keeps rising while the scope is open.
    return allocations.load();
}
} // namespace AllocationCounter

#if DEEPCUT_COUNT_THROUGH_SANITIZER
// The sanitizers' runtime interface (the header is not installed with GCC 12): the hooks are
// called for every allocation and release, malloc family and operator new alike.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void onAllocation (const volatile void*, std::size_t) { noteAllocation(); }
// Releases are not counted, so this hook does nothing.
void onRelease (const volatile void*) {}

// A namespace-scope initializer, so the hooks are installed during static initialisation, before
// main.
[[maybe_unused]] const auto hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
} // namespace
#else
// The malloc family, so that C code and JUCE's own allocators are counted too.
extern "C"
{
    // Each replacement tallies, then forwards unchanged; unlike operator new, no zero-size
    // adjustment happens here.
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        // Counts as one allocation whatever realloc does with the block.
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* pointer)
    {
        // Releases go straight back to the allocator that made them, uncounted.
        __libc_free (pointer);
    }
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// The nothrow forms return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

// Every delete form ignores size and alignment and hands the pointer to `__libc_free`, which also
// releases memory from `__libc_memalign`.
void operator delete (void* pointer) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { __libc_free (pointer); }
#endif
