/*
 * Plays the device end of a USB link for tests: command bytes go in through ReceiveCommand, and
 * the single reply they produce waits for TakeReply. Dispatch offers a command to three opcode
 * groups in turn, and opcode 1 carries six-character text commands for the drive and the axis.
 * Simulated time does not follow a clock: Tick runs on opcode 17, so a host that stops asking for
 * the status sees no motion end. A scan command builds the samples that ReadImage then hands out
 * piece by piece. The public entry points lock mutex_, and the helpers behind them expect it to be
 * held already.
 */
#include "emulated_reader/EmulatedReader.h"

#include "phantom/Phantom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace emulated_reader {
namespace {

using platform::usb::KitStatus;

constexpr std::uint8_t kReplyOk = 0x00;          // status byte of a successful command
constexpr std::uint8_t kReplyFailed = 0xFF;      // status byte of a failed command
constexpr std::uint8_t kReplySpeedTable = 123;   // opcode 23: the store holds a table
constexpr std::uint8_t kReplyOpcode20 = 120;     // opcode 20: a 16-bit value follows
constexpr std::uint8_t kRequestFirmwareLoad = 0xA0;  // vendor request: write controller memory
constexpr std::uint16_t kCpuControlRegister = 0xE600;  // the microcontroller's reset register
// The payload lengths of opcodes 214 and 223 and the array type of SetSpeedStore and SpeedStore
// spell out the same 63, so they have to change together with this.
constexpr std::size_t kSpeedStoreSize = 63;
constexpr int kCarouselUnknown = 255;  // "TY0000" before the carousel turned
constexpr std::size_t kScanBlockSize = 11;  // opcode 4: PMT, lines, X start, X count, Y end, mode letter
constexpr int kSamplesPerGroup = 22;        // raw samples per X group
constexpr double kMmPerInch = 25.4;
constexpr double kRawSamplesPerInch = 1200;  // X sampling of the raw lines, before the host bins them
constexpr int kYStepsPerInch = 600;          // Y drive steps
constexpr int kYStepsPerInchLong = 800;      // Y drive steps of the long carousels (types 315 to 322)
constexpr double kFallbackLinesPerInch = 150;  // a scan whose Y travel is unknown

// Appends the low byte first: 0x1234 in two bytes becomes 34 12. Bits above the requested width
// are dropped without notice.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reverses PutLe, so 34 12 gives 0x1234. Callers check the payload length first, because nothing
// here compares offset and bytes with the size of the span.
std::uint32_t GetLe(std::span<const std::uint8_t> in, std::size_t offset, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
    return value;
}

// Echoes the first two letters and writes the value as four upper-case hexadecimal digits:
// "TX0000" with 5 gives "TX0005". The mask keeps the value to four digits, so six characters and
// the terminator always fit in the buffer.
std::string TextReply(const std::string& command, unsigned value) {
    char reply[8];
    std::snprintf(reply, sizeof reply, "%c%c%04X", command[0], command[1], value & 0xFFFF);
    return reply;
}

std::string ErrorReply(unsigned number) { return TextReply("ER", number); }

// The four characters after the two letters, read as hexadecimal.
int TextArgument(const std::string& text) {
    // "0064" gives 100. strtol stops at the first character that is not a hexadecimal digit, so an
    // argument without digits reads as 0.
    return static_cast<int>(std::strtol(text.substr(2, 4).c_str(), nullptr, 16));
}

}  // namespace

std::string ReceivedCommand::Text() const {
    return std::string(payload.begin(), payload.end());
}

EmulatedReader::EmulatedReader(ReaderConfig config) : config_(std::move(config)) {
    // A drive that starts at 2 or higher has already turned far enough to recognise its carousel,
    // the same threshold that Tick uses.
    carouselKnown_ = config_.driveStatus >= 2;
}

