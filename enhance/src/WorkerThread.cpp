#include "WorkerThread.h"

#include <algorithm>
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
class RangeWorker final : public WorkerThread {
public:
    RangeWorker(int processors, std::int64_t count,
                const std::function<int(std::int64_t, std::int64_t)>& work)
        : WorkerThread(processors), count_(count), work_(work) {}

protected:
    int Work(int slice, int sliceCount) override {
        std::int64_t begin = count_ * slice / sliceCount;
        std::int64_t end = count_ * (slice + 1) / sliceCount;
        return begin < end ? work_(begin, end) : 0;
    }

private:
    std::int64_t count_;
    const std::function<int(std::int64_t, std::int64_t)>& work_;
};
}  // namespace

int ParallelRanges(int processorCount, bool parallel, std::int64_t count,
                   const std::function<int(std::int64_t, std::int64_t)>& work) {
    if (count <= 0) return 0;
    int threads = static_cast<int>(std::min<std::int64_t>(std::max(processorCount, 1), count));
    if (!parallel || threads <= 1) return work(0, count);
    RangeWorker worker(threads, count, work);
    return worker.Run();
}

}  // namespace quillon
