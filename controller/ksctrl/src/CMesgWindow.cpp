/*
 * Moves events from the threads that post them to the one thread that created the object. Post
 * queues an event under the mutex and raises the eventfd; Pump runs the procedure on the waiting
 * events, and PopOne lowers the descriptor once it finds the queue empty.
 */
#include "CMesgWindow.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace ksctrl {

CMesgWindow::CMesgWindow(Procedure procedure)
    : owner_(std::this_thread::get_id()), procedure_(std::move(procedure)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CMesgWindow::~CMesgWindow() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void CMesgWindow::Post(QueuedEvent event) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(event));
        if (wakeFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
    }
    posted_.notify_all();
}

bool CMesgWindow::PopOne(QueuedEvent& event) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
        // Reading resets the eventfd counter. It happens under the lock Post writes under, so the
        // descriptor cannot go quiet while an event waits.
        std::uint64_t count = 0;
        if (wakeFd_ >= 0) [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        return false;
    }
    event = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

int CMesgWindow::Pump(std::chrono::nanoseconds wait) {
    // A call from another thread dispatches nothing.
    if (!OnOwnerThread()) return 0;
    if (wait.count() > 0) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, wait, [this] { return !queue_.empty(); });
    }
    int dispatched = 0;
    // One at a time and without the lock: the procedure may post or pump.
    for (QueuedEvent event; PopOne(event); ++dispatched) procedure_(event);
    return dispatched;
}

}  // namespace ksctrl
