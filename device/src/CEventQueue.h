#pragma once
// The engine's event queue and event thread. Posting (from any thread) only
// appends under the queue lock and signals; the event thread pops records
// in posting order and fires them into the control's sink. Records popped
// while no control is set are dropped. The thread is stopped by a flag and
// joined; records still queued then are freed, image memory included.

#include "IScannerEventSink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vanto {

enum class EventKind : std::int32_t {
    Error = 0,
    StateChange = 1,
    CarouselType = 2,
    ScanProgress = 3,
    EraseProgress = 4,
    ImageFile = 5,
    ImageBuffer = 6,
};

// One queued event.
struct QueuedEvent {
    EventKind kind = EventKind::Error;
    std::int32_t value = 0;            // ImageBuffer: the width
    std::int32_t secondValue = 0;      // ImageBuffer: the height
    std::uint16_t* data = nullptr;     // ImageBuffer: the image memory
    std::string text;                  // ImageFile: the file path
};

class CEventQueue {
public:
    CEventQueue();
    ~CEventQueue();
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    void SetControl(IScannerEventSink* control) { control_ = control; }
    IScannerEventSink* Control() const { return control_; }

    void PostError(std::int32_t code);
    void PostStateChange(std::int32_t state);
    void PostCarouselType(std::int32_t type);
    void PostScanProgress(std::int32_t percent);
    void PostEraseProgress(std::int32_t percent);
    void PostImageFile(const std::string& path);
    // Takes the engine's image memory: `memory` is cleared under the queue lock.
    void PostImageBuffer(std::uint32_t width, std::uint32_t height, std::uint16_t*& memory);
    // Records not yet taken by the event thread.
    std::size_t Pending();

private:
    void Post(QueuedEvent event);
    void Run();
    void Fire(QueuedEvent& event, IScannerEventSink& sink);

    std::atomic<IScannerEventSink*> control_{nullptr};
    std::mutex queueLock_;
    std::condition_variable queueEvent_;
    std::deque<QueuedEvent> events_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vanto
