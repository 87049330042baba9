/*
 * Turns a single-channel DICOM file into an 8-bit grey JPEG. The file is loaded and decoded, its
 * samples are rescaled by slope and intercept, and a grey window maps the results to 0 to 255. The
 * window comes from the file if usable, otherwise from the image's own range. Each failure returns
 * false with a text in error, which success leaves untouched.
 */
#include "acq/app/JpegExport.h"

#include "acq/dicomkit/LDicomDS.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace app {

namespace {

using dicomkit::Tag;

// Reads the first value of an element as a number. A missing element, empty text and text that
// stod rejects all give nullopt, so the caller can supply a default.
std::optional<double> Number(const dicomkit::LDicomDS& data, std::uint32_t tag) {
    const dicomkit::pDICOMELEMENT element = data.FindFirstElement(nullptr, tag, false);
    if (element == nullptr) return std::nullopt;
    const std::optional<std::string> text = data.GetStringValue(element, 0);
    if (!text || text->empty()) return std::nullopt;
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool SaveDicomAsJpeg(const std::filesystem::path& dicom, const std::filesystem::path& jpeg, std::string& error) {
    dicomkit::LDicomDS data;
    if (const int result = data.LoadDS(dicom); result != dicomkit::kSuccess) {
        error = "the export copy could not be read (" + std::to_string(result) + ")";
        return false;
    }
    dicomkit::KitImage image;
    if (const int result = data.GetImage(image); result != dicomkit::kSuccess) {
        error = "the export copy's pixels could not be decoded (" + std::to_string(result) + ")";
        return false;
    }
    // Widening rows first keeps the product out of int arithmetic, which large images could
    // overflow.
    const std::size_t count = std::size_t{image.rows} * image.columns;
    const std::size_t bytesPerSample = image.bitsAllocated == 16 ? 2 : image.bitsAllocated == 8 ? 1 : 0;
    if (count == 0 || image.samplesPerPixel != 1 || bytesPerSample == 0 ||
        image.samples.size() < count * bytesPerSample) {
        error = "the export copy is not a grey image of 8 or 16 bits";
        return false;
    }
    const bool isSigned = image.pixelRepresentation != 0;
    auto sample = [&](std::size_t i) -> double {
        if (bytesPerSample == 1)
            return isSigned ? static_cast<std::int8_t>(image.samples[i]) : image.samples[i];
        std::uint16_t raw;
        // The copy avoids reading a 16-bit value through a byte pointer that may not be aligned
        // for it.
        std::memcpy(&raw, &image.samples[2 * i], 2);
        return isSigned ? static_cast<std::int16_t>(raw) : raw;
    };
    const double slope = Number(data, Tag(0x0028, 0x1053)).value_or(1.0);
    const double intercept = Number(data, Tag(0x0028, 0x1052)).value_or(0.0);
    double low = 0, high = 0;
    const std::optional<double> center = Number(data, Tag(0x0028, 0x1050));
    const std::optional<double> width = Number(data, Tag(0x0028, 0x1051));
    // A center of 40 and a width of 400 give the range -160 to 240. A width below 1 is ignored and
    // the image's lowest and highest rescaled values are used instead.
    if (center && width && *width >= 1) {
        low = *center - *width / 2;
        high = *center + *width / 2;
    } else {
        low = std::numeric_limits<double>::max();
        high = std::numeric_limits<double>::lowest();
        for (std::size_t i = 0; i < count; ++i) {
            const double value = sample(i) * slope + intercept;
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    // A flat image has high equal to low; the minimum of 1 prevents a division by zero.
    const double span = std::max(1.0, high - low);
    const bool invert = image.photometric == "MONOCHROME1";
    QImage grey(image.columns, image.rows, QImage::Format_Grayscale8);
    for (std::uint16_t y = 0; y < image.rows; ++y) {
        // Qt pads rows to a multiple of four bytes, so the start of each row must be asked for.
        std::uint8_t* line = grey.scanLine(y);
        for (std::uint16_t x = 0; x < image.columns; ++x) {
            const double value = sample(std::size_t{y} * image.columns + x) * slope + intercept;
            const double level = std::clamp((value - low) / span, 0.0, 1.0) * 255.0;
            // With the range -160 to 240, a value of 40 gives 0.5, then 127.5, which rounds to
            // 128; MONOCHROME1 turns that into 127.
            const auto byte = static_cast<std::uint8_t>(std::lround(level));
            line[x] = invert ? static_cast<std::uint8_t>(255 - byte) : byte;
        }
    }
    if (!grey.save(QString::fromStdString(jpeg.string()), "JPEG", kJpegQuality)) {
        error = "the JPEG file could not be written";
        return false;
    }
    return true;
}

}  // namespace app
