/*
 * Reads attribute blocks without copying: the values handed out are views into the caller's block
 * and last only as long as it does. Both lookups rest on the one walk in ForEachAttribute.
 */
#include "dicomutil/ScannedImageAttributes.h"

namespace dicomutil {

namespace {

// Starts at the highest byte, so 60 00 08 00 gives 0x00080060.
std::uint32_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

void ForEachAttribute(std::span<const std::uint8_t> block, const std::function<bool(const AttributeRecord&)>& visit) {
    std::size_t offset = 0;
    while (offset + kRecordHeaderSize <= block.size()) {
        AttributeRecord record;
        record.tag = ReadLe(block, offset, 4);
        record.vr = static_cast<std::uint16_t>(ReadLe(block, offset + 4, 2));
        const std::size_t length = ReadLe(block, offset + 6, 2);
        // The length comes from the block itself and is checked before the view is made.
        if (offset + kRecordHeaderSize + length > block.size()) return;
        record.value = block.subspan(offset + kRecordHeaderSize, length);
        if (!visit(record)) return;
        // Even an empty record moves on by 8 bytes, so the walk ends.
        offset += RecordSize(length);
    }
}

std::optional<std::span<const std::uint8_t>> FindAttribute(std::span<const std::uint8_t> block, std::uint32_t tag) {
    std::optional<std::span<const std::uint8_t>> found;
    ForEachAttribute(block, [&](const AttributeRecord& record) {
        if (record.tag == tag) found = record.value;
        // An empty value also counts as found and stops the walk.
        return !found;
    });
    return found;
}

std::optional<std::uint16_t> FindAttributeUS(std::span<const std::uint8_t> block, std::uint32_t tag) {
    const auto value = FindAttribute(block, tag);
    if (!value || value->size() != 2) return std::nullopt;
    return static_cast<std::uint16_t>(ReadLe(*value, 0, 2));
}

}  // namespace dicomutil
