/*
 * Turns a calibration record into a text of labelled lines closed by a checksum, reads such a text
 * back, and names and finds the files that hold it. Writer and parser share the key constants and
 * one fixed line order, so a change on one side must be made on the other too. Parsing splits the
 * text, checks line count, header and CRC, and then converts the fields; one bad field refuses the
 * whole text. The newest file of a reader is chosen by name, without opening it. The functions
 * keep no state between calls.
 */
#include "calibration/PmtCalibrationFile.h"

#include "crc32/Crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace calibration {

namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "KSController PMT Calibration";
constexpr char kSerialKey[] = "Reader Serial Number=";
constexpr char kDateKey[] = "Calibration Date=";
constexpr char kExposureKey[] = "Average Exposure mR=";
constexpr char kCrcKey[] = "CRC-32=";
constexpr std::int32_t kSerialLimit = 100000;  // the controller keeps serials modulo 100000
constexpr int kHighestVoltage = 750;            // the reader's PMT limit
constexpr double kHighestExposureMr = 100.0;    // far beyond any plate; guards against garbage
// N stands for one digit; other characters must match exactly. IsDateTime walks the text against
// this picture.
constexpr char kDatePicture[] = "NN/NN/NN NN:NN:NN";

std::string SpeedClassKey(int k) { return "Speed Class " + std::to_string(k) + " PMT V="; }

std::uint32_t CrcOf(std::string_view text) {
    return crc32::Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), 0, text.size());
}

bool AllDigits(std::string_view text) {
    // The explicit empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole decimal number of at most `digits` digits within [low, high].
std::optional<long> Number(std::string_view text, std::size_t digits, long low, long high) {
    // Testing for digits first keeps out the blanks and signs strtol would accept. Leading zeros
    // count towards the length, so "0226" is refused where three digits are allowed.
    if (!AllDigits(text) || text.size() > digits) return std::nullopt;
    // The copy supplies the terminating zero that strtol needs and a string_view does not promise.
    const long value = std::strtol(std::string(text).c_str(), nullptr, 10);
    if (value < low || value > high) return std::nullopt;
    return value;
}

bool IsDateTime(std::string_view text) {
    if (text.size() != sizeof kDatePicture - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kDatePicture[i] == 'N' ? !digit : text[i] != kDatePicture[i]) return false;
    }
    // Reads two digits at a fixed offset: month 0, day 3, hour 9, minute 12, second 15. The loop
    // above must have passed, or these would not be digits. The day is compared with 31 whatever
    // the month.
    const auto field = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    return field(0) >= 1 && field(0) <= 12 && field(3) >= 1 && field(3) <= 31 && field(9) <= 23 &&
           field(12) <= 59 && field(15) <= 59;
}

std::optional<double> Exposure(std::string_view text) {
    const std::string copy(text);
    // strtod would also take signs, exponents, hexadecimal, "inf" and "nan"; this filter leaves
    // digits and points.
    if (copy.empty() || copy.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The end test refuses "1.2.3", where strtod stops after 1.2. Zero is refused as well.
    if (end != copy.c_str() + copy.size() || !(value > 0.0) || value > kHighestExposureMr) return std::nullopt;
    return value;
}

// The file's lines without their ends; a final line end is required.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into the caller's text and must not outlive it.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // An unfinished last line discards the whole result, so the parser's line count check then
        // fails.
        if (end == std::string_view::npos) return {};
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The bytes the CRC covers: every line before the CRC line, each ended by
// LF, so a copy whose line ends were turned into CR LF still reads.
std::string Covered(const std::vector<std::string_view>& lines) {
    std::string text;
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) (text += lines[i]) += '\n';
    return text;
}

std::optional<std::string_view> Value(std::string_view line, std::string_view key) {
    // substr shortens itself to a line shorter than the key, which then compares unequal. A key
    // with nothing after it yields an empty value, left to the converters to refuse.
    if (line.substr(0, key.size()) != key) return std::nullopt;
    return line.substr(key.size());
}

}  // namespace

