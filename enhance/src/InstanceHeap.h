#pragma once
// The private heap of one Quillon instance. Every buffer of a processing run
// comes from here and everything still held is released when the instance is
// closed, so a run that fails half-way leaks nothing. Freed blocks are kept
// for reuse: the same sizes come back for every plate, and reusing warm
// memory spares the page faults of fresh allocations.

#include <cstddef>
#include <map>
#include <mutex>
#include <source_location>
#include <unordered_map>
#include <vector>

namespace quillon {

class InstanceHeap {
public:
    InstanceHeap() = default;
    ~InstanceHeap();
    InstanceHeap(const InstanceHeap&) = delete;
    InstanceHeap& operator=(const InstanceHeap&) = delete;

    // Returns a 64-byte aligned block, or nullptr when memory is exhausted.
    // The label and location only identify the allocation for diagnostics.
    void* Allocate(std::size_t bytes, const char* label,
                   std::source_location where = std::source_location::current());
    // Returns a block to the heap; nullptr is ignored. Never throws.
    void Free(void* block) noexcept;

    template <typename T>
    T* AllocateArray(std::size_t count, const char* label,
                     std::source_location where = std::source_location::current()) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
        return static_cast<T*>(Allocate(count * sizeof(T), label, where));
    }

    std::size_t BlocksInUse() const;
    std::size_t BytesHeld() const;  // in use plus kept for reuse

    // Tests: after `allowed` more allocations every one fails, as when memory
    // is exhausted; a negative count lifts the limit. Allocations() counts
    // every call so far.
    void LimitAllocations(long allowed);
    std::size_t Allocations() const;

private:
    void* Record(void* block, std::size_t size);  // with lock_ held

    mutable std::mutex lock_;  // workers allocate concurrently
    std::unordered_map<void*, std::size_t> inUse_;
    std::multimap<std::size_t, void*> spare_;
    std::size_t spareBytes_ = 0;
    std::size_t inUseBytes_ = 0;
    long allowed_ = -1;
    std::size_t allocations_ = 0;
};

}  // namespace quillon
