/*
 * Writes and reads single records of an attribute block and formats the texts that go into them.
 * The typed writers all end in WriteAttribute, which alone checks the space and moves the cursor,
 * so a caller passes the same block and cursor from one write to the next. Reading goes through
 * FindAttribute, which walks from the start of the block. Dates and times come from the clock
 * given at construction.
 */
#include "dicomutil/CScannerDICOMUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dicomutil/ScannedImageAttributes.h"

namespace dicomutil {

namespace {

// Low byte first whatever the host's byte order: tag 0x00080060 becomes 60 00 08 00. `count` is at
// most 4, the bytes of a 32-bit value.
void PutLe(std::uint8_t* at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool CScannerDICOMUtil::WriteAttribute(std::uint32_t tag, std::uint16_t vrCode, std::size_t length,
                                       const void* value, std::span<std::uint8_t> block, std::size_t& cursor) {
    if (length > 0xFFFF || (length > 0 && value == nullptr)) return false;
    // The cursor is compared first because the unsigned subtraction would wrap. With 5 value bytes
    // RecordSize is 8 + 8 = 16: a block of 20 takes one such record, then refuses a second with 4
    // bytes left.
    if (cursor > block.size() || block.size() - cursor < RecordSize(length)) return false;
    std::uint8_t* at = block.data() + cursor;
    PutLe(at, tag, 4);
    PutLe(at + 4, vrCode, 2);
    PutLe(at + 6, static_cast<std::uint32_t>(length), 2);
    if (length > 0) std::memcpy(at + kRecordHeaderSize, value, length);
    cursor += RecordSize(length);
    return true;
}

// The exact size is stored, with no terminating zero. An empty text gives a record of the 8 header
// bytes alone.
bool CScannerDICOMUtil::WriteText(std::uint32_t tag, std::uint16_t vrCode, std::string_view text,
                                  std::span<std::uint8_t> block, std::size_t& cursor) {
    return WriteAttribute(tag, vrCode, text.size(), text.data(), block, cursor);
}

bool CScannerDICOMUtil::WriteUS(std::uint32_t tag, std::uint16_t value, std::span<std::uint8_t> block,
                                std::size_t& cursor) {
    std::uint8_t bytes[2];
    PutLe(bytes, value, 2);
    return WriteAttribute(tag, vr::US, sizeof bytes, bytes, block, cursor);
}

bool CScannerDICOMUtil::WriteSL(std::uint32_t tag, std::int32_t value, std::span<std::uint8_t> block,
                                std::size_t& cursor) {
    std::uint8_t bytes[4];
    // The cast keeps the two's complement bits: -2 is stored as FE FF FF FF.
    PutLe(bytes, static_cast<std::uint32_t>(value), 4);
    return WriteAttribute(tag, vr::SL, sizeof bytes, bytes, block, cursor);
}

bool CScannerDICOMUtil::WriteTag(std::uint32_t tag, std::string_view vr, std::string_view value,
                                 std::span<std::uint8_t> block, std::size_t& cursor) {
    // VrCode reads exactly two letters and does not check the length itself.
    if (vr.size() != 2) return false;
    return WriteText(tag, VrCode(vr), value, block, cursor);
}

bool CScannerDICOMUtil::FindTag(std::uint32_t tag, std::span<const std::uint8_t> block,
                                std::span<std::uint8_t> destination, std::size_t& length) {
    length = 0;
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    // Zero fill after the last record reads as records with tag 0, so a search for 0 would match
    // padding.
    if (tag == 0 || block.empty() || destination.empty()) return false;
    const auto value = FindAttribute(block, tag);
    if (!value || value->size() > destination.size()) return false;
    std::copy(value->begin(), value->end(), destination.begin());
    length = value->size();
    return true;
}

std::optional<std::string> CScannerDICOMUtil::FindTagText(std::uint32_t tag, std::span<const std::uint8_t> block,
                                                          std::size_t maxLength) {
    if (tag == 0) return std::nullopt;
    const auto value = FindAttribute(block, tag);
    if (!value || value->size() > maxLength) return std::nullopt;
    std::string text(value->begin(), value->end());
    // Without a zero byte find returns npos, the largest size_t, and the minimum keeps the whole
    // text.
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

// In "CANINE_THORAX_LAT" the separators are at 6 and 13, so 6 characters from 7 give "THORAX".
// Further parts do not matter here.
std::string CScannerDICOMUtil::BodyPartOfProtocol(std::string_view protocol) {
    const std::size_t first = protocol.find('_');
    const std::size_t second = first == std::string_view::npos ? first : protocol.find('_', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(protocol.substr(first + 1, second - first - 1));
}

// In the same name the last separator is at 13 and the text from 14 is "LAT". A name ending in "_"
// gives an empty view.
std::string CScannerDICOMUtil::ViewPositionOfProtocol(std::string_view protocol) {
    const std::size_t last = protocol.rfind('_');
    return std::string(last == std::string_view::npos ? protocol : protocol.substr(last + 1));
}

std::string CScannerDICOMUtil::GetDate() const {
    const LocalDateTime now = clock_.LocalNow();
    char text[16];
    // The remainders bound the width of each number so that the text fits the buffer; they leave
    // valid dates unchanged. 7 March 2024 gives "20240307".
    std::snprintf(text, sizeof text, "%04d%02d%02d", now.year % 10000, now.month % 100, now.day % 100);
    return text;
}

std::string CScannerDICOMUtil::GetTime() const {
    const LocalDateTime now = clock_.LocalNow();
    char text[16];
    // Leading zeros keep the width fixed: 9:05:03 gives "090503".
    std::snprintf(text, sizeof text, "%02d%02d%02d", now.hour % 100, now.minute % 100, now.second % 100);
    return text;
}

}  // namespace dicomutil
