#pragma once
// The PMT calibration file: one accepted gain and speed class calibration,
// kept in the controller's "Calibration History" folder when the operator
// accepts it, and read back by the maintenance dialog's restore so that a
// reader whose speed-class store was lost (board swap, cleared store) gets
// its calibrated voltages again without new exposures.
//
// A small text file a service engineer can read:
//
//   KSController PMT Calibration
//   Reader Serial Number=01234
//   Calibration Date=12/17/26 22:40:05
//   Average Exposure mR=1.000
//   Speed Class 0 PMT V=226
//   ... one line for each of the seven speed classes ...
//   CRC-32=1A2B3C4D
//
// The CRC-32 covers every byte before its own line, so a hand-edited or
// truncated file is refused rather than putting wrong voltages into a
// reader. Lines end with LF; CR LF is accepted when reading.

#include "calibration/CCalibratePMT.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calibration {

struct PmtCalibrationRecord {
    std::int32_t readerSerial = 0;  // 0 to 99999, as the controller keeps it
    std::string dateTime;           // "MM/DD/YY hh:mm:ss", the wizard's calibration date form
    double exposureMr = 0.0;        // the operator's average exposure
    std::array<std::uint16_t, kSpeedClassCount> voltages{};  // PMT volts of speed classes 0 to 6
};

// Files larger than this are not calibration files.
inline constexpr std::uintmax_t kPmtFileLimit = 4096;

enum class PmtFileStatus {
    Read,        // record filled
    Unreadable,  // cannot be opened or sized, empty, or larger than kPmtFileLimit
    Invalid,     // not a calibration file, a value out of range, or a CRC mismatch
};

std::string FormatPmtCalibrationFile(const PmtCalibrationRecord& record);
std::optional<PmtCalibrationRecord> ParsePmtCalibrationFile(std::string_view text);
PmtFileStatus ReadPmtCalibrationFile(const std::filesystem::path& path, PmtCalibrationRecord& record);

// "MM/DD/YY hh:mm:ss" of a local time.
std::string CalibrationDateText(const std::tm& local);
// The twelve digits "MMDDYYhhmmss" of a calibration date text, as the
// reader's speed-class table carries them; empty when the text is not of
// the form "MM/DD/YY hh:mm:ss".
std::string RawCalibrationDateTime(const std::string& dateTime);

// "PMT_<serial, 5 digits>_<YYYYMMDD>_<hhmmss>.txt": names of one reader sort
// by calibration time.
std::string PmtCalibrationFileName(std::int32_t readerSerial, const std::tm& local);
// The newest calibration file of the reader in `folder`, if any.
std::optional<std::filesystem::path> NewestPmtCalibrationFile(const std::filesystem::path& folder,
                                                              std::int32_t readerSerial);

}  // namespace calibration
