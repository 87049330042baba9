#include "pixelpipe/SampleMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace pixelpipe {

namespace {
constexpr std::size_t kAlignment = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below two huge pages the rounding would waste more than it saves.
constexpr std::size_t kHugeFrom = 2 * kHugePage;
}  // namespace

void* AllocateSampleMemory(std::size_t count, std::size_t size) noexcept {
    if (count == 0 || size == 0 || count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    const std::size_t bytes = count * size;
    if (bytes < kHugeFrom) return std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
    return block;
}

void FreeSampleMemory(void* block) noexcept { std::free(block); }

}  // namespace pixelpipe
