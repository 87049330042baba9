#include "InstanceHeap.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quillon {

namespace {
constexpr std::size_t kAlignment = 64;

// Plate-sized buffers go on huge pages where the system allows it: a fresh
// 90 MB image then takes a few dozen page faults instead of twenty thousand.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;

std::size_t RoundedSize(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes >= kHugeFrom) return (bytes + kHugePage - 1) / kHugePage * kHugePage;
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

void* SystemAllocate(std::size_t size) {
    if (size < kHugeFrom) return std::aligned_alloc(kAlignment, size);
    void* block = std::aligned_alloc(kHugePage, size);
    if (block != nullptr) madvise(block, size, MADV_HUGEPAGE);  // advice only: failure is harmless
    return block;
}
}  // namespace

InstanceHeap::~InstanceHeap() {
    for (auto& [block, size] : inUse_) std::free(block);
    for (auto& [size, block] : spare_) std::free(block);
}

void* InstanceHeap::Allocate(std::size_t bytes, const char* /*label*/, std::source_location /*where*/) {
    if (bytes > (static_cast<std::size_t>(1) << 46)) return nullptr;
    const std::size_t size = RoundedSize(bytes);
    std::lock_guard guard(lock_);
    ++allocations_;
    if (allowed_ == 0) return nullptr;
    if (allowed_ > 0) --allowed_;
    // Reuse a spare block of the same size, or one at most a quarter larger,
    // so that a plate of the same size never goes back to the system.
    auto spare = spare_.lower_bound(size);
    if (spare != spare_.end() && spare->first <= size + size / 4) {
        void* block = spare->second;
        std::size_t blockSize = spare->first;
        spareBytes_ -= blockSize;
        spare_.erase(spare);
        return Record(block, blockSize);
    }
    void* block = SystemAllocate(size);
    if (block == nullptr) {
        // Give the spare blocks back and try once more before failing.
        for (auto& [spareSize, spareBlock] : spare_) std::free(spareBlock);
        spare_.clear();
        spareBytes_ = 0;
        block = SystemAllocate(size);
        if (block == nullptr) return nullptr;
    }
    return Record(block, size);
}

// The books' own nodes need memory too: when none is left for them, the
// block goes back to the system and the allocation fails like any other.
void* InstanceHeap::Record(void* block, std::size_t size) {
    try {
        inUse_.emplace(block, size);
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    inUseBytes_ += size;
    return block;
}

void InstanceHeap::Free(void* block) noexcept {
    if (block == nullptr) return;
    std::lock_guard guard(lock_);
    auto it = inUse_.find(block);
    if (it == inUse_.end()) return;
    const std::size_t size = it->second;
    inUseBytes_ -= size;
    inUse_.erase(it);
    // Kept for reuse when the spare list can take it, else released: Free
    // runs in destructors, and a failed run must not end the process.
    try {
        spare_.emplace(size, block);
        spareBytes_ += size;
    } catch (...) {
        std::free(block);
    }
}

std::size_t InstanceHeap::BlocksInUse() const {
    std::lock_guard guard(lock_);
    return inUse_.size();
}

void InstanceHeap::LimitAllocations(long allowed) {
    std::lock_guard guard(lock_);
    allowed_ = allowed;
}

std::size_t InstanceHeap::Allocations() const {
    std::lock_guard guard(lock_);
    return allocations_;
}

std::size_t InstanceHeap::BytesHeld() const {
    std::lock_guard guard(lock_);
    return inUseBytes_ + spareBytes_;
}

}  // namespace quillon