void EmulatedReader::ReceiveCommand(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (heldInReset_ || bytes.empty()) return;  // a reader in reset answers nothing
    const std::uint8_t opcode = bytes[0];
    const auto payload = bytes.subspan(1);
    // Recorded before the scripted failures are looked at, so CountOpcode and Commands include
    // commands that were made to fail.
    received_.push_back({opcode, {payload.begin(), payload.end()}});
    // A scripted failure returns before Dispatch, so the command changes nothing in the emulated
    // state. The entry stays in the map when its count reaches 0 and is then passed over.
    auto failing = failingOpcodes_.find(opcode);
    if (failing != failingOpcodes_.end() && failing->second.first > 0) {
        --failing->second.first;
        Reply reply{kReplyFailed, {}};
        // Without a number the host gets the bare status byte 0xFF and no error code.
        if (failing->second.second) reply.data.push_back(*failing->second.second);
        pendingReply_ = reply;
        return;
    }
    // There is room for one reply: a new command replaces one the host has not read yet.
    pendingReply_ = Dispatch(opcode, payload);
}

// Gives out the pending reply once. With no reply or an empty buffer it returns false and reports
// 0 bytes; a buffer that is too short gets the beginning, and the rest is lost with the reset
// below.
bool EmulatedReader::TakeReply(std::span<std::uint8_t> buffer, std::size_t* received) {
    std::lock_guard lock(mutex_);
    *received = 0;
    if (!pendingReply_ || buffer.empty()) return false;
    buffer[0] = pendingReply_->status;
    const std::size_t n = std::min(pendingReply_->data.size(), buffer.size() - 1);
    std::copy_n(pendingReply_->data.begin(), n, buffer.begin() + 1);
    *received = n + 1;
    pendingReply_.reset();
    return true;
}

// Serves bytes queued by QueueImageData first and fills the remaining room from the running scan,
// so one read can contain both.
KitStatus EmulatedReader::ReadImage(std::span<std::uint8_t> buffer, std::size_t* received) {
    std::lock_guard lock(mutex_);
    std::size_t n = std::min(buffer.size(), imageData_.size());
    std::copy_n(imageData_.begin(), n, buffer.begin());
    imageData_.erase(imageData_.begin(), imageData_.begin() + static_cast<std::ptrdiff_t>(n));
    if (scanStreaming_) {
        std::size_t end = scanSamples_.size() * 2;
        // The limit counts from the start of the scan and leaves queued bytes out. Lifting it
        // later lets the stream go on from where it stopped.
        if (imageByteLimit_) end = std::min(end, *imageByteLimit_);
        for (; n < buffer.size() && scanNextByte_ < end; ++n, ++scanNextByte_) {
            const std::uint16_t sample = scanSamples_[scanNextByte_ / 2];
            // Even offsets give the low byte and odd ones the high byte: byte 5 is the high byte
            // of sample 2. The position outlives the call, so a read may end in the middle of a
            // sample.
            buffer[n] = static_cast<std::uint8_t>(scanNextByte_ % 2 ? sample >> 8 : sample);
        }
    }
    *received = n;
    // A partly filled buffer reports a timeout although its bytes are valid, so the host has to
    // look at the received count as well. This is also how the end of an image shows.
    return n < buffer.size() ? platform::usb::kStatusTimeout : platform::usb::kStatusSuccess;
}

// Clearing pipe 0x82 discards queued bytes only; a running scan stream keeps its position.
void EmulatedReader::ResetPipe(std::uint8_t pipe) {
    std::lock_guard lock(mutex_);
    // A reset of 0x81 keeps an unread reply so that the host can read it again.
    if (pipe == 0x82) imageData_.clear();
}

