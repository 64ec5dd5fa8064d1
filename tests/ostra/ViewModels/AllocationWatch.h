#pragma once

// What the heap is asked for while a watch runs, from every thread: the
// number of blocks and the largest one. The address-sanitizer build only
// (its allocator tells of each block); elsewhere Seen() is false.
#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_TEST_SEES_ALLOCATIONS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace AllocationWatch {

inline std::atomic<bool> gWatching{false};
inline std::atomic<size_t> gLargest{0};
inline std::atomic<size_t> gCount{0};

inline void OnAllocation(const volatile void*, size_t size)
{
    if (!gWatching.load(std::memory_order_relaxed))
        return;
    gCount.fetch_add(1, std::memory_order_relaxed);
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size))
        ;
}

inline void OnFree(const volatile void*) {}

// True when allocations are seen here; installs the hooks once.
inline bool Seen()
{
#ifdef OSTRA_TEST_SEES_ALLOCATIONS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnFree) != 0;
    return installed;
#else
    return false;
#endif
}

// Watches while it lives.
class Scope
{
public:
    Scope()
    {
        gLargest = 0;
        gCount = 0;
        gWatching = true;
    }
    ~Scope() { gWatching = false; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    size_t Largest() const { return gLargest.load(); }
    size_t Count() const { return gCount.load(); }
};

} // namespace AllocationWatch
