#pragma once
// The reader's byte protocol: pipes, opcodes and the six-character text
// commands carried by opcode 1.

#include <cstdint>

namespace vanto::protocol {

inline constexpr std::uint8_t kPipeCommandOut = 0x01;  // opcode and payload
inline constexpr std::uint8_t kPipeReplyIn = 0x81;     // status byte and reply
inline constexpr std::uint8_t kPipeImageIn = 0x82;     // raw image samples

inline constexpr std::uint8_t kStatusFailed = 0xFF;  // status byte of a failed command

// Binary opcodes.
inline constexpr std::uint8_t kOpReadNextError = 0;    // next queued error number, 0 = none
inline constexpr std::uint8_t kOpText = 1;             // six-character text command
inline constexpr std::uint8_t kOpPrepareMotion = 2;    // before starting a motion
inline constexpr std::uint8_t kOpToReady = 3;          // back to rest
inline constexpr std::uint8_t kOpStartScan = 4;        // 11-byte scan block
inline constexpr std::uint8_t kOpEndScan = 5;
inline constexpr std::uint8_t kOpStartErase = 6;
inline constexpr std::uint8_t kOpEndErase = 7;
inline constexpr std::uint8_t kOpApplyTuning = 8;      // after opcode 220 for types 319 and 320
inline constexpr std::uint8_t kOpAfterAxisInit = 9;    // Stop, after "YI0000"
inline constexpr std::uint8_t kOpFirmware = 11;
inline constexpr std::uint8_t kOpSerialNumber = 12;
inline constexpr std::uint8_t kOpNumberOfScans = 13;
inline constexpr std::uint8_t kOpOemText = 14;
inline constexpr std::uint8_t kOpPmtCalibration = 15;
inline constexpr std::uint8_t kOpReadRegister = 0x10;
inline constexpr std::uint8_t kOpReaderStatus = 0x11;
inline constexpr std::uint8_t kOpIndexedValue = 0x12;
inline constexpr std::uint8_t kOpEraser = 0x13;
inline constexpr std::uint8_t kOpReadSpeedStore = 0x17;   // reply status 123 when a table is held
inline constexpr std::uint8_t kOpLowLevel77 = 0xD2;
inline constexpr std::uint8_t kOpStoreSerial = 0xD4;
inline constexpr std::uint8_t kOpStoreScans = 0xD5;
inline constexpr std::uint8_t kOpStoreOem = 0xD6;
inline constexpr std::uint8_t kOpStorePmt = 0xD7;
inline constexpr std::uint8_t kOpWriteRegister = 0xD8;
inline constexpr std::uint8_t kOpDriveTuning = 0xDC;      // values 341, then 683
inline constexpr std::uint8_t kOpWriteSpeedStore = 0xDF;

inline constexpr std::uint8_t kSpeedStoreValid = 123;     // opcode 23 reply status with a table
inline constexpr std::uint8_t kErrorSpeedStoreEmpty = 24; // opcode 23 error number: store to be cleared

// Text commands: T addresses the carousel drive, Y the Y axis.
inline constexpr char kDriveStatus[] = "TX0000";
inline constexpr char kCarouselType[] = "TY0000";
inline constexpr char kCarouselDetect[] = "TQ0000";
inline constexpr char kDriveStart[] = "TM0000";
inline constexpr char kDriveStop[] = "TS0000";
inline constexpr char kDriveRateFormat[] = "TR%04X";
inline constexpr char kAxisStatus[] = "YX0000";
inline constexpr char kAxisPosition[] = "YP0000";
inline constexpr char kAxisInit[] = "YI0000";
inline constexpr char kAxisStop[] = "YS0000";

// Reader error number the drive poll accepts as "no news" (hexadecimal 00D4).
inline constexpr int kDriveBusyError = 212;
// Values of opcode 220 for the carousel types 319 and 320.
inline constexpr std::uint16_t kTuningFirst = 341;
inline constexpr std::uint16_t kTuningAtSpeed = 683;

}  // namespace vanto::protocol
