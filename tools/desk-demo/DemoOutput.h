#pragma once
// What the desk demo writes: the processed image as a 16-bit TIFF, the
// attribute block as text and the database rows a scan added.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace deskdemo {

// 12-bit display values stretched to 16 bits (v × 65535 / 4095), shown as
// MONOCHROME1 is meant: high values dark.
bool WriteDisplayTiff(const std::filesystem::path& path, const std::vector<std::uint16_t>& pixels, int width,
                      int height);

// One line per record: tag, VR, length and value (texts as text, US and SL
// as numbers).
std::string DescribeAttributeBlock(std::span<const std::uint8_t> block);

// The rows of Scans and Scanners as text; `scansRows` gets the Scans count.
std::string DescribeUsageRows(const std::string& connectionString, int& scansRows);

}  // namespace deskdemo
