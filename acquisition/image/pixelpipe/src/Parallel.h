#pragma once
// Splitting one pass over samples between worker threads. Only passes whose
// result cannot depend on the split use it: every part writes its own
// outputs, or its own counters that are summed afterwards.

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "pixelpipe/Workers.h"

namespace pixelpipe::detail {

// Number of parts ParallelFor makes for `count` items of at least `grain`.
inline std::size_t PartCount(std::size_t count, std::size_t grain) {
    const std::size_t workers = static_cast<std::size_t>(WorkerCount());
    const std::size_t byGrain = count / std::max<std::size_t>(grain, 1);
    return std::max<std::size_t>(1, std::min(workers, byGrain));
}

// Runs work(part, begin, end) over [0, count) in PartCount consecutive
// parts; the last part runs on the calling thread. A thread that cannot be
// started runs its part here instead.
template <typename Work>
void ParallelFor(std::size_t count, std::size_t grain, Work&& work) {
    const std::size_t parts = PartCount(count, grain);
    if (parts == 1) {
        work(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (std::size_t p = 0; p + 1 < parts; ++p) {
        const std::size_t begin = count * p / parts;
        const std::size_t end = count * (p + 1) / parts;
        try {
            threads.emplace_back([&work, p, begin, end] { work(p, begin, end); });
        } catch (const std::system_error&) {
            work(p, begin, end);
        }
    }
    work(parts - 1, count * (parts - 1) / parts, count);
    for (auto& thread : threads) thread.join();
}

// Passes below this many samples stay on one thread: starting workers costs
// more than they save.
inline constexpr std::size_t kParallelGrain = 1 << 18;

// Grain in units (rows, bands) of `samplesPerUnit` samples each.
inline std::size_t GrainOf(std::size_t samplesPerUnit) {
    return std::max<std::size_t>(1, kParallelGrain / std::max<std::size_t>(samplesPerUnit, 1));
}

}  // namespace pixelpipe::detail