KitStatus EmulatedReader::ControlWrite(const platform::usb::SetupPacket& setup,
                                       std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    // Other requests are accepted without any effect.
    if (setup.bRequest != kRequestFirmwareLoad) return platform::usb::kStatusSuccess;
    // The write stops at the top of the 16-bit address space, as the chip's does.
    const std::size_t n = std::min<std::size_t>(data.size(), controllerMemory_.size() - setup.wValue);
    std::copy_n(data.begin(), n, controllerMemory_.begin() + setup.wValue);
    // The write must begin exactly at the reset register to act on it. A longer block that merely
    // runs across that address is just stored.
    if (setup.wValue != kCpuControlRegister || data.empty()) return platform::usb::kStatusSuccess;
    // Writing 1 holds the controller, and any other value releases it. The reboot and its count
    // belong to the release, so writing 0 to a controller that is already running does neither.
    if (data[0] == 1) {
        heldInReset_ = true;
    } else if (heldInReset_) {
        heldInReset_ = false;
        ++controllerResets_;
        Reboot();
    }
    return platform::usb::kStatusSuccess;
}

// Clears what a restart loses, which is motion, status, queued errors and the unread reply. Serial
// number, scan count, OEM text, registers and speed store survive, as do the command record and
// the scripted failures. With the axis at 0, "YM" is refused until "YI" has been sent.
void EmulatedReader::Reboot() {
    config_.status = kStatusNotHomed;
    config_.axisStatus = 0;
    config_.driveStatus = 0;
    axisPosition_ = 0;
    axisSteps_ = 0;
    axisInitialising_ = false;
    driveSteps_ = 0;
    detectionRun_ = false;
    carouselKnown_ = false;
    scanStreaming_ = false;
    errors_.clear();
    pendingReply_.reset();
}

// A group claims an opcode through handled, even when it then rejects the payload. That keeps a
// wrong length from being reported as an unknown opcode.
EmulatedReader::Reply EmulatedReader::Dispatch(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
    bool handled = false;
    Reply reply = DispatchQuery(opcode, payload, handled);
    if (!handled) reply = DispatchStore(opcode, payload, handled);
    if (!handled) reply = DispatchMode(opcode, payload, handled);
    if (!handled) return {kReplyFailed, {kErrorUnknownOpcode}};
    return reply;
}

// Not purely reading: opcode 0 removes the error it reports, opcode 1 can start or stop motion,
// and opcode 17 advances the simulation.
EmulatedReader::Reply EmulatedReader::DispatchQuery(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                                    bool& handled) {
    handled = true;
    Reply r{kReplyOk, {}};
    switch (opcode) {
    case 0:
        // The oldest error comes first, and 0 means that the queue is empty.
        r.data.push_back(errors_.empty() ? 0 : errors_.front());
        if (!errors_.empty()) errors_.pop_front();
        return r;
    case 1: {
        if (payload.size() != 6) return {kReplyFailed, {kErrorBadLength}};
        const std::string answer = AnswerText(std::string(payload.begin(), payload.end()));
        r.data.assign(answer.begin(), answer.end());
        return r;
    }
    case 11: PutLe(r.data, config_.firmware, 1); return r;
    case 12: PutLe(r.data, config_.serialNumber, 2); return r;
    case 13: PutLe(r.data, config_.numberOfScans, 4); return r;
    case 14: r.data.assign(config_.oemText.begin(), config_.oemText.begin() +
                               static_cast<std::ptrdiff_t>(std::min<std::size_t>(63, config_.oemText.size())));
        return r;
    case 15: PutLe(r.data, config_.pmtCalibration, 2); return r;
    case 16: {
        if (payload.size() != 2) return {kReplyFailed, {kErrorBadLength}};
        const auto address = static_cast<std::uint16_t>(GetLe(payload, 0, 2));
        PutLe(r.data, address, 2);
        // The count check keeps a read from inserting an entry, so Registers lists written
        // addresses only; an unwritten one reads as 0.
        PutLe(r.data, registers_.count(address) ? registers_[address] : 0, 2);
        return r;
    }
    // Tick moves the drive and the axis but leaves the status byte alone; that one changes through
    // the mode commands, SetStatus and a reboot.
    case 17: Tick(); PutLe(r.data, static_cast<std::uint32_t>(CurrentStatus()), 1); return r;
    case 18:
        if (payload.size() != 1) return {kReplyFailed, {kErrorBadLength}};
        PutLe(r.data, payload[0] * 100u, 2);
        return r;
    case 19: PutLe(r.data, config_.eraser, 1); return r;
    case 20: r.status = kReplyOpcode20; PutLe(r.data, config_.opcode20Value, 2); return r;
    case 23: {
        // The request must be as long as the table it asks for, though its contents are not looked
        // at.
        if (payload.size() != kSpeedStoreSize) return {kReplyFailed, {kErrorBadLength}};
        const bool empty = std::all_of(speedStore_.begin(), speedStore_.end(), [](auto b) { return b == 0; });
        if (empty) return {kReplyFailed, {kErrorSpeedStoreEmpty}};
        return {kReplySpeedTable, {speedStore_.begin(), speedStore_.end()}};
    }
    default: handled = false; return r;
    }
}

