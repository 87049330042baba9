#pragma once
// 16-bit grey TIFF files the tools write for people to look at: any viewer
// opens them. The controller's 12-bit display values are stretched to the
// full 16 bits (v × 65535 / 4095); raw 16-bit codes are stored as they are.
// Both are shown as on a light box, high values dark, as the device
// server's raw TIFF files are (white is zero): more exposure is darker, so a
// raw plate and its processed image look alike.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace greytiff {

enum class Samples {
    Display12,  // 0 … 4095 display values (larger ones count as 4095)
    Raw16,      // 16-bit codes
};

// width × height samples, row-major; false when the file cannot be written.
bool WriteGreyTiff(const std::filesystem::path& path, std::span<const std::uint16_t> samples, int width, int height,
                   Samples kind, const std::string& description);

}  // namespace greytiff
