#pragma once
// Formatting of the scanned-image attributes: records of the attribute block,
// DICOM dates and times of the station, new UIDs. Made on the stack around
// each build of an attribute block.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"

namespace dicomutil {

class CScannerDICOMUtil {
public:
    CScannerDICOMUtil(const IClock& clock, IUidSource& uids) : clock_(clock), uids_(uids) {}
    virtual ~CScannerDICOMUtil() = default;

    // Writes one record (tag, VR code, `length`, then `length` bytes of
    // `value`) at `cursor` and advances the cursor to the next multiple of 8
    // after it. Padding bytes are not written: the block is zero-filled.
    // False, with nothing written, when the record does not fit the block or
    // the length does not fit its 16-bit field.
    static bool WriteAttribute(std::uint32_t tag, std::uint16_t vrCode, std::size_t length, const void* value,
                               std::span<std::uint8_t> block, std::size_t& cursor);
    static bool WriteText(std::uint32_t tag, std::uint16_t vrCode, std::string_view text,
                          std::span<std::uint8_t> block, std::size_t& cursor);
    static bool WriteUS(std::uint32_t tag, std::uint16_t value, std::span<std::uint8_t> block, std::size_t& cursor);
    static bool WriteSL(std::uint32_t tag, std::int32_t value, std::span<std::uint8_t> block, std::size_t& cursor);
    // The same record with the VR given as its two letters ("CS").
    static bool WriteTag(std::uint32_t tag, std::string_view vr, std::string_view value, std::span<std::uint8_t> block,
                         std::size_t& cursor);

    // Copies the value of the first record with `tag` into `destination`,
    // which is zero-filled first; `length` gets the value's length. False
    // (destination all zero, length 0) for a zero tag, an empty block or
    // destination, a tag not met, or a value longer than the destination.
    // A value that fills the destination has no terminating zero: read
    // texts by `length`, or with FindTagText.
    static bool FindTag(std::uint32_t tag, std::span<const std::uint8_t> block, std::span<std::uint8_t> destination,
                        std::size_t& length);
    // The value as text, by its length (up to the first zero byte within
    // it); nothing when the tag is not met or the value is longer than
    // `maxLength`.
    static std::optional<std::string> FindTagText(std::uint32_t tag, std::span<const std::uint8_t> block,
                                                  std::size_t maxLength);

    // An exam protocol is species_bodypart_view ("CANINE_THORAX_LAT"): the
    // body part is the text between the first and the second "_" (empty
    // without a second), the view position the text after the last "_"
    // (the whole name without one).
    static std::string BodyPartOfProtocol(std::string_view protocol);
    static std::string ViewPositionOfProtocol(std::string_view protocol);

    // Local date "YYYYMMDD" (8 characters).
    std::string GetDate() const;
    // Local time "HHMMSS", hours 00 to 23 (6 characters).
    std::string GetTime() const;
    // A new UID from the station's UID source.
    std::string MakeUID() { return uids_.MakeUID(); }

private:
    const IClock& clock_;
    IUidSource& uids_;
};

}  // namespace dicomutil
