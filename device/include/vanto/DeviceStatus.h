/*
 * Expands one X-macro table into integer constants and a constexpr array, and builds on that array
 * the text shown to people. A status travels as a plain number: FindStatus looks it up in the
 * array, and DescribeStatus falls back to a description by range when the lookup finds nothing. It
 * is constant data plus functions without state, so there is no set-up call and any thread may use
 * it. The table macro stays defined after the header, so another file can expand it with an X of
 * its own.
 */
#pragma once
// Device status codes: the value every IScanner method leaves in its status
// out-parameter and the argument of an Error event. Reader error numbers
// (1 to 65535) and kit statuses pass through unchanged beside these.
//
// One table gives each code its constant, its name and what it means, so
// that the constants the code uses and the names the tools print can never
// drift apart: vanto::status::kNoReader is 4202, and DescribeStatus(4202)
// reads "4202 NoReader (no matching reader attached within 3000 ms)".

#include <cstdio>
#include <string>
#include <string_view>

// X(constant, value, meaning)
#define VANTO_DEVICE_STATUS_TABLE(X) \
    X(kSuccess, 0, "success")                                                                                       \
    /* Reader engine */                                                                                             \
    X(kWrongState, 4101, "call not allowed in this reader state")                                                   \
    X(kThreadNotCreated, 4102, "the device thread could not start")                                                 \
    X(kUnknownCommandType, 4103, "low-level command type not known")                                                \
    X(kArgumentOutOfRange, 4104, "argument out of range: scan area, resolution, PMT, image mode or erase time")     \
    X(kNoImageMemory, 4105, "the scan's image memory could not be allocated")                                       \
    X(kSpinLost, 4107, "reader fell below motion mode while starting")                                              \
    X(kSpinningLost, 4108, "reader fell below motion mode while spinning")                                          \
    X(kDriveStoppedSpinning, 4109, "carousel drive stopped while spinning")                                         \
    X(kScanNotStarted, 4110, "scan not started within 34000 ms")                                                    \
    X(kScanReaderNotReady, 4111, "reader status 2 to 4 while scanning")                                             \
    X(kStoppingLost, 4113, "reader fell below motion mode while stopping")                                          \
    X(kDetectionLost, 4114, "reader fell below motion mode during carousel detection")                              \
    X(kParkingLost, 4115, "reader fell below motion mode while parking")                                            \
    X(kAxisBusyAtPark, 4116, "Y axis neither at rest nor uninitialised at Park")                                    \
    X(kEraseReaderNotReady, 4117, "reader status below 5 while erasing")                                            \
    X(kDriveStoppedErasing, 4118, "carousel drive stopped while erasing")                                           \
    X(kNoEraser, 4119, "the reader has no eraser")                                                                  \
    X(kImageBlockNotAllocated, 4120, "the ImageBuffer block could not be allocated")                                \
    X(kInitFault, 4121, "reader fault while initialising (state 1, reader status 0)")                               \
    X(kInitFatal, 4122, "fatal reader fault while initialising (state 1, reader status 1)")                         \
    X(kInitScanning, 4123, "reader still scanning while initialising (state 1, reader status 6)")                   \
    X(kInitErasing, 4124, "reader still erasing while initialising (state 1, reader status 7)")                     \
    X(kDoorOpenFault, 4125, "reader fault with the door open (state 2, reader status 0)")                           \
    X(kDoorOpenFatal, 4126, "fatal reader fault with the door open (state 2, reader status 1)")                     \
    X(kReadyFault, 4127, "reader fault while ready (state 3, reader status 0)")                                     \
    X(kReadyFatal, 4128, "fatal reader fault while ready (state 3, reader status 1)")                               \
    X(kStartingFault, 4130, "reader fault while starting (state 4, reader status 0)")                               \
    X(kStartingFatal, 4131, "fatal reader fault while starting (state 4, reader status 1)")                         \
    X(kSpinningFault, 4132, "reader fault while spinning (state 5, reader status 0)")                               \
    X(kSpinningFatal, 4133, "fatal reader fault while spinning (state 5, reader status 1)")                         \
    X(kScanningFault, 4134, "reader fault while scanning (state 6, reader status 0)")                               \
    X(kNotSettled, 4136, "reader did not settle within 30000 ms in Open")                                           \
    X(kInitTimeout, 4139, "initialising (state 1) lasted 20000 ms")                                                 \
    X(kStartTimeout, 4140, "starting (state 4) lasted 20000 ms")                                                    \
    X(kNoImageData, 4138, "no image data for 5000 ms while scanning")                                               \
    X(kStopTimeout, 4141, "stopping (state 7) lasted 70000 ms")                                                     \
    X(kDetectionTimeout, 4142, "carousel detection (state 8) lasted 20000 ms")                                      \
    X(kParkTimeout, 4143, "parking (state 9) lasted 20000 ms")                                                      \
    X(kDriveStoppedKnownType, 4144, "drive stopped in state 4, carousel known")                                     \
    X(kDriveStoppedNoCarousel, 4145, "drive stopped in state 4, no carousel")                                       \
    X(kDriveStoppedTypeUnknown, 4146, "drive stopped in state 4, carousel type still unknown")                      \
    X(kDriveStoppedTypeUnreadable, 4147, "drive stopped in state 4, the reader reported 254 (carousel unreadable)") \
    X(kCarouselNotValid, 4148, "carousel type not valid for the device family")                                     \
    X(kEraseNotStarted, 4149, "erase not started within 34000 ms")                                                  \
    X(kEraseFault, 4150, "reader fault while erasing (state 10, reader status 0)")                                  \
    X(kEraseFatal, 4151, "fatal reader fault while erasing (state 10, reader status 1)")                            \
    X(kNoSpeedTable, 4153, "ScanSC/ScanExSC without a speed-class table")                                           \
    X(kScanningFatal, 4235, "fatal reader fault while scanning (state 6, reader status 1; 4135 is never used)")     \
    /* USB link */                                                                                                  \
    X(kLinkInitFailed, 4201, "kit Init failed, or an unknown match mode")                                           \
    X(kNoReader, 4202, "no matching reader attached within 3000 ms")                                                \
    X(kDetached, 4203, "the reader was unplugged")                                                                  \
    X(kPayloadTooLong, 4204, "command payload above 63 bytes")                                                      \
    X(kReplyTooLong, 4205, "requested reply above 63 bytes")                                                        \
    X(kOutFailed, 4206, "bulk OUT failed twice")                                                                    \
    X(kInFailed, 4207, "bulk IN failed twice")                                                                      \
    X(kReplyLength, 4208, "reply length differs from the expected one")                                             \
    X(kImageReadFailed, 4209, "image pipe read failed")                                                             \
    X(kFailedWithoutNumber, 4210, "status 0xFF without a one-byte error number")                                    \
    X(kTextNotHex, 4211, "text reply digits are not hexadecimal")                                                   \
    X(kPipeResetFailed, 4212, "pipe reset failed")                                                                  \
    X(kControlFailed, 4213, "vendor control request failed")                                                        \
    X(kDeviceInfoFailed, 4214, "device information not available")                                                  \
    /* Firmware download from an Intel HEX file (the whole file is checked before */                                \
    /* the microcontroller is held in reset) */                                                                     \
    X(kHexOpenFailed, 4215, "HEX file cannot be opened, or is no regular file")                                     \
    X(kHexReadFailed, 4216, "HEX file unreadable, above 256 KiB, or it ends before its end record")                 \
    X(kHexMalformed, 4217, "record not in HEX form, above 16 data bytes, or bad checksum")                          \
    X(kHexOutOfRange, 4218, "record reaches beyond controller address 0x3FFF")                                      \
    X(kHexWriteFailed, 4219, "a record's write into the controller failed")                                         \
    /* Speed-class table stored by low-level command type 92 (the text is checked */                                \
    /* whole before the reader is touched; the store is read back before use) */                                    \
    X(kSpeedTableTextInvalid, 4220, "speed-class table text not valid")                                             \
    X(kSpeedTableNotKept, 4221, "reader did not keep the speed-class table")                                        \
    /* Low-level I/O gate */                                                                                        \
    X(kWrongPassword, 4001, "wrong password for a low-level member")                                                \
    X(kFullPasswordNotSet, 4002, "the full I/O level is locked: no password set on this station")                   \
    /* TIFF writer and image folder */                                                                              \
    X(kNoFreeFileName, 4251, "no free file name after 50 × 26 attempts")                                            \
    X(kNoFileOpen, 4252, "line written while no file is open")                                                      \
    X(kWriteFailed, 4253, "write failed or short")                                                                  \
    X(kSeekFailed, 4254, "file positioning failed")                                                                 \
    X(kLengthFailed, 4255, "file could not be given its length")                                                    \
    X(kValueTooLong, 4256, "directory value longer than 0xFFFE bytes")                                              \
    X(kBadDirectoryIndex, 4257, "directory index above 23")                                                         \
    X(kFolderNotCreated, 4258, "image folder could not be created")

