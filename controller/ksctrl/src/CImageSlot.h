#pragma once
// The hand-over of image blocks from the device server's event thread to
// the image-processing thread (the image slot and the image event). A block
// that is replaced before it was taken, or left at the end, is freed here:
// the receiver of ImageBuffer owns the block and its pixels.

#include "vanto/ImageBlock.h"

#include <condition_variable>
#include <mutex>

namespace ksctrl {

// Frees the pixels, then the block (both come from the device server's C heap).
void ReleaseImageBlock(vanto::ImageBlock* block);

class CImageSlot {
public:
    CImageSlot() = default;
    ~CImageSlot();
    CImageSlot(const CImageSlot&) = delete;
    CImageSlot& operator=(const CImageSlot&) = delete;

    // Stores the block and wakes the taker.
    void Put(vanto::ImageBlock* block);
    // Waits for a block; nullptr once Stop was called.
    vanto::ImageBlock* Take();
    // Ends every Take, now and later.
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    vanto::ImageBlock* block_ = nullptr;
    bool stopped_ = false;
};

}  // namespace ksctrl
