#pragma once
// The plate reader's side of the byte protocol: status bytes, six-character
// text replies, the carousel drive and the Y axis as small state machines,
// the reader's error queue, its system information and its speed-class
// store. Motions advance one step each time the host reads the status byte
// (opcode 17), so the reader is deterministic and has no clock of its own.
// Tests script it (forced statuses, error replies, queued errors) and read
// back everything the host sent. docs/emulated-reader.md describes the
// behaviour chosen where the protocol leaves it open. Thread-safe.

#include "platform/usb/UsbKit.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emulated_reader {

// Reader status byte values (answer to opcode 17).
enum ReaderStatus : int {
    kStatusFault = 0,        // reader fault, reported through its error queue
    kStatusFatal = 1,        // fatal fault: only a controller reset clears it
    kStatusNotHomed = 2,     // powered up, Y axis not initialised
    kStatusDoorOpen = 3,     // plate door open
    kStatusIdle = 4,         // at rest, axis initialised
    kStatusMotion = 5,       // motion mode (after opcode 2)
    kStatusScanning = 6,     // scan running (after opcode 4)
    kStatusErasing = 7,      // erase lamp on (after opcode 6)
};

// Reader error numbers this emulator produces on its own.
inline constexpr std::uint8_t kErrorUnknownOpcode = 1;     // opcode not in the catalogue
inline constexpr std::uint8_t kErrorBadLength = 2;         // payload length wrong for the opcode
inline constexpr std::uint8_t kErrorSpeedStoreEmpty = 24;  // opcode 23 on an empty store
inline constexpr std::uint16_t kErrorUnknownText = 0x0010;   // text command not known
inline constexpr std::uint16_t kErrorAxisNotHomed = 0x0031;  // Y move before "YI0000"

// An OEM text carrying a valid speed-class table (PMT values 650 … 350 V,
// two-digit field 12, four-digit field 42, 31 Jan 2024 10:15:00, with its
// character-sum checksum, padded with "0" to 63 characters), so a reader
// configured with it can scan by speed class.
std::string OemTextWithSpeedTable();

struct ReaderConfig {
    int status = kStatusIdle;
    int axisStatus = 4;            // 0 not initialised, 4 at rest, 5 moving
    int driveStatus = 0;           // 0 stopped, 1..4 starting, 5 at speed, 6 stopping
    int carouselCode = 2;          // "TY0000" answer once the carousel turned (0 none, 254 unreadable)
    int motionSteps = 3;           // status reads a motion takes
    std::uint8_t firmware = 17;
    std::uint16_t serialNumber = 4321;
    std::uint32_t numberOfScans = 1000;
    std::uint16_t pmtCalibration = 600;
    std::uint8_t eraser = 1;
    std::string oemText = "Emulated reader";
    std::uint16_t opcode20Value = 10000;  // 16-bit answer of opcode 20
};

// One command as the reader received it on pipe 0x01.
struct ReceivedCommand {
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> payload;
    std::string Text() const;  // the six characters of an opcode-1 command
};

class EmulatedReader {
public:
    explicit EmulatedReader(ReaderConfig config = {});

    // --- the protocol, called by the kit ---
    // Pipe 0x01: one command; the reply waits for the next read of 0x81.
    void ReceiveCommand(std::span<const std::uint8_t> bytes);
    // Pipe 0x81: copies the pending reply; false when none is pending.
    bool TakeReply(std::span<std::uint8_t> buffer, std::size_t* received);
    // Pipe 0x82: returns the queued image bytes; fewer than asked is a time-out.
    platform::usb::KitStatus ReadImage(std::span<std::uint8_t> buffer, std::size_t* received);
    void ResetPipe(std::uint8_t pipe);
    // Default pipe: 0xA0 writes into the microcontroller's memory; the byte
    // at its CPU control register 0xE600 holds it in reset (1) or runs it (0).
    platform::usb::KitStatus ControlWrite(const platform::usb::SetupPacket& setup,
                                          std::span<const std::uint8_t> data);

