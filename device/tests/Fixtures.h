/*
 * Records fired events as pairs of event number and value, in arrival order and under one mutex,
 * because they arrive on a different thread from the one that checks them. Tests read copies of
 * the record, usually inside a condition given to WaitUntil, which polls it until it holds or the
 * limit runs out.
 */
#pragma once
// Test helpers: a sink that records every fired event, and a wait for a
// condition that another thread makes true (bounded only as a safety net).

#include "IScannerEventSink.h"
#include "vanto/ImageBlock.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vanto::testing {

struct Fired {
    int dispid;
    std::int64_t value;
    bool operator==(const Fired&) const = default;
};

class RecordingSink final : public IScannerEventSink {
public:
    // The sink owns every block it received, so pointers obtained from Blocks are valid only while
    // the sink lives.
    ~RecordingSink() {
        for (ImageBlock* b : blocks_) FreeImageBlock(b);
    }
    void Error(std::int32_t v) override { Add(1, v); }
    void StateChange(std::int32_t v) override { Add(2, v); }
    void CarouselType(std::int32_t v) override { Add(3, v); }
    void ScanProgress(std::int32_t v) override { Add(4, v); }
    void EraseProgress(std::int32_t v) override { Add(5, v); }
    void ImageFile(const std::string& path) override {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
        // A path does not fit the numeric value, so the event is logged with 0 and the text is
        // kept in its own list.
        fired_.push_back({6, 0});
    }
    void ImageBuffer(std::intptr_t block) override {
        // Both lists change under one lock, so whoever sees the event also finds its block.
        std::lock_guard lock(mutex_);
        blocks_.push_back(reinterpret_cast<ImageBlock*>(block));
        fired_.push_back({7, block});
    }

    std::vector<Fired> All() const {
        std::lock_guard lock(mutex_);
        return fired_;
    }
    std::vector<std::int64_t> Values(int dispid) const {
        std::vector<std::int64_t> values;
        // All takes the lock and returns a copy. Values must not hold the mutex itself, because it
        // is not recursive.
        for (const Fired& f : All())
            if (f.dispid == dispid) values.push_back(f.value);
        return values;
    }
    bool Has(int dispid, std::int64_t value) const {
        const auto v = Values(dispid);
        return std::find(v.begin(), v.end(), value) != v.end();
    }
    std::vector<ImageBlock*> Blocks() const {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    std::vector<std::string> Paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void Add(int dispid, std::int64_t value) {
        std::lock_guard lock(mutex_);
        fired_.push_back({dispid, value});
    }
    mutable std::mutex mutex_;
    std::vector<Fired> fired_;
    std::vector<std::string> paths_;
    std::vector<ImageBlock*> blocks_;
};

// These numbers must match the ones the sink's methods record above.
inline constexpr int kError = 1;
inline constexpr int kStateChange = 2;
inline constexpr int kCarouselType = 3;
inline constexpr int kScanProgress = 4;
inline constexpr int kEraseProgress = 5;
inline constexpr int kImageFile = 6;
inline constexpr int kImageBuffer = 7;

// Waits for `condition`; the limit only keeps a broken build from hanging.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Real time, independent of the scaled clock that the engine runs on.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // limit of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vanto::testing
