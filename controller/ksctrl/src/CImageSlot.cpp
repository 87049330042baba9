#include "CImageSlot.h"

#include <cstdlib>

namespace ksctrl {

void ReleaseImageBlock(vanto::ImageBlock* block) {
    if (!block) return;
    std::free(block->pixels);
    std::free(block);
}

CImageSlot::~CImageSlot() { ReleaseImageBlock(block_); }

void CImageSlot::Put(vanto::ImageBlock* block) {
    vanto::ImageBlock* older = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            older = block;
        } else {
            older = block_;
            block_ = block;
        }
    }
    ReleaseImageBlock(older);
    changed_.notify_all();
}

vanto::ImageBlock* CImageSlot::Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || block_; });
    if (stopped_) return nullptr;
    vanto::ImageBlock* block = block_;
    block_ = nullptr;
    return block;
}

void CImageSlot::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace ksctrl
