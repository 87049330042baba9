#pragma once
// What the desk demo writes besides the image (tools/greytiff): the
// attribute block as text and the database rows a scan added.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace deskdemo {

// One line per record: tag, VR, length and value (texts as text, US and SL
// as numbers).
std::string DescribeAttributeBlock(std::span<const std::uint8_t> block);

// The rows of Scans and Scanners as text; `scansRows` gets the Scans count.
std::string DescribeUsageRows(const std::string& connectionString, int& scansRows);

}  // namespace deskdemo