std::string FormatPmtCalibrationFile(const PmtCalibrationRecord& record) {
    char buffer[64];
    std::string text = std::string(kHeader) + "\n";
    // Serial 1234 becomes 01234, and 123456 becomes 23456.
    std::snprintf(buffer, sizeof buffer, "%05d", static_cast<int>(record.readerSerial % kSerialLimit));
    text += std::string(kSerialKey) + buffer + "\n";
    text += std::string(kDateKey) + record.dateTime + "\n";
    std::snprintf(buffer, sizeof buffer, "%.3f", record.exposureMr);
    text += std::string(kExposureKey) + buffer + "\n";
    for (int k = 0; k < kSpeedClassCount; ++k)
        text += SpeedClassKey(k) + std::to_string(record.voltages[static_cast<std::size_t>(k)]) + "\n";
    // Taken before the CRC line is added, so it covers the same bytes as Covered. The parser
    // accepts just this form: eight digits, capital letters.
    std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(CrcOf(text)));
    return text + kCrcKey + buffer + "\n";
}

std::optional<PmtCalibrationRecord> ParsePmtCalibrationFile(std::string_view text) {
    const std::vector<std::string_view> lines = Lines(text);
    // Header, serial, date, exposure and CRC make five; each speed class adds one.
    constexpr std::size_t kLineCount = 5 + kSpeedClassCount;
    // Must come first: lines.back() and the fixed indexes below rely on this count.
    if (lines.size() != kLineCount || lines[0] != kHeader) return std::nullopt;

    const auto crc = Value(lines.back(), kCrcKey);
    if (!crc || crc->size() != 8 || crc->find_first_not_of("0123456789ABCDEF") != std::string_view::npos ||
        std::strtoul(std::string(*crc).c_str(), nullptr, 16) != CrcOf(Covered(lines)))
        return std::nullopt;

    PmtCalibrationRecord record;
    const auto serial = Value(lines[1], kSerialKey);
    const auto parsedSerial = serial ? Number(*serial, 5, 0, kSerialLimit - 1) : std::nullopt;
    const auto date = Value(lines[2], kDateKey);
    const auto exposureText = Value(lines[3], kExposureKey);
    const auto exposure = exposureText ? Exposure(*exposureText) : std::nullopt;
    if (!parsedSerial || !date || !IsDateTime(*date) || !exposure) return std::nullopt;
    record.readerSerial = static_cast<std::int32_t>(*parsedSerial);
    record.dateTime = std::string(*date);
    record.exposureMr = *exposure;
    for (int k = 0; k < kSpeedClassCount; ++k) {
        // The expected key contains k, so speed class lines in another order are refused.
        const auto value = Value(lines[static_cast<std::size_t>(4 + k)], SpeedClassKey(k));
        const auto volts = value ? Number(*value, 3, 1, kHighestVoltage) : std::nullopt;
        if (!volts) return std::nullopt;
        record.voltages[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(*volts);
    }
    return record;
}

PmtFileStatus ReadPmtCalibrationFile(const fs::path& path, PmtCalibrationRecord& record) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // The size is checked before anything is loaded. The error code overload makes a missing file
    // a status instead of an exception.
    if (ec || size == 0 || size > kPmtFileLimit) return PmtFileStatus::Unreadable;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) return PmtFileStatus::Unreadable;
    const auto parsed = ParsePmtCalibrationFile(text.str());
    if (!parsed) return PmtFileStatus::Invalid;
    // The caller's record is assigned only here, so it keeps its old content on the other results.
    record = *parsed;
    return PmtFileStatus::Read;
}

std::string CalibrationDateText(const std::tm& local) {
    char text[32];
    // tm_mon counts from 0 and tm_year from 1900, so 126 % 100 gives 26.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string RawCalibrationDateTime(const std::string& dateTime) {
    if (!IsDateTime(dateTime)) return {};
    std::string digits;
    for (char c : dateTime)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

std::string PmtCalibrationFileName(std::int32_t readerSerial, const std::tm& local) {
    char name[64];
    // Year first and zero padding make the order of names the order of time.
    std::snprintf(name, sizeof name, "PMT_%05d_%04d%02d%02d_%02d%02d%02d.txt",
                  static_cast<int>(readerSerial % kSerialLimit), local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

std::optional<fs::path> NewestPmtCalibrationFile(const fs::path& folder, std::int32_t readerSerial) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "PMT_%05d_", static_cast<int>(readerSerial % kSerialLimit));
    std::optional<fs::path> newest;
    std::error_code ec;
    // A folder that cannot be opened skips the loop and gives no result; an error on the way ends
    // the search with the newest name found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || it->path().extension() != ".txt") continue;
        // Comparing text is enough, since the candidates share the prefix and differ in the time
        // stamp.
        if (!newest || name > newest->filename().string()) newest = it->path();
    }
    return newest;
}

}  // namespace calibration
