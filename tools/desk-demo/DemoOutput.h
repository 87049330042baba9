#pragma once
// What the desk demo writes besides the image (tools/greytiff): the
// attribute block as text and the database rows a scan added.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace deskdemo {

// The image turned a quarter clockwise: `columns` × `rows` samples in,
// `rows` × `columns` out (the first row out is the first column in, read
// from the bottom up).
std::vector<std::uint16_t> TurnQuarterClockwise(std::span<const std::uint16_t> pixels, int columns, int rows);

// One line per record: tag, VR, length and value (texts as text, US and SL
// as numbers).
std::string DescribeAttributeBlock(std::span<const std::uint8_t> block);

// The rows of Scans and Scanners as text; `scansRows` gets the Scans count.
std::string DescribeUsageRows(const std::string& connectionString, int& scansRows);

}  // namespace deskdemo
