#pragma once
// What the image pipeline needs of its controller: the scan parameters as
// they stand, the two-plate flag, the plate-done handshake with the reader
// session, the scan events, the message boxes (through the prompt form, on
// whichever thread runs the step), the pacing sleeps and the exam lookup.
// The controller implements it; tests and the benchmark use small owners.

#include "imaging/IControllerMessages.h"

#include "Quillon.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ksctrl {

// The scan parameters a plate is processed with, read once per plate.
struct PlateParameters {
    bool stitch = false;
    bool bypass = false;      // the "BypassQuillon" setting
    std::int32_t resolution = 150;
    std::int32_t plateType = 0;
    std::string examProtocol;
    // Degrees clockwise that turn a single plate of this exam upright (its
    // exam's twelfth field): the image, its raw data and its reprocessing
    // all stand upright then. A pair of plates is stitched as read.
    std::int32_t uprightTurn = 0;
    bool calibrating = false;   // the calibration wizard collects scans
    int calibrationImage = 0;   // 0, 1, 2: the 400, 475, 550 V scan
};

class IImageOwner : public imaging::IControllerMessages {
public:
    virtual PlateParameters CurrentPlateParameters() const = 0;
    virtual bool SecondPlatePending() const = 0;
    virtual void SetSecondPlatePending(bool pending) = 0;
    // The plate-done event of the reader session (two-plate scans).
    virtual void SignalPlateDone() = 0;
    // Queues OnScan for the client's thread.
    virtual void PostScan(std::int32_t state, const std::string& text, std::int32_t percentage) = 0;
    // Queues OnNotify for the client's thread.
    virtual void PostNotify(std::int32_t /*status*/, const std::string& /*text*/) {}
    virtual void SleepMs(std::int64_t ms) const = 0;
    virtual std::optional<QuillonParams> ExamParameters(const std::string& protocol) const = 0;
    virtual std::string ResourceText(int id) const = 0;
    virtual void LogLine(const std::string& text, bool forced) const = 0;
    // Whether the image libraries should keep their diagnostic logs (the
    // controller's log is switched on).
    virtual bool LibraryLogs() const { return false; }
    // Threads of an enhancement run; 0 for the enhancement library's own
    // default (every processor the process may use).
    virtual std::int32_t EnhancementThreads() const { return 0; }
};

}  // namespace ksctrl