EmulatedReader::Reply EmulatedReader::DispatchStore(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                                    bool& handled) {
    // This table both names the opcodes of the group and fixes their payload lengths. A new store
    // command needs an entry here, or it never reaches the switch.
    static const std::map<std::uint8_t, std::size_t> lengths{
        {210, 8}, {212, 2}, {213, 4}, {214, 63}, {215, 2}, {216, 4}, {220, 2}, {223, 63}};
    const auto length = lengths.find(opcode);
    handled = length != lengths.end();
    if (!handled) return {};
    if (payload.size() != length->second) return {kReplyFailed, {kErrorBadLength}};
    switch (opcode) {
    case 212: config_.serialNumber = static_cast<std::uint16_t>(GetLe(payload, 0, 2)); break;
    case 213: config_.numberOfScans = GetLe(payload, 0, 4); break;
    case 214: {
        // The text ends at the first zero byte; without one, all 63 bytes are kept.
        const auto end = std::find(payload.begin(), payload.end(), 0);
        config_.oemText.assign(payload.begin(), end);
        break;
    }
    case 215: config_.pmtCalibration = static_cast<std::uint16_t>(GetLe(payload, 0, 2)); break;
    case 216:
        // Address first, then value: 10 00 34 12 stores 0x1234 at 0x0010.
        registers_[static_cast<std::uint16_t>(GetLe(payload, 0, 2))] = static_cast<std::uint16_t>(GetLe(payload, 2, 2));
        break;
    case 223:
        // A dropped write is still answered with success, so the host can notice it only by
        // reading the store back.
        if (!dropSpeedStoreWrites_) std::copy(payload.begin(), payload.end(), speedStore_.begin());
        break;
    default: break;  // 210 and 220 are accepted and only recorded
    }
    return {kReplyOk, {}};
}

// The scan block names the lines, the X groups and where the Y axis ends;
// the reader streams a phantom chest of exactly that many raw samples. The
// chest keeps its physical size: raw samples lie 1/1200 in apart, and the
// lines divide the Y travel from the axis's start position to the block's
// end, in the steps of this carousel's drive. It lies along the rows, head
// first, as on a plate read along its long side.
void EmulatedReader::StartScanStream(std::span<const std::uint8_t> block) {
    scanBlock_.assign(block.begin(), block.end());
    // Five 16-bit values and the mode letter make up the 11 bytes. Lines, X count and Y end are
    // used here; the others are merely kept for LastScanBlock.
    const int lines = static_cast<int>(GetLe(block, 2, 2));
    const int groups = static_cast<int>(GetLe(block, 6, 2));
    const int yEnd = static_cast<int>(GetLe(block, 8, 2));
    const int carouselType = 256 + config_.carouselCode;
    // Types 315 to 322 correspond to carousel codes 59 to 66.
    const int stepsPerInch = carouselType >= 315 && carouselType <= 322 ? kYStepsPerInchLong : kYStepsPerInch;
    // The start is the target of the last "YM", or 0 after "YI", even if the axis has not arrived
    // there yet.
    const int travel = yEnd - axisTarget_;
    phantom::ChestSpec spec;
    spec.width = std::max(groups * kSamplesPerGroup, 1);
    spec.height = std::max(lines, 1);
    spec.mmPerColumn = kMmPerInch / kRawSamplesPerInch;
    // A travel of 6000 steps at 600 per inch is 10 inches or 254 mm; over 2000 lines that makes
    // 0.127 mm per row.
    spec.mmPerRow = travel > 0 && lines > 0 ? kMmPerInch * travel / stepsPerInch / lines
                                            : kMmPerInch / kFallbackLinesPerInch;
    spec.headAt = phantom::ChestSpec::HeadAt::Left;
    scanSamples_ = phantom::MakeChest(spec);
    // The size was raised to at least one by one for the chest, so a scan without lines or groups
    // has to be emptied here to stream nothing.
    if (groups == 0 || lines == 0) scanSamples_.clear();
    scanNextByte_ = 0;
    scanStreaming_ = true;
    // Counted at the start, so a scan that is broken off counts too.
    ++config_.numberOfScans;
}

