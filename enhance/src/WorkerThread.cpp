#include "WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quillon {

int DefaultProcessorCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

WorkerThread::WorkerThread(int processorCount) : processorCount_(std::max(processorCount, 1)) {}

int WorkerThread::Run() {
    const int count = processorCount_;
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
            const std::int64_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks_ || failed_.load(std::memory_order_relaxed)) return 0;
            const std::int64_t begin = count_ * chunk / chunks_;
            const std::int64_t end = count_ * (chunk + 1) / chunks_;
            if (begin < end) {
                if (int status = work_(begin, end, slice)) {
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
    RangeWorker worker(threads, count, std::min<std::int64_t>(count, threads * kChunksPerThread), work);
    return worker.Run();
}

int ParallelRanges(int processorCount, bool parallel, std::int64_t count,
                   const std::function<int(std::int64_t, std::int64_t)>& work) {
    return ParallelRangesByWorker(processorCount, parallel, count,
                                  [&work](std::int64_t begin, std::int64_t end, int) { return work(begin, end); });
}

}  // namespace quillon
