#pragma once
// What the reader session needs of its controller: the client's events, the
// scan as the client set it up, the hand-over of plates to the image
// pipeline, two usage notes, two settings and the prompt and clock. The
// controller implements it; the session reaches nothing else of it.
//
// Threads: the device server's event thread calls every member; Prompt,
// SleepMs and PumpOwnMessages are also called on the client's thread
// (opening and closing the reader).

#include "platform/Prompt.h"
#include "vanto/ImageBlock.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace ksctrl {

// The scan the client set up, as the session needs it.
struct SessionScan {
    bool stitch = false;              // a two-plate scan
    bool secondPlatePending = false;  // its first plate is in
    std::int32_t resolution = 150;    // pixels per inch
    std::uint16_t speedClass = 0;
    std::int32_t combinationType = 0;
    bool calibrating = false;         // a calibration scan: the calibration strip
    int calibrationImage = 0;         // which of the three
};

class ISessionOwner {
public:
    // A client event (a kind of EventKind), queued for the client's thread.
    virtual void PostEvent(int kind, std::int32_t state, const std::string& text, std::int32_t percentage = 0) = 0;
    // The second plate of a two-plate scan is due.
    virtual void PostSecondPlate() = 0;
    // Fires what is queued, when called on the client's thread.
    virtual void PumpOwnMessages() = 0;
    virtual SessionScan ScanSetup() const = 0;
    // A plate the reader delivered, for the image-processing thread (which
    // owns the block from now on).
    virtual void HandOverPlate(vanto::ImageBlock* block) = 0;
    // The reader reported an error (counted while calibrating).
    virtual void ReaderErrorReported() = 0;
    // A manual erase ended: counted in the usage records.
    virtual void ManualEraseDone() = 0;
    // The "AutoPark" setting: park the optics before closing the reader.
    virtual bool AutoPark() const = 0;
    // The device server's limited I/O password, which the session passes.
    virtual std::string DeviceLimitedPassword() const = 0;
    virtual platform::IPrompt& Prompt() const = 0;
    virtual void SleepMs(std::int64_t ms) const = 0;
    virtual std::chrono::nanoseconds RealTime(std::int64_t ms) const = 0;

protected:
    ~ISessionOwner() = default;
};

}  // namespace ksctrl
