#pragma once
// Group commit for an index: stores that come while a commit runs wait for
// the next one, which the first of them runs for every store waiting by
// then (one write and one sync for all of them). Each store is a caller's
// object with a `bool done`, set once the commit that holds it has ended;
// what it came to is the commit's to record in it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace ws {

template <typename Store>
class GroupCommit {
public:
    // Returns once `mine` was committed, by this caller (`commit` given the
    // group in the order the stores came) or by another. `commit` must not
    // throw.
    // `meanwhile`, when given, is run on the caller's thread first when a
    // commit is running already (the caller would only wait for it).
    template <typename Commit>
    void Join(Store& mine, Commit&& commit, const std::function<void()>* meanwhile = nullptr) {
        std::unique_lock lock(lock_);
        if (committing_ && meanwhile && *meanwhile) {
            lock.unlock();
            (*meanwhile)();
            lock.lock();
        }
        waiting_.push_back(&mine);
        done_.wait(lock, [&] { return mine.done || !committing_; });
        if (mine.done) return;
        committing_ = true;
        std::vector<Store*> group;
        group.swap(waiting_);
        lock.unlock();
        commit(static_cast<const std::vector<Store*>&>(group));
        lock.lock();
        for (Store* store : group) store->done = true;
        committing_ = false;
        done_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<Store*> waiting_;
    bool committing_ = false;
};

}  // namespace ws
