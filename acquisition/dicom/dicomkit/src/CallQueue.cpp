#include "CallQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace dicomkit {

CallQueue::CallQueue() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Drain(); });
}

CallQueue::~CallQueue() {
    notifier_.reset();
    ::close(wake_);
}

void CallQueue::Post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void CallQueue::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    std::function<void()> call;
    {
        std::lock_guard lock(mutex_);
        if (calls_.empty()) return;
        call = std::move(calls_.front());
        calls_.pop_front();
        // The rest wait for the next turn of the loop: the call may end the
        // queue's owner, so nothing of the queue is touched after it.
        if (!calls_.empty()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t m = ::write(wake_, &one, sizeof one);
        }
    }
    call();
}

}  // namespace dicomkit
