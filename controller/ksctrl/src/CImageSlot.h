#pragma once
// The hand-over of image blocks from the device server's event thread to
// the image-processing thread (the image slot and the image event). A block
// that is replaced before it was taken, or left at the end, is freed here:
// the receiver of ImageBuffer owns the block and its pixels.
// Each block travels with the scan parameters that stood when it arrived:
// the image thread may get to it only after the client (or the calibration
// wizard) has already set up the next scan.

#include "IImageOwner.h"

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

    struct Plate {
        vanto::ImageBlock* block = nullptr;
        PlateParameters parameters;
    };
    // Stores the block with its parameters and wakes the taker.
    void Put(vanto::ImageBlock* block, PlateParameters parameters);
    // Waits for a block; a null block once Stop was called.
    Plate Take();
    // Ends every Take, now and later.
    void Stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Plate plate_;
    bool stopped_ = false;
};

}  // namespace ksctrl
