#include "acq/pixelpipe/Workers.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace pixelpipe {

namespace {
// Beyond eight the passes are bound by memory, not by processors.
constexpr int kMostDefaultWorkers = 8;
std::atomic<int> g_workerCount{0};

int DefaultWorkerCount() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(processors), 1, kMostDefaultWorkers);
}
}  // namespace

void SetWorkerCount(int count) { g_workerCount.store(count < 1 ? 0 : count, std::memory_order_relaxed); }

int WorkerCount() {
    const int count = g_workerCount.load(std::memory_order_relaxed);
    return count > 0 ? count : DefaultWorkerCount();
}

}  // namespace pixelpipe
