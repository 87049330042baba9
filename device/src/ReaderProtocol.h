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

// The status byte (opcode 17): what the reader is doing.
inline constexpr int kReaderFault = 0;
inline constexpr int kReaderFatal = 1;      // a controller reset clears it
inline constexpr int kReaderNotHomed = 2;   // the Y axis is not initialised
inline constexpr int kReaderDoorOpen = 3;
inline constexpr int kReaderIdle = 4;
inline constexpr int kReaderMotion = 5;     // ready for a motion: spinning, stopping, parking
inline constexpr int kReaderScanning = 6;
inline constexpr int kReaderErasing = 7;

// "TY0000" answers beside a carousel code; the engine's type is 256 + code.
inline constexpr int kCodeUnreadable = 254;  // carousel present, type unreadable
inline constexpr int kCodeUnknown = 255;     // carousel not yet known
inline constexpr int kTypeBase = 256;

// Axis moves and rates.
inline constexpr char kAxisMoveFormat[] = "YM%04X";
inline constexpr char kAxisRateFormat[] = "YR%04X";
inline constexpr char kAxisToErasePosition[] = "YM0000";
inline constexpr char kAxisToParkPosition[] = "YM073A";  // the park position 0x073A

// Time the engine grants the reader.
inline constexpr std::int64_t kStartLimitMs = 34000;    // to start a scan or an erase
inline constexpr std::int64_t kStartTimeoutMs = 20000;  // states 1, 4, 8 and 9 (parking included)
inline constexpr std::int64_t kStopTimeoutMs = 70000;   // state 7, and the stop helpers
inline constexpr std::int64_t kNoDataLimitMs = 5000;    // a running scan without image data

}  // namespace vanto::protocol