    // --- scripting ---
    void SetStatus(int status);
    void ForceStatus(std::optional<int> status);       // status byte stays at this value
    void ForceAxisStatus(std::optional<int> status);   // "YX0000" stays at this value
    void SetCarouselCode(int code);
    void PushError(std::uint8_t number);
    // The next `count` commands with this opcode answer 0xFF; with a number
    // the reply carries it, without one the reply has no data byte.
    void FailOpcode(std::uint8_t opcode, int count, std::optional<std::uint8_t> number);
    // The next `count` text commands starting with `prefix` answer "ER%04X".
    void ReplyTextError(const std::string& prefix, int count, std::uint16_t number);
    // The next `count` text commands starting with `prefix` answer this text.
    void ReplyTextVerbatim(const std::string& prefix, int count, const std::string& reply);
    void SetSpeedStore(const std::array<std::uint8_t, 63>& bytes);
    // A reader that does not keep its speed-class store: opcode 223 is still
    // acknowledged, but the store stays as it was.
    void DropSpeedStoreWrites(bool drop);
    void QueueImageData(std::span<const std::uint8_t> bytes);
    // Each scan's image stream ends after this many bytes (nullopt: the
    // whole image); the reader keeps reporting that it scans.
    void StopImageAfterBytes(std::optional<std::size_t> bytes);

    // --- observation ---
    std::vector<ReceivedCommand> Commands() const;
    std::vector<std::string> TextCommands() const;
    int CountOpcode(std::uint8_t opcode) const;
    int CountText(const std::string& text) const;
    int ControllerResets() const;
    bool HeldInReset() const;
    // What 0xA0 writes left in the microcontroller's 64 KiB address space
    // (zero where nothing was written).
    std::vector<std::uint8_t> ControllerMemory(std::uint16_t address, std::size_t length) const;
    int Status() const;
    std::string OemText() const;
    std::uint16_t SerialNumber() const;
    std::array<std::uint8_t, 63> SpeedStore() const;
    std::map<std::uint16_t, std::uint16_t> Registers() const;
    // The 11-byte block of the last scan start and the raw samples it
    // streams (lines of X count × 22 samples of a phantom plate).
    std::vector<std::uint8_t> LastScanBlock() const;
    std::vector<std::uint16_t> LastScanSamples() const;
    std::uint32_t NumberOfScans() const;

private:
    struct Reply {
        std::uint8_t status = 0;
        std::vector<std::uint8_t> data;
    };
    struct TextScript {
        std::string prefix;
        int count = 0;
        std::string reply;
    };

    Reply Dispatch(std::uint8_t opcode, std::span<const std::uint8_t> payload);
    Reply DispatchQuery(std::uint8_t opcode, std::span<const std::uint8_t> payload, bool& handled);
    Reply DispatchStore(std::uint8_t opcode, std::span<const std::uint8_t> payload, bool& handled);
    Reply DispatchMode(std::uint8_t opcode, std::span<const std::uint8_t> payload, bool& handled);
    void StartScanStream(std::span<const std::uint8_t> block);
    std::string AnswerText(const std::string& text);
    std::string AnswerDriveText(const std::string& text);
    std::string AnswerAxisText(const std::string& text);
    std::optional<std::string> ScriptedText(const std::string& text);
    void Tick();
    void Reboot();
    int CurrentStatus() const;

    mutable std::mutex mutex_;
    ReaderConfig config_;
    std::optional<int> forcedStatus_;
    std::optional<int> forcedAxis_;
    bool carouselKnown_ = false;
    int axisSteps_ = 0;      // status reads until the current Y move ends
    int axisTarget_ = 0;
    bool axisInitialising_ = false;  // the move is "YI0000"
    int axisPosition_ = 0;
    int driveSteps_ = 0;     // status reads until the drive stops
    bool detectionRun_ = false;  // "TQ0000": spin up, learn the type, stop
    bool heldInReset_ = false;
    int controllerResets_ = 0;
    std::vector<std::uint8_t> controllerMemory_ = std::vector<std::uint8_t>(0x10000);
    std::deque<std::uint8_t> errors_;
    std::map<std::uint8_t, std::pair<int, std::optional<std::uint8_t>>> failingOpcodes_;
    std::vector<TextScript> textScripts_;
    std::array<std::uint8_t, 63> speedStore_{};
    bool dropSpeedStoreWrites_ = false;
    std::map<std::uint16_t, std::uint16_t> registers_;
    std::uint16_t driveRate_ = 0;
    std::uint16_t axisRate_ = 0;
    std::deque<std::uint8_t> imageData_;
    std::vector<std::uint8_t> scanBlock_;
    std::vector<std::uint16_t> scanSamples_;  // the running scan's raw samples
    std::size_t scanNextByte_ = 0;
    bool scanStreaming_ = false;
    std::optional<std::size_t> imageByteLimit_;
    std::optional<Reply> pendingReply_;
    std::vector<ReceivedCommand> received_;
};

}  // namespace emulated_reader
