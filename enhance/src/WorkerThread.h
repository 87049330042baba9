#pragma once
// Parallel passes over rows or samples, the calling thread working with the
// others. Within a processing run the passes go to the run's WorkerTeam;
// elsewhere (tests, single stages) a pass starts its own threads and joins
// them before it returns. Ranges write disjoint parts of their targets, so no
// pass takes a lock for its samples, and the result of every sample is the
// same whatever the thread count.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

class WorkerThread {
public:
    explicit WorkerThread(int processorCount);
    virtual ~WorkerThread() = default;

    // Runs Work(i, T) for every slice i of T = the processor count; returns
    // the calling thread's result, or the first non-zero result of a slice
    // (a failed allocation on any thread fails the pass).
    int Run();
    int SliceCount() const { return processorCount_; }

protected:
    virtual int Work(int slice, int sliceCount) = 0;

private:
    int processorCount_;
};

// A pass over `count` items (rows, usually) cut into contiguous ranges that
// the threads take in increasing order as they become free; `work` may run
// several times on one thread. Runs on the calling thread alone, as one
// range, when `parallel` is false. Returns the first non-zero result.
int ParallelRanges(int processorCount, bool parallel, std::int64_t count,
                   const std::function<int(std::int64_t begin, std::int64_t end)>& work);

// The same, telling `work` which worker (0 .. WorkerCount − 1) runs it, for
// passes that keep one accumulator per worker.
using RangeWork = std::function<int(std::int64_t begin, std::int64_t end, int worker)>;
int ParallelRangesByWorker(int processorCount, bool parallel, std::int64_t count, const RangeWork& work);
int WorkerCount(int processorCount, bool parallel, std::int64_t count);

// Most threads a run takes.
inline constexpr int kMaxProcessorCount = 256;
// The processors the process may use (at least 1, at most kMaxProcessorCount).
int DefaultProcessorCount();

// The threads of one processing run: started when the run starts, each
// range pass of the run handed to them, joined when the run ends, so that
// nothing of the library keeps running between calls. A pass ends when its
// last chunk is done, not when every thread has woken up for it: on a busy
// machine a thread that the system runs late finds the pass finished.
// While a WorkerTeam::Scope is alive on a thread, the range passes started
// on that thread use the team.
class WorkerTeam {
public:
    explicit WorkerTeam(int processorCount);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    int Size() const { return static_cast<int>(helpers_.size()) + 1; }
    // `workers` (at most Size()) take the chunks of count items; the calling
    // thread is worker 0. Returns the first non-zero result.
    int Run(std::int64_t count, std::int64_t chunks, int workers, const RangeWork& work);

    class Scope {
    public:
        explicit Scope(WorkerTeam& team);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WorkerTeam* previous_;
    };
    static WorkerTeam* Current();

private:
    struct Pass {
        const RangeWork* work = nullptr;
        std::int64_t count = 0;
        std::int64_t chunks = 0;
        int workers = 0;
        std::uint32_t generation = 0;
    };
    void Help(int worker);
    // Works chunks of `pass` until none is left. The chunk counter carries
    // the pass's generation in its high half, so a thread that comes late
    // for a pass cannot take a chunk of the next one.
    void Take(const Pass& pass, int worker);

    std::mutex lock_;
    std::condition_variable wake_;      // helpers: a pass opened, or stop
    std::condition_variable finished_;  // caller: last chunk done
    std::vector<std::thread> helpers_;
    bool stop_ = false;
    Pass pass_;  // the latest pass, written under lock_
    std::atomic<std::uint64_t> ticket_{0};  // generation << 32 | next chunk
    std::atomic<std::int64_t> done_{0};
    std::atomic<int> status_{0};
};

}  // namespace quillon
