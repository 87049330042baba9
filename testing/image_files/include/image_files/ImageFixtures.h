#pragma once
// Image files and settings for the tests of the image object and the image
// box: CR images written through the DICOM kit, and an image environment
// over private folders.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "acq/dicomkit/LDicomDS.h"
#include <QGuiApplication>

#include "acq/imageobject/ImageEnvironment.h"
#include "qt_support/QtTestSupport.h"

namespace imageobject::test {

struct ImageSpec {
    std::uint16_t rows = 64;
    std::uint16_t columns = 48;
    std::uint16_t bitsStored = 12;
    std::optional<std::uint16_t> highBit;  // none: bits stored − 1
    std::uint16_t pixelRepresentation = 0;  // 1: signed samples
    std::string photometric = "MONOCHROME2";
    std::vector<std::uint16_t> pixels;  // rows × columns; empty: a ramp
    std::optional<double> windowCentre, windowWidth;
    std::string sopUid = "1.2.826.0.1.3680043.10.543.7.1";
    std::string seriesUid = "1.2.826.0.1.3680043.10.543.7";
    std::string studyUid = "1.2.826.0.1.3680043.10.543";
    std::string plateId, cassetteSize;
    std::string pixelSpacing = "0.1\\0.1";      // Imager Pixel Spacing (0018,1164)
    std::string calibratedSpacing;              // Pixel Spacing (0028,0030), written when given
    std::size_t truncateTo = 0;  // bytes of pixel data, 0: all
};

inline std::vector<std::uint16_t> Ramp(const ImageSpec& spec) {
    std::vector<std::uint16_t> pixels(std::size_t{spec.rows} * spec.columns);
    const unsigned top = (1u << spec.bitsStored) - 1u;
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 7919 % (top + 1));
    return pixels;
}

// A smooth 12-bit landscape of hills around 2048: a histogram with a shape
// and an image with visible structure at any zoom.
inline std::vector<std::uint16_t> Hills(std::uint16_t columns, std::uint16_t rows) {
    std::vector<std::uint16_t> pixels(std::size_t{rows} * columns);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double x = static_cast<double>(i % columns), y = static_cast<double>(i / columns);
        pixels[i] = static_cast<std::uint16_t>(2048 + 900 * std::sin(x / 37) * std::cos(y / 23) +
                                               500 * std::sin((x + y) / 11));
    }
    return pixels;
}

// A CR image file written through the kit.
inline bool WriteCrImage(const std::filesystem::path& path, const ImageSpec& spec) {
    using namespace dicomkit;
    LDicomDS ds;
    auto text = [&](std::uint32_t tag, std::uint16_t vrCode, const std::string& value) {
        if (pDICOMELEMENT e = ds.InsertElement(nullptr, tag, vrCode)) ds.SetStringValue(e, value);
    };
    auto shortValue = [&](std::uint32_t tag, std::uint16_t value) {
        if (pDICOMELEMENT e = ds.InsertElement(nullptr, tag, vr::US)) ds.SetShortValue(e, std::vector<std::uint16_t>{value});
    };
    text(Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    text(Tag(0x0008, 0x0018), vr::UI, spec.sopUid);
    text(Tag(0x0008, 0x0020), vr::DA, "20240105");
    text(Tag(0x0008, 0x0023), vr::DA, "20240105");
    text(Tag(0x0008, 0x0033), vr::TM, "093015");
    text(Tag(0x0008, 0x0060), vr::CS, "CR");
    text(Tag(0x0008, 0x0070), vr::LO, "Fenwright Zezurir");
    text(Tag(0x0010, 0x0010), vr::PN, "Doe^Rex");
    text(Tag(0x0010, 0x0020), vr::LO, "P1");
    text(Tag(0x0010, 0x0030), vr::DA, "20140315");
    text(Tag(0x0010, 0x0040), vr::CS, "M");
    text(Tag(0x0018, 0x1004), vr::LO, spec.plateId);
    text(Tag(0x0018, 0x1164), vr::DS, spec.pixelSpacing);
    if (!spec.calibratedSpacing.empty()) text(Tag(0x0028, 0x0030), vr::DS, spec.calibratedSpacing);
    text(Tag(0x0018, 0x1403), vr::CS, spec.cassetteSize);
    text(Tag(0x0020, 0x000D), vr::UI, spec.studyUid);
    text(Tag(0x0020, 0x000E), vr::UI, spec.seriesUid);
    text(Tag(0x0020, 0x0010), vr::SH, "S1");
    text(Tag(0x0020, 0x0011), vr::IS, "1");
    text(Tag(0x0020, 0x0013), vr::IS, "1");
    std::vector<std::uint16_t> pixels = spec.pixels.empty() ? Ramp(spec) : spec.pixels;
    KitBitmap bitmap{spec.rows, spec.columns, 16, pixels.data(), pixels.size() * 2};
    if (ds.InsertImage(bitmap, spec.photometric) != kSuccess) return false;
    shortValue(Tag(0x0028, 0x0101), spec.bitsStored);
    shortValue(Tag(0x0028, 0x0102), spec.highBit.value_or(static_cast<std::uint16_t>(spec.bitsStored - 1)));
    shortValue(Tag(0x0028, 0x0103), spec.pixelRepresentation);
    if (spec.windowCentre) text(Tag(0x0028, 0x1050), vr::DS, std::to_string(*spec.windowCentre));
    if (spec.windowWidth) text(Tag(0x0028, 0x1051), vr::DS, std::to_string(*spec.windowWidth));
    if (spec.truncateTo > 0) {
        pDICOMELEMENT e = ds.FindFirstElement(nullptr, kTagPixelData, false);
        std::vector<std::uint16_t> cut(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(spec.truncateTo / 2));
        ds.SetShortValue(e, cut);
    }
    return ds.SaveDS(path) == kSuccess;
}

// An environment over a storage and a spooler folder, in a GUI application
// (overlays draw text).
inline void UseFolders(const std::filesystem::path& storage, const std::filesystem::path& spooler) {
    testing_qt::EnsureApplication<QGuiApplication>();
    std::filesystem::create_directories(storage);
    std::filesystem::create_directories(spooler);
    ImageEnvironment environment;
    environment.imageStoragePath = storage;
    environment.spoolerFolder = spooler;
    environment.facilityName = "North Clinic";
    environment.fileSettings.uidRoot = "1.2.826.0.1.3680043.10.543";
    SetImageEnvironment(environment);
}

}  // namespace imageobject::test