// A mode command that does not suit the current status is answered with success and changes
// nothing. The host learns the outcome from opcode 17.
EmulatedReader::Reply EmulatedReader::DispatchMode(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                                   bool& handled) {
    handled = opcode >= 2 && opcode <= 9;
    if (!handled) return {};
    // Checked before the status, so a block of the wrong length is refused in any mode.
    if (opcode == 4 && payload.size() != kScanBlockSize) return {kReplyFailed, {kErrorBadLength}};
    int& status = config_.status;
    // Where opcode 3 leads back to: an axis at 0 leaves the reader not homed, otherwise it is
    // idle.
    const int rest = config_.axisStatus == 0 ? kStatusNotHomed : kStatusIdle;
    switch (opcode) {
    case 2: if (status == kStatusNotHomed || status == kStatusIdle) status = kStatusMotion; break;
    case 3: if (status >= kStatusIdle) status = rest; break;
    case 4:
        if (status != kStatusMotion) break;
        status = kStatusScanning;
        StartScanStream(payload);
        break;
    case 5:
        // Ends the stream whatever the status is. The samples remain for LastScanSamples.
        scanStreaming_ = false;
        if (status == kStatusScanning) status = kStatusMotion;
        break;
    case 6: if (status == kStatusMotion) status = kStatusErasing; break;
    case 7: if (status == kStatusErasing) status = kStatusMotion; break;
    default: break;  // 8 and 9: accepted
    }
    return {kReplyOk, {}};
}

// Takes the first script in order of entry that matches and has replies left, so scripts with the
// same prefix are used up one after the other.
std::optional<std::string> EmulatedReader::ScriptedText(const std::string& text) {
    for (TextScript& s : textScripts_) {
        if (s.count > 0 && text.compare(0, s.prefix.size(), s.prefix) == 0) {
            --s.count;
            return s.reply;
        }
    }
    return std::nullopt;
}

std::string EmulatedReader::AnswerText(const std::string& text) {
    // Scripts come before the emulation, so a command answered this way moves neither drive nor
    // axis.
    if (auto scripted = ScriptedText(text)) return *scripted;
    if (text[0] == 'T') return AnswerDriveText(text);
    if (text[0] == 'Y') return AnswerAxisText(text);
    return ErrorReply(kErrorUnknownText);
}

// The drive rests at 0, climbs from 1 to 5 and slows down at 6. The commands set the starting
// point, and Tick does the rest.
std::string EmulatedReader::AnswerDriveText(const std::string& text) {
    int& drive = config_.driveStatus;
    switch (text[1]) {
    case 'X': return TextReply(text, static_cast<unsigned>(drive));
    case 'Y': return TextReply(text, carouselKnown_ ? static_cast<unsigned>(config_.carouselCode) : kCarouselUnknown);
    case 'Q':
        // The detection run forgets the carousel and starts a resting drive. When the drive
        // reaches 5, Tick slows it down again without a stop command.
        carouselKnown_ = false;
        detectionRun_ = true;
        if (drive == 0) drive = 1;
        return TextReply(text, 0);
    case 'M':
        if (drive == 0 || drive == 6) drive = 1;
        return TextReply(text, 0);
    case 'S':
        // A drive at rest stays at 0 instead of passing through 6.
        if (drive != 0) {
            drive = 6;
            driveSteps_ = config_.motionSteps;
        }
        return TextReply(text, 0);
    case 'R': driveRate_ = static_cast<std::uint16_t>(TextArgument(text)); return TextReply(text, driveRate_);
    default: return ErrorReply(kErrorUnknownText);
    }
}

