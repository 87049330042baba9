#pragma once
// Device status codes: the value every IScanner method leaves in its status
// out-parameter and the argument of an Error event. Reader error numbers
// (1 to 65535) and kit statuses pass through unchanged beside these.

namespace vanto::status {

inline constexpr int kSuccess = 0;

// Reader engine
inline constexpr int kWrongState = 4101;              // call not allowed in this reader state
inline constexpr int kThreadNotCreated = 4102;        // the device thread could not start
inline constexpr int kUnknownCommandType = 4103;      // low-level command type not known
inline constexpr int kArgumentOutOfRange = 4104;      // scan area, resolution, PMT, image mode or erase time
inline constexpr int kNoImageMemory = 4105;           // the scan's image memory could not be allocated
inline constexpr int kSpinLost = 4107;                // reader fell below motion mode while starting
inline constexpr int kSpinningLost = 4108;            // reader fell below motion mode while spinning
inline constexpr int kDriveStoppedSpinning = 4109;    // carousel drive stopped while spinning
inline constexpr int kScanNotStarted = 4110;          // scan not started within 34000 ms
inline constexpr int kScanReaderNotReady = 4111;      // reader status 2 to 4 while scanning
inline constexpr int kStoppingLost = 4113;            // reader fell below motion mode while stopping
inline constexpr int kDetectionLost = 4114;           // ... during carousel detection
inline constexpr int kParkingLost = 4115;             // ... while parking
inline constexpr int kAxisBusyAtPark = 4116;          // Y axis neither at rest nor uninitialised at Park
inline constexpr int kEraseReaderNotReady = 4117;     // reader status below 5 while erasing
inline constexpr int kDriveStoppedErasing = 4118;     // carousel drive stopped while erasing
inline constexpr int kNoEraser = 4119;                // the reader has no eraser
inline constexpr int kImageBlockNotAllocated = 4120;  // the ImageBuffer block could not be allocated
inline constexpr int kInitFault = 4121;               // state 1, reader status 0
inline constexpr int kInitFatal = 4122;               // state 1, reader status 1
inline constexpr int kInitScanning = 4123;            // state 1, reader status 6
inline constexpr int kInitErasing = 4124;             // state 1, reader status 7
inline constexpr int kDoorOpenFault = 4125;           // state 2, reader status 0
inline constexpr int kDoorOpenFatal = 4126;           // state 2, reader status 1
inline constexpr int kReadyFault = 4127;              // state 3, reader status 0
inline constexpr int kReadyFatal = 4128;              // state 3, reader status 1
inline constexpr int kStartingFault = 4130;           // state 4, reader status 0
inline constexpr int kStartingFatal = 4131;           // state 4, reader status 1
inline constexpr int kSpinningFault = 4132;           // state 5, reader status 0
inline constexpr int kSpinningFatal = 4133;           // state 5, reader status 1
inline constexpr int kScanningFault = 4134;           // state 6, reader status 0
inline constexpr int kNotSettled = 4136;              // reader did not settle within 30000 ms in Open
inline constexpr int kInitTimeout = 4139;             // state 1 lasted 20000 ms
inline constexpr int kStartTimeout = 4140;            // state 4 lasted 20000 ms
inline constexpr int kNoImageData = 4138;             // no image data for 5000 ms while scanning
inline constexpr int kStopTimeout = 4141;             // state 7 lasted 70000 ms
inline constexpr int kDetectionTimeout = 4142;        // state 8 lasted 20000 ms
inline constexpr int kParkTimeout = 4143;             // state 9 lasted 20000 ms
inline constexpr int kDriveStoppedKnownType = 4144;   // drive stopped in state 4, carousel known
inline constexpr int kDriveStoppedNoCarousel = 4145;  // ... no carousel
inline constexpr int kDriveStoppedTypeUnknown = 4146; // ... type still unknown
inline constexpr int kDriveStoppedTypeUnreadable = 4147;  // ... reader reported 254
inline constexpr int kCarouselNotValid = 4148;        // carousel type not valid for the device family
inline constexpr int kEraseNotStarted = 4149;         // erase not started within 34000 ms
inline constexpr int kEraseFault = 4150;              // state 10, reader status 0
inline constexpr int kEraseFatal = 4151;              // state 10, reader status 1
inline constexpr int kNoSpeedTable = 4153;            // ScanSC/ScanExSC without a speed-class table
inline constexpr int kScanningFatal = 4235;           // state 6, reader status 1 (4135 is never used)

// USB link
inline constexpr int kLinkInitFailed = 4201;      // kit Init failed, or an unknown match mode
inline constexpr int kNoReader = 4202;            // no matching reader attached within 3000 ms
inline constexpr int kDetached = 4203;            // the reader was unplugged
inline constexpr int kPayloadTooLong = 4204;      // command payload above 63 bytes
inline constexpr int kReplyTooLong = 4205;        // requested reply above 63 bytes
inline constexpr int kOutFailed = 4206;           // bulk OUT failed twice
inline constexpr int kInFailed = 4207;            // bulk IN failed twice
inline constexpr int kReplyLength = 4208;         // reply length differs from the expected one
inline constexpr int kImageReadFailed = 4209;     // image pipe read failed
inline constexpr int kFailedWithoutNumber = 4210; // status 0xFF without a one-byte error number
inline constexpr int kTextNotHex = 4211;          // text reply digits are not hexadecimal
inline constexpr int kPipeResetFailed = 4212;     // pipe reset failed
inline constexpr int kControlFailed = 4213;       // vendor control request failed
inline constexpr int kDeviceInfoFailed = 4214;    // device information not available

// Firmware download from an Intel HEX file (the whole file is checked before
// the microcontroller is held in reset)
inline constexpr int kHexOpenFailed = 4215;       // HEX file cannot be opened, or is no regular file
inline constexpr int kHexReadFailed = 4216;       // HEX file unreadable, above 256 KiB, or it ends before its end record
inline constexpr int kHexMalformed = 4217;        // record not in HEX form, above 16 data bytes, or bad checksum
inline constexpr int kHexOutOfRange = 4218;       // record reaches beyond controller address 0x3FFF
inline constexpr int kHexWriteFailed = 4219;      // a record's write into the controller failed

// Speed-class table stored by low-level command type 92 (the text is checked
// whole before the reader is touched; the store is read back before use)
inline constexpr int kSpeedTableTextInvalid = 4220;  // speed-class table text not valid
inline constexpr int kSpeedTableNotKept = 4221;      // reader did not keep the speed-class table

// Low-level I/O gate
inline constexpr int kWrongPassword = 4001;       // wrong password for a low-level member
inline constexpr int kFullPasswordNotSet = 4002;  // the full I/O level is locked: no password set on this station

// TIFF writer and image folder
inline constexpr int kNoFreeFileName = 4251;      // no free file name after 50 × 26 attempts
inline constexpr int kNoFileOpen = 4252;          // line written while no file is open
inline constexpr int kWriteFailed = 4253;         // write failed or short
inline constexpr int kSeekFailed = 4254;          // file positioning failed
inline constexpr int kLengthFailed = 4255;        // file could not be given its length
inline constexpr int kValueTooLong = 4256;        // directory value longer than 0xFFFE bytes
inline constexpr int kBadDirectoryIndex = 4257;   // directory index above 23
inline constexpr int kFolderNotCreated = 4258;    // image folder could not be created

}  // namespace vanto::status
