/*
 * Reads series files on a pool of worker threads, so that a caller can queue paths and collect the
 * finished series later by ticket. Submit appends a job and returns its index; Work takes queued
 * jobs in order and runs DecodeSeriesFile without the lock; Take hands the result over, waiting if
 * the job is running. The mutex guards the job list, the job states and the stop flag. Jobs stay
 * in the list after being taken or dropped, which keeps tickets valid as indexes.
 */
#include "ws/series/SeriesFileDecoder.h"

#include "SeriesWorker.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/image/ImageHost.h"
#include "ws/model/Display.h"
#include "ws/series/Series.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace ws {
namespace {

std::atomic<int> g_threads{0};

// The affinity mask counts only the processors this process may use: 4 when it is pinned to 4 of
// 16. The fallback can report 0 for unknown, hence the minimum of 1.
int ProcessorsOfThisProcess() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int n = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (n > 0) return n;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// A worker's series host: the user-interface thread checks the memory and
// unloads before it hands out a file and when it takes one.
class WorkerHost final : public ISeriesHost {
public:
    explicit WorkerHost(XML* templates) : templates_(templates) {}
    bool MemoryAvailable() override { return true; }
    void UnloadIdleSeries(Series*) override {}
    XML* OverlayTemplates() override { return templates_; }
    DICOMDatabase* Database() override { return nullptr; }

private:
    XML* templates_;
};

}  // namespace

int SeriesDecodeThreads() {
    const int set = g_threads.load();
    if (set > 0) return set;
    return std::clamp(ProcessorsOfThisProcess(), 1, SeriesFileDecoder::kMaxThreads);
}

// Zero or less returns to the automatic count; larger values are capped at kMaxThreads.
void SetSeriesDecodeThreads(int n) { g_threads.store(n <= 0 ? 0 : std::clamp(n, 1, SeriesFileDecoder::kMaxThreads)); }

// The result is never null; its stage tells how far the read got. The stage is advanced before
// each test, so an early return already carries the right one. A failed Read keeps its series,
// while an exception discards it.
std::unique_ptr<SeriesFileDecoder::Result> DecodeSeriesFile(const std::string& path, int bitDepthOverride,
                                                            XML* templates) {
    auto result = std::make_unique<SeriesFileDecoder::Result>();
    result->bitDepthOverride = bitDepthOverride;
    WorkerImageScope images;
    WorkerHost host(templates);
    WorkerSeriesScope series(host);
    try {
        DICOMDataObject dataSet;
        if (!dataSet.LoadFile(path.c_str(), false)) return result;
        result->stage = SeriesFileDecoder::Result::kNoPixelData;
        if (!dataSet.Find(0x7FE0, 0x0010)) return result;
        result->series = std::make_unique<Series>();
        result->series->bitDepthOverride = bitDepthOverride;
        const bool read = result->series->Read(dataSet, path.c_str(), false);
        result->stage = read ? SeriesFileDecoder::Result::kRead : SeriesFileDecoder::Result::kReadFailed;
    } catch (const std::bad_alloc&) {
        // Out of memory outside the frames: the file did not load.
        result->series.reset();
        result->stage = SeriesFileDecoder::Result::kReadFailed;
    } catch (const std::exception&) {
        // Nothing leaves a worker; the caller meets it on its own read.
        result->series.reset();
        result->stage = SeriesFileDecoder::Result::kReadFailed;
        result->threw = true;
    }
    result->messages = std::move(images.messages);
    return result;
}

// Each worker gets its own copy of the templates, so no XML object is shared between threads. All
// copies are in place before the first thread starts, because the threads index templates_ while
// it must no longer grow.
SeriesFileDecoder::SeriesFileDecoder(int threads, XML* templates) {
    EnsureDisplayProbed();
    threads = std::clamp(threads, 1, kMaxThreads);
    for (int i = 0; i < threads; ++i) {
        templates_.push_back(nullptr);
        if (templates) {
            templates_.back() = std::make_unique<XML>();
            templates_.back()->Assign(*templates);
        }
    }
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this, i] { Work(templates_[static_cast<std::size_t>(i)].get()); });
}

// Workers look at stopping_ only between jobs, so this waits for files being decoded; jobs still
// queued are not started.
SeriesFileDecoder::~SeriesFileDecoder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

int SeriesFileDecoder::Submit(const std::string& path, int bitDepthOverride) {
    int ticket = 0;
    {
        std::lock_guard lock(mutex_);
        auto job = std::make_unique<Job>();
        job->path = path;
        job->bitDepthOverride = bitDepthOverride;
        jobs_.push_back(std::move(job));
        ticket = static_cast<int>(jobs_.size()) - 1;
    }
    work_.notify_one();
    return ticket;
}

int SeriesFileDecoder::Submitted() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(jobs_.size());
}

// A result can be taken once. A job still queued is dropped instead of waited for and gives null,
// as do unknown tickets and jobs already taken or dropped.
std::unique_ptr<SeriesFileDecoder::Result> SeriesFileDecoder::Take(int ticket) {
    std::unique_lock lock(mutex_);
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= jobs_.size()) return nullptr;
    Job& job = *jobs_[static_cast<std::size_t>(ticket)];
    if (job.state == State::kQueued) {
        job.state = State::kDropped;
        return nullptr;
    }
    // The wait releases the mutex and Submit may grow jobs_ meanwhile; the reference stays valid
    // because the list holds pointers to the jobs.
    done_.wait(lock, [&] { return job.state != State::kRunning; });
    if (job.state != State::kDone) return nullptr;
    job.state = State::kDropped;
    return std::move(job.result);
}

// The ticket itself is kept, so DropAfter(-1) drops all jobs; likewise DropBefore(3) drops 0, 1
// and 2.
void SeriesFileDecoder::DropAfter(int ticket) {
    std::lock_guard lock(mutex_);
    Drop(static_cast<std::size_t>(std::max(ticket + 1, 0)), jobs_.size());
}

void SeriesFileDecoder::DropBefore(int ticket) {
    std::lock_guard lock(mutex_);
    Drop(0, std::min(jobs_.size(), static_cast<std::size_t>(std::max(ticket, 0))));
}

// The caller must hold the mutex. A running decode cannot be interrupted, so it is only flagged
// and Work discards its result at the end.
void SeriesFileDecoder::Drop(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        Job& job = *jobs_[i];
        if (job.state == State::kRunning) {
            job.dropWhenDone = true;
        } else {
            job.state = State::kDropped;
            job.result.reset();
        }
    }
}

void SeriesFileDecoder::Work(XML* templates) {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (nextQueued_ < jobs_.size() && jobs_[nextQueued_]->state != State::kQueued) ++nextQueued_;
        if (stopping_) return;
        if (nextQueued_ >= jobs_.size()) {
            // Waking up proves nothing by itself: the loop looks again for a queued job and at
            // stopping_.
            work_.wait(lock);
            continue;
        }
        Job& job = *jobs_[nextQueued_++];
        job.state = State::kRunning;
        const std::string path = job.path;
        const int bits = job.bitDepthOverride;
        lock.unlock();
        std::unique_ptr<Result> result = DecodeSeriesFile(path, bits, templates);
        lock.lock();
        if (job.dropWhenDone) {
            job.state = State::kDropped;
        } else {
            job.result = std::move(result);
            job.state = State::kDone;
        }
        // Dropped jobs are announced too, since a Take may be waiting for one and must return
        // null.
        done_.notify_all();
        if (job.state == State::kDropped) {
            // Freed outside the lock: the result may hold many images.
            lock.unlock();
            result.reset();
            lock.lock();
        }
    }
}

}  // namespace ws