// The axis is 0 before initialisation, 5 while moving and 4 when it has arrived.
std::string EmulatedReader::AnswerAxisText(const std::string& text) {
    int& axis = config_.axisStatus;
    switch (text[1]) {
    // A forced value changes this answer only; the real axis goes on moving underneath.
    case 'X': return TextReply(text, static_cast<unsigned>(forcedAxis_ ? *forcedAxis_ : axis));
    case 'P': return TextReply(text, static_cast<unsigned>(axisPosition_));
    case 'I':
        axis = 5;
        axisTarget_ = 0;
        axisInitialising_ = true;
        axisSteps_ = config_.motionSteps;
        return TextReply(text, 0);
    case 'S':
        // An axis stopped before its initialisation ended is not initialised.
        if (axis >= 5) axis = axisInitialising_ ? 0 : 4;
        axisInitialising_ = false;
        axisSteps_ = 0;
        return TextReply(text, 0);
    case 'M':
        if (axis == 0) return ErrorReply(kErrorAxisNotHomed);
        axis = 5;
        axisInitialising_ = false;
        // "YM0064" sets the target to 100. "YP" keeps giving the old position until Tick ends the
        // move.
        axisTarget_ = TextArgument(text);
        axisSteps_ = config_.motionSteps;
        return TextReply(text, static_cast<unsigned>(axisTarget_));
    case 'R': axisRate_ = static_cast<std::uint16_t>(TextArgument(text)); return TextReply(text, axisRate_);
    default: return ErrorReply(kErrorUnknownText);
    }
}

// One step of simulated time. Drive and axis are handled separately, so both can advance in the
// same step.
void EmulatedReader::Tick() {
    int& drive = config_.driveStatus;
    // From 1 the drive needs four steps to reach 5, and the carousel is known after the first of
    // them.
    if (drive >= 1 && drive <= 4) {
        ++drive;
        if (drive >= 2) carouselKnown_ = true;
    } else if (drive == 5 && detectionRun_) {
        detectionRun_ = false;
        drive = 6;
        // This step only starts the slowdown. With motionSteps at 3, the third step after it
        // brings the drive to 0.
        driveSteps_ = config_.motionSteps;
    } else if (drive == 6 && --driveSteps_ <= 0) {
        drive = 0;
    }
    if (config_.axisStatus >= 5 && --axisSteps_ <= 0) {
        config_.axisStatus = 4;
        axisPosition_ = axisTarget_;
        axisInitialising_ = false;
    }
}

// Takes no lock, because opcode 17 calls it with mutex_ held.
int EmulatedReader::CurrentStatus() const { return forcedStatus_ ? *forcedStatus_ : config_.status; }

// Sets the real status, which later commands move on from. ForceStatus merely covers it in what is
// reported, until it is given an empty value.
void EmulatedReader::SetStatus(int status) {
    std::lock_guard lock(mutex_);
    config_.status = status;
}

void EmulatedReader::ForceStatus(std::optional<int> status) {
    std::lock_guard lock(mutex_);
    forcedStatus_ = status;
}

void EmulatedReader::ForceAxisStatus(std::optional<int> status) {
    std::lock_guard lock(mutex_);
    forcedAxis_ = status;
}

void EmulatedReader::SetCarouselCode(int code) {
    std::lock_guard lock(mutex_);
    config_.carouselCode = code;
}

void EmulatedReader::PushError(std::uint8_t number) {
    std::lock_guard lock(mutex_);
    errors_.push_back(number);
}

// Replaces an earlier setting for the same opcode, including what was left of its count.
void EmulatedReader::FailOpcode(std::uint8_t opcode, int count, std::optional<std::uint8_t> number) {
    std::lock_guard lock(mutex_);
    failingOpcodes_[opcode] = {count, number};
}

