#pragma once
// Parallel passes: one new thread per processor but one, the calling thread
// working the last slice, all joined before the pass returns. Slices write
// disjoint parts of their targets, so no pass takes a lock, and the result of
// every sample is the same whatever the thread count.

#include <cstdint>
#include <functional>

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

int DefaultProcessorCount();

}  // namespace quillon
