#pragma once
// Group commit for an index: stores that come while a commit runs wait for
// the next one, which the first of them runs for every store waiting by
// then (one write and one sync for all of them). Each store is a caller's
// object with a `bool done`, set once the commit that holds it has ended;
// what it came to is the commit's to record in it.

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ws {

template <typename Store>
class GroupCommit {
public:
    // Returns once `mine` was committed, by this caller (`commit` given the
    // group in the order the stores came) or by another. `commit` must not
    // throw.
    template <typename Commit>
    void Join(Store& mine, Commit&& commit) {
        Begin(
            mine,
            [&](const std::vector<Store*>& group) {
                commit(group);
                Ended(group);
            },
            true);
    }

    // As Join, but the group's commit may end after `begin` has returned,
    // on any thread, by a call of Ended with the group: `begin` starts it
    // (and may end it itself). The next group waits for that end. Returns
    // once `mine` was committed by another, or, once this caller's `begin`
    // has returned, when `mine` is committed (`awaitMine`) or at once (the
    // caller hears of its store's end another way).
    template <typename Start>
    void Begin(Store& mine, Start&& begin, bool awaitMine) {
        std::unique_lock lock(lock_);
        waiting_.push_back(&mine);
        done_.wait(lock, [&] { return mine.done || !committing_; });
        if (mine.done) return;
        committing_ = true;
        std::vector<Store*> group;
        group.swap(waiting_);
        lock.unlock();
        begin(static_cast<const std::vector<Store*>&>(group));
        if (!awaitMine) return;
        lock.lock();
        done_.wait(lock, [&] { return mine.done; });
    }

    // The group's commit has ended: its stores are done (a store's owner
    // may free it from now on) and the next group may begin.
    void Ended(const std::vector<Store*>& group) {
        {
            std::lock_guard lock(lock_);
            for (Store* store : group) store->done = true;
            committing_ = false;
        }
        done_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<Store*> waiting_;
    bool committing_ = false;
};

}  // namespace ws
