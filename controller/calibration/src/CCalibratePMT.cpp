#include "calibration/CCalibratePMT.h"
#include "ksstrings/StringIds.h"

#include "ksstrings/BuiltInStrings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace calibration {

namespace sid = ksstrings::id;
namespace {

// Area of interest: a centred block of the scan.
constexpr int kAoiWidth = 400;
constexpr int kAoiHeight = 112;
constexpr std::uint16_t kSaturated = 65535;

// Supply voltages of the three scans.
constexpr double kVolts400 = 400.0;
constexpr double kVolts475 = 475.0;
constexpr double kVolts550 = 550.0;

// The PMT's divider chain in ohm: cathode, first stage, then the eight
// dynode stages whose voltages set the gain.
constexpr std::array<double, 10> kDividerChain{0, 347001, 115000, 115000, 115000,
                                               115000, 115000, 115000, 115000, 115000};
constexpr std::size_t kFirstDynode = 2;

// Counts per mR a plate should give at each speed class: the exposure-index
// reference count times the class's sensitivity.
constexpr double kReferenceCountsPerMr = 3165.56;
constexpr std::array<double, kSpeedClassCount> kSensitivity{0.25, 0.375, 0.5, 1, 1.5, 2, 4};

constexpr double kMaxVoltage800 = 750.0;  // highest PMT voltage speed class 800 may need
constexpr int kMaxMean550 = 60000;        // highest rounded mean of the 550 V scan
constexpr std::uint16_t kMaxTableVoltage = 65535;

int Rounded(double mean) { return static_cast<int>(mean + 0.5); }

std::string Format(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// The table holds 16-bit volts; a result out of that range (only when the
// scans make no gain law) is kept at the top rather than wrapped.
std::uint16_t TableVoltage(double volts) {
    const double v = std::trunc(volts + 0.5);
    if (!(v < kMaxTableVoltage)) return kMaxTableVoltage;
    return v > 0 ? static_cast<std::uint16_t>(v) : 0;
}

}  // namespace

CCalibratePMT::CCalibratePMT(LogSink log, StringSource strings)
    : log_(std::move(log)), strings_(std::move(strings)) {}

CCalibratePMT::~CCalibratePMT() = default;

void CCalibratePMT::Log(const std::string& line) const {
    if (log_) log_(line);
}

int CCalibratePMT::SetExposure(double exposureMr) {
    exposure_ = exposureMr;
    exposureSet_ = true;
    return kNoError;
}

int CCalibratePMT::AddImage(std::span<const std::uint16_t> samples, int width, int height, int index) {
    if (index < kImage400V || index > kImage550V) return kInternalError;
    ImageRecord image{width, height, index, 0, false, false};
    if (!MeasureAreaOfInterest(samples, image)) {
        Log(Format("Gain and speed class calibration error (%d): a %dx%d scan cannot hold the %dx%d area of "
                   "interest",
                   kInternalError, width, height, kAoiWidth, kAoiHeight));
        return kInternalError;
    }
    image.set = true;
    images_[static_cast<std::size_t>(index)] = image;
    return kNoError;
}

// Mean and saturation of the centred area of interest; false when the scan
// is smaller than the area or the samples do not fill the scan.
bool CCalibratePMT::MeasureAreaOfInterest(std::span<const std::uint16_t> samples, ImageRecord& image) {
    if (image.width < kAoiWidth || image.height < kAoiHeight) return false;
    if (samples.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) return false;
    const int left = (image.width - kAoiWidth) / 2;
    const int top = (image.height - kAoiHeight) / 2;
    std::uint64_t sum = 0;
    for (int row = top; row < top + kAoiHeight; ++row) {
        const auto line = samples.subspan(static_cast<std::size_t>(row) * image.width + left, kAoiWidth);
        for (std::uint16_t s : line) sum += s;
        image.saturated = image.saturated || std::find(line.begin(), line.end(), kSaturated) != line.end();
    }
    image.mean = static_cast<double>(sum) / (kAoiWidth * kAoiHeight);
    return true;
}

// Product over the dynode stages of each stage's voltage at 550 V over its
// voltage at 400 V (1.375 each, as every stage takes a fixed share).
double CCalibratePMT::StageGainRatio() {
    double total = 0;
    for (double r : kDividerChain) total += r;
    double product = 1;
    for (std::size_t i = kFirstDynode; i < kDividerChain.size(); ++i)
        product *= (kVolts550 * kDividerChain[i] / total) / (kVolts400 * kDividerChain[i] / total);
    return product;
}

int CCalibratePMT::Compute(SpeedClassTable& table) {
    const bool imagesSet = std::all_of(images_.begin(), images_.end(), [](const ImageRecord& i) { return i.set; });
    if (!exposureSet_ || !imagesSet) return kInternalError;
    alpha_ = std::log10(images_[kImage550V].mean / images_[kImage400V].mean) / std::log10(StageGainRatio());
    const double power = 1.0 / (stages_ * alpha_);
    for (int k = 0; k < kSpeedClassCount; ++k) {
        const double target = kReferenceCountsPerMr * kSensitivity[k] * exposure_;
        const double volts = kVolts475 * std::pow(target / images_[kImage475V].mean, power);
        table[k] = {static_cast<std::uint16_t>(k), TableVoltage(volts), 0};
    }
    return kNoError;
}

int CCalibratePMT::Verify(const SpeedClassTable& table) {
    if (!CheckMonotonic()) return kNotEquivalentError;
    if (!CheckSpeedClass800(table)) return kExposureTooLowError;
    if (!CheckNotSaturated()) return kExposureTooHighError;
    return kNoError;
}

bool CCalibratePMT::CheckMonotonic() {
    const double m400 = images_[kImage400V].mean, m475 = images_[kImage475V].mean, m550 = images_[kImage550V].mean;
    if (m400 < m475 && m475 < m550) return true;
    Log(Format("Gain and speed class calibration error (%d): exposures not equivalent", kNotEquivalentError));
    Log("\tMean exposure counts of the three images are not monotonic with Voltage");
    Log(Format("\t400V image: %d counts", Rounded(m400)));
    Log(Format("\t475V image: %d counts", Rounded(m475)));
    Log(Format("\t550V image: %d counts", Rounded(m550)));
    return false;
}

// A 400 V scan without counts makes the gain exponent infinite and every
// voltage 475 V; it is an exposure too low, not a pass.
bool CCalibratePMT::CheckSpeedClass800(const SpeedClassTable& table) {
    const double volts = table[kSpeedClassCount - 1].voltage;
    const bool noGainLaw = !std::isfinite(alpha_);
    if (volts <= kMaxVoltage800 && !noGainLaw) return true;
    Log(Format("Gain and speed class calibration error (%d): exposure too low", kExposureTooLowError));
    if (noGainLaw)
        Log(Format("\t400V image: mean exposure of %d counts gives no gain law", Rounded(images_[kImage400V].mean)));
    else
        Log(Format("\tPMT voltage of %.1fV at speed class 800 is greater than limit of %d", volts,
                   static_cast<int>(kMaxVoltage800)));
    return false;
}

bool CCalibratePMT::CheckNotSaturated() {
    const ImageRecord& image = images_[kImage550V];
    const int mean = Rounded(image.mean);
    if (!image.saturated && mean <= kMaxMean550) return true;
    Log(Format("Gain and speed class calibration error (%d): exposure too high", kExposureTooHighError));
    if (image.saturated) Log("\t550V image: AOI for PMT is saturated");
    if (mean > kMaxMean550)
        Log(Format("\t550V image: mean exposure of %d in AOI for PMT exceeds threshold of %d", mean, kMaxMean550));
    return false;
}

std::string CCalibratePMT::Text(int id) const {
    if (strings_) {
        std::string text = strings_(id);
        if (!text.empty()) return text;
    }
    const char* builtIn = ksstrings::BuiltInText(id);
    return builtIn ? builtIn : std::string();
}

std::string CCalibratePMT::GetCalibrationErrorText(int code) const {
    switch (code) {
    case kNoError: return Text(sid::kNoErrorText);
    case kUniformityBufferError: return "Could not allocate buffer for uniformity analysis";
    case kNotUniformError: return "Calibrated image is not uniform in intensity";
    case kNotEquivalentError:
    case kExposureTooLowError:
    case kExposureTooHighError:
    case kInternalError: return Text(sid::kNotEquivalentText + (code - kNotEquivalentError));
    case kNonSpecificError: return Text(sid::kNonSpecificText);
    default: break;
    }
    // The code goes in by substitution: a translated text is never a format.
    std::string text = Text(sid::kUnknownErrorText);
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(code));
    return text;
}

void CCalibratePMT::GetCalibrationErrorText(int code, char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return;
    const std::string text = GetCalibrationErrorText(code);
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace calibration
