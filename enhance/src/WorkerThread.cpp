/*
 * Cuts a pass over a number of items into contiguous ranges and lets several threads, the caller
 * among them, claim those ranges from an atomic counter until none is left. A pass goes to the
 * calling thread's current team if that team is large enough; otherwise a RangeWorker starts
 * threads for this pass and joins them. Team helpers sleep between passes and recognise a new one
 * by its generation number. A team's counters and status serve one pass at a time, so Run must
 * return before the next pass opens.
 */
#include "WorkerThread.h"

#include <sched.h>

#include <algorithm>

#include "Quillon.h"

namespace quillon {

int DefaultProcessorCount() {
    // The processors this process may run on (a CPU set, a container's
    // share), not every processor of the machine: threads beyond them only
    // wait for each other.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A failed affinity call counts as 0 and falls back to hardware_concurrency, which may itself
    // return 0; the clamp then still gives one thread.
    int n = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, kMaxProcessorCount);
}

WorkerThread::WorkerThread(int processorCount) : processorCount_(std::max(processorCount, 1)) {}

int WorkerThread::Run() {
    const int count = processorCount_;
    // Sized before any thread starts, so each slice writes its own element without a lock and no
    // element moves.
    std::vector<int> results(count, 0);
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    for (int i = 0; i < count - 1; ++i) {
        try {
            threads.emplace_back([this, i, count, &results] { results[i] = Work(i, count); });
        } catch (...) {
            // No thread to be had: this slice runs here instead.
            results[i] = Work(i, count);
        }
    }
    results[count - 1] = Work(count - 1, count);
    for (auto& t : threads) t.join();
    if (results[count - 1] != 0) return results[count - 1];
    for (int r : results)
        if (r != 0) return r;
    return 0;
}

namespace {

// A range's work; anything it throws (an allocation it could not make) ends
// as the memory status instead of ending the process on a worker thread.
int WorkOn(const RangeWork& work, std::int64_t begin, std::int64_t end, int worker) {
    try {
        return work(begin, end, worker);
    } catch (...) {
        return QUILLON_ERR_MEMORY;
    }
}

// Chunks a range pass is cut into, per thread. Threads take the next chunk
// as they finish one, so a thread that the machine holds back (another
// process, or the pipeline's own layer-mean thread on the same core) delays
// the pass by one chunk at most instead of by its whole share.
constexpr std::int64_t kChunksPerThread = 16;

class RangeWorker final : public WorkerThread {
public:
    RangeWorker(int processors, std::int64_t count, std::int64_t chunks, const RangeWork& work)
        : WorkerThread(processors), count_(count), chunks_(chunks), work_(work) {}

protected:
    int Work(int slice, int) override {
        for (;;) {
            // Relaxed order is enough: fetch_add hands out each chunk once, and the joins in Run
            // make the written samples visible to the caller.
            const std::int64_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks_ || failed_.load(std::memory_order_relaxed)) return 0;
            // Neighbouring chunks share their boundary, so nothing is skipped or done twice: 10
            // items in 4 chunks give 0-2, 2-5, 5-7 and 7-10, ends excluded.
            const std::int64_t begin = count_ * chunk / chunks_;
            const std::int64_t end = count_ * (chunk + 1) / chunks_;
            if (begin < end) {
                if (int status = WorkOn(work_, begin, end, slice)) {
                    failed_.store(true, std::memory_order_relaxed);
                    return status;
                }
            }
        }
    }

private:
    std::int64_t count_;
    std::int64_t chunks_;
    const RangeWork& work_;
    std::atomic<std::int64_t> next_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace

int WorkerCount(int processorCount, bool parallel, std::int64_t count) {
    if (!parallel || count <= 1) return 1;
    return static_cast<int>(std::min<std::int64_t>(std::max(processorCount, 1), count));
}

int ParallelRangesByWorker(int processorCount, bool parallel, std::int64_t count, const RangeWork& work) {
    if (count <= 0) return 0;
    const int threads = WorkerCount(processorCount, parallel, count);
    if (threads <= 1) return work(0, count, 0);
    // With 4 threads, 1000 rows make 64 chunks, while 20 rows make 20 chunks of one row.
    const std::int64_t chunks = std::min<std::int64_t>(count, threads * kChunksPerThread);
    if (WorkerTeam* team = WorkerTeam::Current(); team != nullptr && team->Size() >= threads)
        return team->Run(count, chunks, threads, work);
    RangeWorker worker(threads, count, chunks, work);
    return worker.Run();
}

namespace {
thread_local WorkerTeam* currentTeam = nullptr;
}

WorkerTeam::WorkerTeam(int processorCount) {
    const int helpers = std::max(processorCount, 1) - 1;
    helpers_.reserve(static_cast<std::size_t>(helpers));
    // Numbering starts at 1 because the thread that calls Run is worker 0.
    for (int i = 1; i <= helpers; ++i) {
        try {
            helpers_.emplace_back([this, i] { Help(i); });
        } catch (...) {
            break;  // fewer threads: passes that need more start their own
        }
    }
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so that a helper cannot test the condition, miss the notification and
        // then sleep on.
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : helpers_) t.join();
}

