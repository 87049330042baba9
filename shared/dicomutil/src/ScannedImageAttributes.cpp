#include "dicomutil/ScannedImageAttributes.h"

namespace dicomutil {

namespace {

std::uint32_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FindAttribute(std::span<const std::uint8_t> block, std::uint32_t tag) {
    std::size_t offset = 0;
    while (offset + kRecordHeaderSize <= block.size()) {
        const std::uint32_t recordTag = ReadLe(block, offset, 4);
        const std::size_t length = ReadLe(block, offset + 6, 2);
        if (offset + kRecordHeaderSize + length > block.size()) return std::nullopt;
        if (recordTag == tag) return block.subspan(offset + kRecordHeaderSize, length);
        offset += RecordSize(length);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> FindAttributeUS(std::span<const std::uint8_t> block, std::uint32_t tag) {
    const auto value = FindAttribute(block, tag);
    if (!value || value->size() != 2) return std::nullopt;
    return static_cast<std::uint16_t>(ReadLe(*value, 0, 2));
}

}  // namespace dicomutil
