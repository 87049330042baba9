#pragma once
// Calls handed from any thread to the thread that made the queue, run there
// one by one from its Qt event loop. The calls pass through a mutex-guarded
// list and an eventfd wakes the loop, so no data rides in Qt's own event
// objects between threads. Calls still queued when the queue dies are
// dropped. Internal to the kit.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace dicomkit {

class CallQueue {
public:
    CallQueue();
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // From any thread, while the queue lives.
    void Post(std::function<void()> call);

private:
    void Drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
    int wake_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace dicomkit