WorkerTeam::Scope::Scope(WorkerTeam& team) : previous_(currentTeam) { currentTeam = &team; }
WorkerTeam::Scope::~Scope() { currentTeam = previous_; }
WorkerTeam* WorkerTeam::Current() { return currentTeam; }

void WorkerTeam::Take(const Pass& pass, int worker) {
    // Generation 3 with chunk 5 next reads 0x300000005, so one atomic word tells both which pass
    // is open and how far it has got.
    const std::uint64_t generation = static_cast<std::uint64_t>(pass.generation) << 32;
    std::uint64_t ticket = ticket_.load(std::memory_order_relaxed);
    for (;;) {
        if ((ticket & ~0xFFFFFFFFull) != generation) return;  // a later pass
        const auto chunk = static_cast<std::int64_t>(ticket & 0xFFFFFFFFull);
        if (chunk >= pass.chunks) return;
        // A plain increment could advance the counter of a later pass. A failed exchange reloads
        // the ticket, and the loop checks its generation again. Once a chunk is claimed, Run
        // cannot return before it is counted, which keeps the pass's work pointer valid.
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        // After a failure the remaining chunks are still claimed and counted, only without work,
        // since Run waits for the full count.
        if (status_.load(std::memory_order_relaxed) == 0) {
            const std::int64_t begin = pass.count * chunk / pass.chunks;
            const std::int64_t end = pass.count * (chunk + 1) / pass.chunks;
            if (begin < end) {
                if (int status = WorkOn(*pass.work, begin, end, worker)) {
                    int expected = 0;
                    status_.compare_exchange_strong(expected, status);
                }
            }
        }
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == pass.chunks) {
            // Taking the lock keeps this notification from falling between the caller's test of
            // the count and its sleep.
            std::lock_guard guard(lock_);
            finished_.notify_one();
        }
        ticket = ticket_.load(std::memory_order_relaxed);
    }
}

void WorkerTeam::Help(int worker) {
    std::uint32_t seen = 0;
    for (;;) {
        Pass pass;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stop_ || pass_.generation != seen; });
            if (stop_) return;
            pass = pass_;
        }
        seen = pass.generation;
        // Helpers beyond the pass's worker count sit it out, so worker numbers stay below what
        // WorkerCount promised to passes with one accumulator per worker.
        if (worker < pass.workers) Take(pass, worker);
    }
}

int WorkerTeam::Run(std::int64_t count, std::int64_t chunks, int workers, const RangeWork& work) {
    Pass pass;
    {
        std::lock_guard guard(lock_);
        pass = Pass{&work, count, chunks, workers, pass_.generation + 1};
        pass_ = pass;
        done_.store(0, std::memory_order_relaxed);
        status_.store(0, std::memory_order_relaxed);
        // Stored last, with release order: whoever claims a chunk of the new generation also sees
        // the count and status already reset.
        ticket_.store(static_cast<std::uint64_t>(pass.generation) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    // The caller takes chunks too, so the pass completes even if no helper wakes in time.
    Take(pass, 0);
    std::unique_lock guard(lock_);
    finished_.wait(guard, [&] { return done_.load(std::memory_order_acquire) == chunks; });
    return status_.load(std::memory_order_relaxed);
}

int ParallelRanges(int processorCount, bool parallel, std::int64_t count,
                   const std::function<int(std::int64_t, std::int64_t)>& work) {
    return ParallelRangesByWorker(processorCount, parallel, count,
                                  [&work](std::int64_t begin, std::int64_t end, int) { return work(begin, end); });
}

}  // namespace quillon