namespace vanto::status {

// Uses only the first two columns, so the row for 4202 becomes an inline constexpr int kNoReader
// with that value. The inline lets the source files that include this header share one object, and
// constexpr lets the codes serve as case labels. Two rows with the same constant name would stop
// the build here as a redefinition.
#define VANTO_STATUS_CONSTANT(constant, value, meaning) inline constexpr int constant = value;
// The rows are joined by backslashes into one logical line. That is why the section notes inside
// the table use the closed comment form: a double-slash comment would swallow the rows after it. A
// meaning may hold commas because it is a string literal, which the preprocessor takes as one
// argument.
VANTO_DEVICE_STATUS_TABLE(VANTO_STATUS_CONSTANT)
#undef VANTO_STATUS_CONSTANT

struct StatusEntry {
    // Nothing checks at compile time that codes are unique. Two constants given the same number
    // would build, and FindStatus would return the earlier row for both.
    int code;
    // Points one character into the string literal made from the constant's spelling, so it lives
    // as long as the program and can be kept without a copy.
    std::string_view name;     // the constant without its "k"
    std::string_view meaning;
};

// The second expansion keeps the order of the table, which is not numeric: 4138 stands after 4140,
// 4235 after 4153, and 4001 after 4221. A binary search would therefore miss entries. The name
// comes from the # operator, so renaming a constant also changes what DescribeStatus prints, and
// substr(1) drops the first character whatever it is: a constant without a one-letter prefix would
// lose part of its name.
inline constexpr StatusEntry kStatusTable[] = {
#define VANTO_STATUS_ENTRY(constant, value, meaning) {value, std::string_view(#constant).substr(1), meaning},
    VANTO_DEVICE_STATUS_TABLE(VANTO_STATUS_ENTRY)
#undef VANTO_STATUS_ENTRY
};

// The entry of a code of this table; null for a code the device server
// only passes through (a reader error number, a kit status).
constexpr const StatusEntry* FindStatus(int code) {
    // Walks the rows from the top and stops at the first match, so it relies on no numeric order.
    // The address returned is that of an element of the one shared inline array: it stays valid
    // for the whole run and the caller frees nothing.
    for (const StatusEntry& entry : kStatusTable)
        if (entry.code == code) return &entry;
    // Also reached for gaps inside the numbered ranges, such as 4106, 4112 or 4135, not just for
    // numbers far outside them. Callers have to test for null before they read name or meaning.
    return nullptr;
}

// The code with its name, for people: "4104 ArgumentOutOfRange (argument
// out of range: ...)"; a number the device server passes through is named
// as a reader error (1 to 65535) or a USB kit status (above).
inline std::string DescribeStatus(long long code) {
    // The range test comes before the narrowing to int, so a large number cannot fold onto a table
    // code: 4294971498 is 2^32 + 4202 and could otherwise be named NoReader. The table wins over
    // the ranges below, so a reader error number that equals a table code gets that code's name.
    const StatusEntry* entry = code >= 0 && code <= 0xFFFF ? FindStatus(static_cast<int>(code)) : nullptr;
    // Joined as strings and not printed into the buffer below, because a meaning can be longer
    // than its 64 bytes: the one of 4104 alone has 75 characters and would be cut.
    if (entry) return std::to_string(code) + " " + std::string(entry->name) + " (" + std::string(entry->meaning) + ")";
    // Large enough for the longest of the three texts: a kit status near the top of long long
    // takes 19 digits, 19 characters of wording, 16 hex digits and a bracket, 55 in all plus the
    // terminator. Count again before making the wording longer, since snprintf cuts without an
    // error.
    char text[64];
    // Three ranges cover what the table did not name: 5000 gives "5000 (reader error number)",
    // 70000 gives "70000 (USB kit status 0x00011170)", and the last branch gets negative numbers
    // only, because 0 was found in the table. A kit status with its top bit set must therefore
    // arrive as its unsigned value: 0x80000001 passed as 2147483649 reaches the kit branch, but
    // from a signed 32-bit int it would be negative and miss it.
    if (code >= 1 && code <= 65535) std::snprintf(text, sizeof text, "%lld (reader error number)", code);
    else if (code > 65535) std::snprintf(text, sizeof text, "%lld (USB kit status 0x%08llX)", code, code);
    else std::snprintf(text, sizeof text, "%lld (not a device status)", code);
    return text;
}

}  // namespace vanto::status
