#pragma once
// Splitting one pass over samples between worker threads. Only passes whose
// result cannot depend on the split use it: every part writes its own
// outputs, or its own counters that are summed afterwards.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "acq/pixelpipe/Workers.h"

namespace pixelpipe::detail {

// Number of parts ParallelFor makes for `count` items of at least `grain`.
inline std::size_t PartCount(std::size_t count, std::size_t grain) {
    const std::size_t workers = static_cast<std::size_t>(WorkerCount());
    const std::size_t byGrain = count / std::max<std::size_t>(grain, 1);
    return std::max<std::size_t>(1, std::min(workers, byGrain));
}

// Runs work(part, begin, end) over [0, count) in PartCount consecutive
// parts, each part exactly once and by one thread, so a part's own buffers
// are never shared. The calling thread takes parts too, and any part no
// started worker has taken yet: on a busy machine a worker may wait long
// before it runs, and the caller would otherwise sit idle until it has.
// Workers are detached: one that starts after every part is taken finds
// nothing left and ends without touching `work`. A thread that cannot be
// started leaves its parts to the others.
template <typename Work>
void ParallelFor(std::size_t count, std::size_t grain, Work&& work) {
    const std::size_t parts = PartCount(count, grain);
    if (parts == 1) {
        work(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    struct Progress {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> finished{0};
        std::mutex lock;
        std::condition_variable allFinished;
    };
    const auto progress = std::make_shared<Progress>();
    // Takes parts until none is left; true when this thread finished the
    // last. An exception escaping a part ends the program, as it would on a
    // worker: the other parts may still be using the caller's data.
    auto takeParts = [&work, count, parts](Progress& shared) noexcept {
        bool last = false;
        for (std::size_t p = shared.next.fetch_add(1); p < parts; p = shared.next.fetch_add(1)) {
            work(p, count * p / parts, count * (p + 1) / parts);
            last = shared.finished.fetch_add(1) + 1 == parts;
        }
        return last;
    };
    for (std::size_t t = 0; t + 1 < parts; ++t) {
        try {
            std::thread([progress, takeParts] {
                if (takeParts(*progress)) {
                    std::lock_guard guard(progress->lock);
                    progress->allFinished.notify_all();
                }
            }).detach();
        } catch (const std::system_error&) {
            break;
        }
    }
    takeParts(*progress);
    std::unique_lock guard(progress->lock);
    progress->allFinished.wait(guard, [&] { return progress->finished.load() == parts; });
}

// Passes below this many samples stay on one thread: starting workers costs
// more than they save.
inline constexpr std::size_t kParallelGrain = 1 << 18;

// Grain in units (rows, bands) of `samplesPerUnit` samples each.
inline std::size_t GrainOf(std::size_t samplesPerUnit) {
    return std::max<std::size_t>(1, kParallelGrain / std::max<std::size_t>(samplesPerUnit, 1));
}

}  // namespace pixelpipe::detail
