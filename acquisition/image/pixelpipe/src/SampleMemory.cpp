#include "acq/pixelpipe/SampleMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace pixelpipe {

namespace {
constexpr std::size_t kAlignment = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below two huge pages the rounding would waste more than it saves.
constexpr std::size_t kHugeFrom = 2 * kHugePage;

// Plate-sized blocks: their sizes, and the one freed block kept for the
// next stage of the same size. A quarter turn or a new zoom frees a block
// and asks for one of the same size at once; taking the kept one spares the
// system clearing 45 MB of fresh pages every time.
struct LargeBlocks {
    std::mutex lock;
    std::unordered_map<void*, std::size_t> sizes;
    void* spare = nullptr;
    std::size_t spareSize = 0;
};

LargeBlocks& Large() {
    static LargeBlocks* blocks = new LargeBlocks;  // outlives every static stage
    return *blocks;
}

void* NewLargeBlock(std::size_t size) {
    void* block = std::aligned_alloc(kHugePage, size);
    if (block != nullptr) madvise(block, size, MADV_HUGEPAGE);  // advice only: failure is harmless
    return block;
}
}  // namespace

void* AllocateSampleMemory(std::size_t count, std::size_t size) noexcept {
    if (count == 0 || size == 0 || count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    const std::size_t bytes = count * size;
    if (bytes < kHugeFrom) return std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    LargeBlocks& large = Large();
    std::unique_lock guard(large.lock);
    void* block = nullptr;
    if (large.spare != nullptr && large.spareSize == rounded) {
        block = large.spare;
        large.spare = nullptr;
    } else {
        // A kept block of another size is given back before a new one is
        // taken, so at most one block ever waits.
        std::free(large.spare);
        large.spare = nullptr;
        guard.unlock();
        block = NewLargeBlock(rounded);
        if (block == nullptr) return nullptr;
        guard.lock();
    }
    try {
        large.sizes[block] = rounded;
    } catch (...) {
        std::free(block);
        return nullptr;
    }
    return block;
}

void FreeSampleMemory(void* block) noexcept {
    if (block == nullptr) return;
    LargeBlocks& large = Large();
    std::lock_guard guard(large.lock);
    const auto found = large.sizes.find(block);
    if (found == large.sizes.end()) {
        std::free(block);
        return;
    }
    const std::size_t size = found->second;
    large.sizes.erase(found);
    std::free(large.spare);
    large.spare = block;
    large.spareSize = size;
}

}  // namespace pixelpipe
