// The image-processing thread: started by the first start-up, it takes each
// image block that the sink stores and hands it to the pipeline. It ends
// only with the controller (a disconnection leaves it waiting, so a later
// connection still has it), and is never killed: the destructor stops the
// slot, waits the grace time and joins.

#include "CKSCtrl.h"

#include "ControllerLog.h"

namespace ksctrl {

void CKSCtrl::StartImageThread() {
    if (imageThread_.joinable()) return;
    imageThreadEnded_ = false;
    imageThread_ = std::thread(&CKSCtrl::ImageProcessingThread, this);
}

void CKSCtrl::StopImageThread() {
    imageSlot_.Stop();
    if (!imageThread_.joinable()) return;
    const auto limit = std::chrono::steady_clock::now() + RealTime(kImageThreadGraceMs);
    while (!imageThreadEnded_ && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!imageThreadEnded_) Log("Image processing thread still busy after 3000 ms; waiting for it to end", true);
    imageThread_.join();
}

void CKSCtrl::ImageProcessingThread() {
    while (vanto::ImageBlock* block = imageSlot_.Take()) ProcessPlate(block);
    imageThreadEnded_ = true;
}

// The pipeline (trimming, raw file, exposure index, stitching, enhancement,
// progress and SCAN_FINISHED) arrives with the image-processing work. Until
// then a plate is released, and a plate of a two-plate scan still signals
// plate-done so the device event thread is not kept waiting.
void CKSCtrl::ProcessPlate(vanto::ImageBlock* block) {
    ReleaseImageBlock(block);
    if (stitch_) session_->StitchEvent().Set();
}

}  // namespace ksctrl
