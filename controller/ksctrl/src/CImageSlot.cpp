/*
 * Holds at most one block under a mutex: Put stores the newest in place of an untaken one, Take
 * blocks until there is one or Stop was called, and a Put after Stop frees its block at once.
 */
#include "CImageSlot.h"

#include <cstdlib>
#include <utility>

namespace ksctrl {

void ReleaseImageBlock(vanto::ImageBlock* block) {
    if (!block) return;
    std::free(block->pixels);
    std::free(block);
}

CImageSlot::~CImageSlot() { ReleaseImageBlock(plate_.block); }

void CImageSlot::Put(vanto::ImageBlock* block, PlateParameters parameters) {
    vanto::ImageBlock* older = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            older = block;
        } else {
            older = plate_.block;
            plate_ = {block, std::move(parameters)};
        }
    }
    // Outside the lock, so the taker is not held up by the heap.
    ReleaseImageBlock(older);
    changed_.notify_all();
}

CImageSlot::Plate CImageSlot::Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || plate_.block; });
    if (stopped_) return {};
    return std::exchange(plate_, {});
}

void CImageSlot::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace ksctrl
