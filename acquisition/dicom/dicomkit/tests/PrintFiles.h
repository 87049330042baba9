#pragma once
// Print files for the print tests: what the image object writes before an
// image goes on a film (a CR image with its window and imager pixel
// spacing), a ramp from left to right or one flat value.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "acq/dicomkit/LDicomDS.h"

namespace printfiles {

inline bool MakePrintFile(const std::filesystem::path& path, std::uint16_t rows, std::uint16_t columns,
                          const std::string& sopInstanceUid, double spacing = 0.1, int flat = -1) {
    using namespace dicomkit;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(rows) * columns);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = flat >= 0 ? static_cast<std::uint16_t>(flat)
                              : static_cast<std::uint16_t>((i % columns) * 4095 / (columns > 1 ? columns - 1 : 1));
    LDicomDS ds;
    auto text = [&ds](std::uint32_t tag, std::uint16_t vrCode, const std::string& value) {
        return ds.SetStringValue(ds.InsertElement(nullptr, tag, vrCode), value) == kSuccess;
    };
    const bool ok = text(Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1") &&
                    text(Tag(0x0008, 0x0018), vr::UI, sopInstanceUid) &&
                    text(Tag(0x0018, 0x1164), vr::DS, std::to_string(spacing) + "\\" + std::to_string(spacing)) &&
                    text(Tag(0x0028, 0x1050), vr::DS, "2048") && text(Tag(0x0028, 0x1051), vr::DS, "4096") &&
                    ds.InsertImage({rows, columns, 16, pixels.data(), pixels.size() * 2}, "MONOCHROME2") == kSuccess;
    if (!ok) return false;
    ds.SetShortValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x0101), false), std::vector<std::uint16_t>{12});
    ds.SetShortValue(ds.FindFirstElement(nullptr, Tag(0x0028, 0x0102), false), std::vector<std::uint16_t>{11});
    return ds.SaveDS(path) == kSuccess;
}

}  // namespace printfiles
