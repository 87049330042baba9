/*
 * Carries engine events from the posting threads to the sink on one thread of its own, so a slow
 * sink holds up later events but not the posters. Image memory changes hands along the way: the
 * queue owns it from PostImageBuffer on, until Fire passes it to the sink inside a block or it is
 * freed.
 */
#include "CEventQueue.h"

#include "vanto/DeviceStatus.h"
#include "ImageMemory.h"

namespace vanto {

namespace {
QueuedEvent Make(EventKind kind, std::int32_t value = 0, std::int32_t secondValue = 0) {
    QueuedEvent e;
    e.kind = kind;
    e.value = value;
    e.secondValue = secondValue;
    return e;
}
}  // namespace

// Run starts at once and uses the lock, the condition variable, the deque and stop_, so thread_
// must stay the last member declared: members are constructed in that order.
CEventQueue::CEventQueue() : thread_(&CEventQueue::Run, this) {}

CEventQueue::~CEventQueue() {
    {
        // Setting the flag under the lock keeps Run from missing the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard lock(queueLock_);
        stop_ = true;
    }
    queueEvent_.notify_all();
    // After the join no other thread pops records, so the loop below needs no lock. The destructor
    // must not run on the event thread, for instance from a sink call, as a thread cannot join
    // itself.
    thread_.join();
    for (QueuedEvent& e : events_) FreeImageMemory(e.data);
}

std::size_t CEventQueue::Pending() {
    std::lock_guard lock(queueLock_);
    return events_.size();
}

void CEventQueue::Post(QueuedEvent event) {
    {
        std::lock_guard lock(queueLock_);
        events_.push_back(std::move(event));
    }
    queueEvent_.notify_one();
}

void CEventQueue::PostError(std::int32_t code) { Post(Make(EventKind::Error, code)); }
void CEventQueue::PostStateChange(std::int32_t state) { Post(Make(EventKind::StateChange, state)); }
void CEventQueue::PostCarouselType(std::int32_t type) { Post(Make(EventKind::CarouselType, type)); }
void CEventQueue::PostScanProgress(std::int32_t percent) { Post(Make(EventKind::ScanProgress, percent)); }
void CEventQueue::PostEraseProgress(std::int32_t percent) { Post(Make(EventKind::EraseProgress, percent)); }

void CEventQueue::PostImageFile(const std::string& path) {
    QueuedEvent e = Make(EventKind::ImageFile);
    e.text = path;
    Post(std::move(e));
}

void CEventQueue::PostImageBuffer(std::uint32_t width, std::uint32_t height, std::uint16_t*& memory) {
    QueuedEvent e = Make(EventKind::ImageBuffer, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    {
        std::lock_guard lock(queueLock_);
        e.data = memory;
        memory = nullptr;
        events_.push_back(std::move(e));
    }
    queueEvent_.notify_one();
}

void CEventQueue::Run() {
    std::unique_lock lock(queueLock_);
    for (;;) {
        queueEvent_.wait(lock, [this] { return stop_ || !events_.empty(); });
        // Tested before the queue, so stopping does not deliver the backlog; the destructor frees
        // it.
        if (stop_) return;
        QueuedEvent event = std::move(events_.front());
        events_.pop_front();
        // Decided under the lock, so a record counts as handled once it left the queue.
        IScannerEventSink* sink = control_;
        // The lock is not recursive, so a sink that posts from its callback would deadlock if it
        // were still held.
        lock.unlock();
        if (sink) Fire(event, *sink);
        // Whatever the sink did not take (a dropped or unfired image) is freed here.
        FreeImageMemory(event.data);
        lock.lock();
    }
}

void CEventQueue::Fire(QueuedEvent& e, IScannerEventSink& sink) {
    try {
        switch (e.kind) {
        case EventKind::Error: sink.Error(e.value); break;
        case EventKind::StateChange: sink.StateChange(e.value); break;
        case EventKind::CarouselType: sink.CarouselType(e.value); break;
        case EventKind::ScanProgress: sink.ScanProgress(e.value); break;
        case EventKind::EraseProgress: sink.EraseProgress(e.value); break;
        case EventKind::ImageFile: sink.ImageFile(e.text); break;
        case EventKind::ImageBuffer: {
            ImageBlock* block = AllocateImageBlock();
            // e.data is still set on this path, so Run frees the pixels after Fire returns.
            if (!block) {
                sink.Error(status::kImageBlockNotAllocated);
                break;
            }
            block->width = static_cast<std::uint32_t>(e.value);
            block->height = static_cast<std::uint32_t>(e.secondValue);
            block->byteCount = block->width * block->height * 2;
            block->pixels = e.data;
            // Cleared before the call, so that a sink that throws does not make Run free pixels
            // the block already refers to.
            e.data = nullptr;  // the receiver owns it now
            sink.ImageBuffer(reinterpret_cast<std::intptr_t>(block));
            break;
        }
        }
    } catch (...) {
        // A failing sink is ignored, as a failing Invoke would be.
    }
}

}  // namespace vanto
