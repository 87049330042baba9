#pragma once
// What the image-processing thread waits for, in one place, so that every
// one of its waits ends when the controller disconnects or goes away:
//
// - The attribute hand-over. The client's thread builds a finished image's
//   attribute block right before it fires SCAN_FINISHED (the block names
//   the image's UIDs and gives the raw data file its final name, and the
//   application asks for both as soon as it hears of the image); the image
//   thread records the scan only after that, so the usage record carries
//   what the block says. The hop to the client's thread is the reason for
//   the wait; its limit keeps a client that stops pumping from stalling the
//   next plate (the scan is then recorded without waiting any longer).
// - The pacing pauses of the pipeline and the ready wait after a
//   calibration scan.
//
// Counting announcements and hand-overs (rather than one auto-reset flag)
// keeps a block built late from passing for the next image's.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ksctrl {

class CPlateHandshake {
public:
    enum class Outcome {
        Built,     // the client's thread took every announced image
        Ended,     // the controller disconnected or is going away
        TimedOut,  // the client's thread did not get to it in time
    };

    // Whether the controller runs (started and not disconnected); every
    // wait ends when it stops.
    void SetRunning(bool running);
    bool Running() const;
    // Any thread: a SCAN_FINISHED for the client was queued.
    void Announced();
    // The client's thread took a SCAN_FINISHED off its queue (built the
    // block, or dropped the event because it is no longer running).
    void Handled();
    // The image thread: waits until every announced image was handled.
    Outcome WaitHandled(std::chrono::nanoseconds limit);
    // The image thread: sleeps `duration` unless the controller stops
    // first; false when it stopped.
    bool Pause(std::chrono::nanoseconds duration);

private:
    void SkipOutstanding();  // mutex held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    std::uint64_t announced_ = 0;
    std::uint64_t handled_ = 0;
    std::uint64_t skipped_ = 0;  // hand-overs still to come that count for nothing
};

}  // namespace ksctrl
