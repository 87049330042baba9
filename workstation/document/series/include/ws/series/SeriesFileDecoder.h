#pragma once
// Image files read ahead into series of their own on up to eight worker
// threads, for the user-interface thread that asked for them. The workers
// touch nothing but the series they make: no host, no message, no progress
// (what the image code would have shown comes with the result); the
// user-interface thread takes each result when it gets to its file, in its
// own order, and alone changes the series it shows. A file no worker has
// started when it is wanted, or whose read-ahead was dropped, is not read
// by a worker at all: Take then says so and the caller reads it itself.
//
// The owner calls everything from one thread (the user-interface thread).
// Destruction drops what was not taken and waits for the files the workers
// have in hand; no thread is stopped in its work.

#include "ws/foundation/XML.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ws {

class Series;

// How many workers a load uses: at most 8, at most the processors this
// process may run on. 1 reads every file on the calling thread.
int SeriesDecodeThreads();
// For the benchmark and the tests: n clamped to 1..8; 0 goes back to the
// default.
void SetSeriesDecodeThreads(int n);

class SeriesFileDecoder {
public:
    static constexpr int kMaxThreads = 8;

    struct Result {
        enum Stage { kNoFile, kNoPixelData, kReadFailed, kRead };
        Stage stage = kNoFile;
        // The file read into a series of its own (kReadFailed, kRead).
        std::unique_ptr<Series> series;
        int bitDepthOverride = -1;
        // What the image code would have shown while reading.
        std::vector<std::string> messages;
        // The read ended in an exception other than running out of memory:
        // the caller reads the file itself, as it would have.
        bool threw = false;
    };

    // threads workers (1..8), each with its own copy of the overlay
    // templates (null: none). The display is probed here, before any
    // worker starts.
    SeriesFileDecoder(int threads, XML* templates);
    ~SeriesFileDecoder();
    SeriesFileDecoder(const SeriesFileDecoder&) = delete;
    SeriesFileDecoder& operator=(const SeriesFileDecoder&) = delete;

    // Queues a file; the ticket to take it with (0, 1, 2, ...).
    int Submit(const std::string& path, int bitDepthOverride);
    // Waits for a worker that has the file in hand; null when no worker
    // read it (not started yet, dropped, or an unknown ticket), which takes
    // it off the queue.
    std::unique_ptr<Result> Take(int ticket);
    // Read-ahead after (or before) the ticket is given up: files not
    // started are no longer read, results not taken are freed.
    void DropAfter(int ticket);
    void DropBefore(int ticket);
    int Submitted() const;

private:
    enum class State { kQueued, kRunning, kDone, kDropped };
    struct Job {
        std::string path;
        int bitDepthOverride = -1;
        State state = State::kQueued;
        bool dropWhenDone = false;
        std::unique_ptr<Result> result;
    };

    void Work(XML* templates);
    void Drop(std::size_t from, std::size_t to);

    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::size_t nextQueued_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<XML>> templates_;
    std::vector<std::thread> workers_;
};

// Reads one file into a new series as a worker does (on the calling
// thread, with the given templates): the stage it reached.
std::unique_ptr<SeriesFileDecoder::Result> DecodeSeriesFile(const std::string& path, int bitDepthOverride,
                                                            XML* templates);

}  // namespace ws