// Leaves the locking to ReplyTextVerbatim, since locking here as well would take mutex_ twice.
void EmulatedReader::ReplyTextError(const std::string& prefix, int count, std::uint16_t number) {
    ReplyTextVerbatim(prefix, count, ErrorReply(number));
}

void EmulatedReader::ReplyTextVerbatim(const std::string& prefix, int count, const std::string& reply) {
    std::lock_guard lock(mutex_);
    textScripts_.push_back({prefix, count, reply});
}

void EmulatedReader::SetSpeedStore(const std::array<std::uint8_t, 63>& bytes) {
    std::lock_guard lock(mutex_);
    speedStore_ = bytes;
}

void EmulatedReader::DropSpeedStoreWrites(bool drop) {
    std::lock_guard lock(mutex_);
    dropSpeedStoreWrites_ = drop;
}

void EmulatedReader::QueueImageData(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    imageData_.insert(imageData_.end(), bytes.begin(), bytes.end());
}

void EmulatedReader::StopImageAfterBytes(std::optional<std::size_t> bytes) {
    std::lock_guard lock(mutex_);
    imageByteLimit_ = bytes;
}

std::vector<std::uint8_t> EmulatedReader::LastScanBlock() const {
    std::lock_guard lock(mutex_);
    return scanBlock_;
}

std::vector<std::uint16_t> EmulatedReader::LastScanSamples() const {
    std::lock_guard lock(mutex_);
    return scanSamples_;
}

std::uint32_t EmulatedReader::NumberOfScans() const {
    std::lock_guard lock(mutex_);
    return config_.numberOfScans;
}

// Returns a copy, so the caller can go through it while more commands arrive.
std::vector<ReceivedCommand> EmulatedReader::Commands() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> EmulatedReader::TextCommands() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& c : received_)
        if (c.opcode == 1) texts.push_back(c.Text());
    return texts;
}

int EmulatedReader::CountOpcode(std::uint8_t opcode) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(received_.begin(), received_.end(),
                                          [&](const auto& c) { return c.opcode == opcode; }));
}

int EmulatedReader::CountText(const std::string& text) const {
    // TextCommands takes the lock itself, so none is held here.
    const auto texts = TextCommands();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

int EmulatedReader::ControllerResets() const {
    std::lock_guard lock(mutex_);
    return controllerResets_;
}

bool EmulatedReader::HeldInReset() const {
    std::lock_guard lock(mutex_);
    return heldInReset_;
}

std::vector<std::uint8_t> EmulatedReader::ControllerMemory(std::uint16_t address, std::size_t length) const {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(length, controllerMemory_.size() - address);
    return {controllerMemory_.begin() + address, controllerMemory_.begin() + address + static_cast<std::ptrdiff_t>(n)};
}

int EmulatedReader::Status() const {
    std::lock_guard lock(mutex_);
    return CurrentStatus();
}

std::string EmulatedReader::OemText() const {
    std::lock_guard lock(mutex_);
    return config_.oemText;
}

std::uint16_t EmulatedReader::SerialNumber() const {
    std::lock_guard lock(mutex_);
    return config_.serialNumber;
}

std::array<std::uint8_t, 63> EmulatedReader::SpeedStore() const {
    std::lock_guard lock(mutex_);
    return speedStore_;
}

std::map<std::uint16_t, std::uint16_t> EmulatedReader::Registers() const {
    std::lock_guard lock(mutex_);
    return registers_;
}

// Builds a 63-character text with a checksum. The 39 characters of the literals have codes adding
// up to 1952; that sum is appended in decimal, and zeros fill the remaining 20 places.
std::string OemTextWithSpeedTable() {
    std::string text = "650600550500450400350" "12" "0042" "240131" "101500";
    int sum = 0;
    for (char c : text) sum += static_cast<unsigned char>(c);
    text += std::to_string(sum);
    text.resize(63, '0');
    return text;
}

}  // namespace emulated_reader
