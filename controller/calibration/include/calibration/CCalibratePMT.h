#pragma once
// The gain and speed class calculator: from three scans of uniformly exposed
// plates taken at 400 V, 475 V and 550 V and the average exposure the
// operator measured, it finds the gain law of the reader's photomultiplier
// (PMT) and the PMT voltage of each of the seven speed classes, and judges
// whether the three scans make a usable calibration.
//
// Plain arithmetic: the wizard dialog and the controller's image-processing
// thread feed it scans and show its result codes. Every message goes to the
// log sink, which the controller writes to its log even with logging off.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace calibration {

// Result codes of the calculation (shown with GetCalibrationErrorText).
inline constexpr int kNoError = 0;
inline constexpr int kUniformityBufferError = 114;  // uniformity analysis could not allocate
inline constexpr int kNotUniformError = 115;        // calibrated image not uniform
inline constexpr int kNotEquivalentError = 150;     // means do not rise with the voltage
inline constexpr int kExposureTooLowError = 151;    // speed class 800 would need more than 750 V
inline constexpr int kExposureTooHighError = 152;   // 550 V scan saturated or above 60000 counts
inline constexpr int kInternalError = 153;          // calculator used out of order or with unusable input
inline constexpr int kNonSpecificError = 65535;

// Image indexes: the three scan voltages.
inline constexpr int kImage400V = 0;
inline constexpr int kImage475V = 1;
inline constexpr int kImage550V = 2;

inline constexpr int kSpeedClassCount = 7;  // row 6 is speed class 800

// One row of the calculator's output; the third value is kept for the
// table's layout and left 0.
struct SpeedClassRow {
    std::uint16_t speedClass = 0;  // index 0 to 6
    std::uint16_t voltage = 0;     // PMT voltage in volts
    std::uint16_t unused = 0;
};
using SpeedClassTable = std::array<SpeedClassRow, kSpeedClassCount>;

// One log line, without line end.
using LogSink = std::function<void(const std::string& line)>;
// The controller's string table by number (empty text: not there); without
// one the built-in English texts are used.
using StringSource = std::function<std::string(int id)>;

class CCalibratePMT {
public:
    explicit CCalibratePMT(LogSink log = {}, StringSource strings = {});
    virtual ~CCalibratePMT();

    // The confirmed average exposure in mR; 0.
    int SetExposure(double exposureMr);
    // A scan of width × height row-major samples under index 0, 1 or 2;
    // measures its area of interest. 0, or 153 for an index out of range or
    // a scan that cannot hold the area of interest.
    int AddImage(std::span<const std::uint16_t> samples, int width, int height, int index);
    // The gain exponent and the speed-class voltages; 153 unless the
    // exposure and all three scans are there.
    int Compute(SpeedClassTable& table);
    // The checks of a computed table: 0, 150, 151 or 152.
    int Verify(const SpeedClassTable& table);

    // The text of a result code, cut to the buffer (size counts the ending zero).
    void GetCalibrationErrorText(int code, char* buffer, std::size_t size) const;
    std::string GetCalibrationErrorText(int code) const;

    double GainExponent() const { return alpha_; }
    double Mean(int index) const { return images_[static_cast<std::size_t>(index)].mean; }

private:
    struct ImageRecord {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t index = 0;
        double mean = 0;           // of the area of interest
        bool set = false;
        bool saturated = false;    // kept for the 550 V scan
    };

    bool MeasureAreaOfInterest(std::span<const std::uint16_t> samples, ImageRecord& image);
    static double StageGainRatio();
    bool CheckMonotonic();
    bool CheckSpeedClass800(const SpeedClassTable& table);
    bool CheckNotSaturated();
    std::string Text(int id) const;
    void Log(const std::string& line) const;

    LogSink log_;
    StringSource strings_;
    double alpha_ = 0;            // per-stage exponent of the gain law
    std::int32_t stages_ = 8;     // dynode stages N
    double exposure_ = 0;         // mR
    bool exposureSet_ = false;
    std::array<ImageRecord, 3> images_{};
};

}  // namespace calibration
