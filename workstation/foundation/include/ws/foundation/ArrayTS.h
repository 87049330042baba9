#pragma once
// The list shared between threads (users, application entities). Operations
// call each other under the lock (Remove calls Get, Sort calls Remove), so the
// lock is re-entrant. Get returns a node after unlocking: callers that share
// the list hold Lock() themselves while they use the node.

#include "ws/foundation/Array.h"

#include <mutex>

namespace ws {

template <typename T>
class ArrayTS : public Array<T> {
public:
    explicit ArrayTS(int owns = 1) : Array<T>(owns) {}
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }
    // So that std::lock_guard and std::unique_lock can hold the list.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace ws
