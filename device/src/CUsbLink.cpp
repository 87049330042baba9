/*
 * Turns opcodes, numbers and six-character texts into USB transfers to one reader, and its replies
 * back into values and result codes. Open registers the callbacks with the kit and waits until
 * OnAttach has taken a device. Commands and queries then go through Transact, which holds
 * transferMutex_ from the outgoing transfer to the reply. Exchange and QueryExact add the rule for
 * status 0xFF, and the typed and text methods pack and unpack bytes around them. A detach sets
 * detached_, which makes later operations return early, and its callback stays blocked until Close
 * sets closeDone_.
 */
#include "CUsbLink.h"

#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

#include <algorithm>
#include <cstring>

namespace vanto {

using namespace platform::usb;
namespace st = status;

namespace {

// The reader's two identities: the first and second entry of the match table.
constexpr std::array<MatchEntry, 2> kMatchTable{{{0x0DE6, 0x1771}, {0x0C93, 0x1771}}};
constexpr std::size_t kMaxPayload = 63;     // 64-byte transfer less the opcode
constexpr std::size_t kMaxReply = 63;       // 64-byte transfer less the status byte
constexpr std::int64_t kAttachWaitMs = 3000;
constexpr std::uint32_t kOutTimeoutMs = 500;
constexpr std::uint32_t kInTimeoutMs = 1000;
constexpr std::uint32_t kImageTimeoutMs = 1000;
constexpr std::uint32_t kControlTimeoutMs = 500;
// Vendor request that writes the microcontroller's CPU control register:
// data byte 1 holds the CPU in reset, 0 lets it run.
constexpr SetupPacket kCpuResetSetup{0x40, 0xA0, 0xE600, 0, 1};
constexpr std::size_t kTextLength = 6;

// Byte i is shifted by 8 × i, so 34 12 gives 0x1234. Pass at most four bytes: a fifth would be
// shifted by 32, the full width of the type.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// The four characters after the two letters as a 16-bit value; false when
// one of them is not an upper-case hexadecimal digit.
bool HexValue(std::string_view reply, std::uint16_t& value) {
    // Callers pass the six-character reply of TextExchange, so four digits follow: "TV01F4" gives
    // 0x01F4 = 500.
    value = 0;
    for (char c : reply.substr(2, 4)) {
        const char* digits = "0123456789ABCDEF";
        // strchr also matches the terminating zero, so without the test a zero byte in the reply
        // would count as a digit of value 16.
        const char* p = c ? std::strchr(digits, c) : nullptr;
        if (!p) {
            value = 0;
            return false;
        }
        value = static_cast<std::uint16_t>(value * 16 + (p - digits));
    }
    return true;
}

bool IsErrorReply(std::string_view reply) { return reply.substr(0, 2) == "ER"; }

}  // namespace

CUsbLink::CUsbLink(IUsbKit& kit, IClock& clock) : kit_(kit), clock_(clock) {}

CUsbLink::~CUsbLink() { Close(); }

// Expects a closed link, since Init overwrites driver_. A failure after Init has succeeded runs
// Uninit and clears driver_, so a later Close does not repeat it.
int CUsbLink::Open(int mode) {
    lastKitStatus_ = 0;
    // Cleared before Init because OnAttach turns a device down while attached_ is still true.
    attached_ = false;
    detached_ = false;
    std::span<const MatchEntry> matches;
    switch (mode) {
    case 0: matches = kMatchTable; break;
    case 1: matches = std::span(kMatchTable).first(1); break;
    case 2: matches = std::span(kMatchTable).last(1); break;
    // The rejected mode takes the place of a kit status: after mode 7, GetLastKitStatus returns 7.
    default: Fail(static_cast<std::uint32_t>(mode)); return st::kLinkInitFailed;
    }
    // A late attach of an earlier, failed Open must not count for this one.
    attachEvent_.Reset();
    const EventTable events{&CUsbLink::OnAttach, &CUsbLink::OnDetach, this};
    if (const KitStatus s = kit_.Init(&driver_, matches, events, kOptionAcknowledge); s != kStatusSuccess) {
        Fail(s);
        driver_ = nullptr;
        return st::kLinkInitFailed;
    }
    // Once this wait succeeds device_ can be used, because OnAttach stores it before it sets the
    // event.
    if (!clock_.WaitMs(attachEvent_, kAttachWaitMs)) {
        kit_.Uninit(driver_);
        driver_ = nullptr;
        return st::kNoReader;
    }
    // A Close with no detach callback waiting leaves this auto-reset event set, and a stale signal
    // would let the next OnDetach return without waiting.
    closeDone_.Reset();
    DeviceInfo* info = nullptr;
    if (const KitStatus s = kit_.GetDeviceInfo(device_, &info); s != kStatusSuccess) {
        Fail(s);
        kit_.Uninit(driver_);
        driver_ = nullptr;
        return st::kDeviceInfoFailed;
    }
    // The ids are copied out before PutDeviceInfo gives the kit's block back; info must not be
    // used after that.
    vendorId_ = info->descriptor.idVendor;
    productId_ = info->descriptor.idProduct;
    kit_.PutDeviceInfo(info);
    return st::kSuccess;
}

void CUsbLink::Close() {
    // Set first: a detach callback blocked on it must be free before Uninit
    // waits for the kit's callbacks to end.
    closeDone_.Set();
    // The null check lets the destructor call Close again after an explicit Close, or after an
    // Open that failed.
    if (driver_) {
        kit_.Uninit(driver_);
        driver_ = nullptr;
    }
    vendorId_ = 0;
    productId_ = 0;
}

// Runs as a kit callback. The mutex makes the test and the setting of attached_ one step, so of
// two matching readers only the first is taken.
bool CUsbLink::OnAttach(DeviceHandle device, const DeviceInfo&, void* user) {
    auto* self = static_cast<CUsbLink*>(user);
    std::lock_guard lock(self->callbackMutex_);
    if (self->attached_) return false;  // one reader per link
    self->device_ = device;
    self->detached_ = false;
    self->attached_ = true;
    // Set last, so that Open wakes to a complete state.
    self->attachEvent_.Set();
    return true;
}

void CUsbLink::OnDetach(DeviceHandle device, void* user) {
    auto* self = static_cast<CUsbLink*>(user);
    {
        // The lock ends with this block, before the wait below; held through the wait, it would
        // block OnAttach until Close.
        std::lock_guard lock(self->callbackMutex_);
        // A detach of a device this link did not take must neither mark the link detached nor wait
        // for Close.
        if (!self->attached_ || device != self->device_) return;
        self->attached_ = false;
        self->detached_ = true;
    }
    // The kit must not retire the device before the engine has closed the link.
    self->closeDone_.Wait();
}

// Tries twice and resets the pipe in between. The status of a failed first try stays in
// lastKitStatus_ even when the second succeeds.
int CUsbLink::SendWithRetry(std::span<std::uint8_t> buffer, std::size_t length) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::size_t moved = 0;
        const KitStatus s = kit_.TransferBulk(device_, protocol::kPipeCommandOut, Direction::Out, buffer.data(),
                                              length, &moved, kOutTimeoutMs);
        if (s == kStatusSuccess) return st::kSuccess;
        Fail(s);
        if (attempt == 0) kit_.ResetPipe(device_, protocol::kPipeCommandOut);
    }
    return st::kOutFailed;
}

int CUsbLink::ReceiveWithRetry(std::span<std::uint8_t> buffer, std::size_t length, std::size_t& received) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Zeroed for each try, so bytes counted by a failed read do not add to the next one.
        received = 0;
        const KitStatus s = kit_.TransferBulk(device_, protocol::kPipeReplyIn, Direction::In, buffer.data(),
                                              length, &received, kInTimeoutMs);
        if (s == kStatusSuccess) return st::kSuccess;
        Fail(s);
        // Read again only: sending the command twice could repeat a motion.
        if (attempt == 0) kit_.ResetPipe(device_, protocol::kPipeReplyIn);
    }
    return st::kInFailed;
}

// The result code covers the transport only; the reader's status byte goes back unexamined, for
// the caller to judge. On failure replyLength is 0 and status is left unchanged.
int CUsbLink::Transact(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::uint8_t& status,
                       std::span<std::uint8_t> reply, std::size_t& replyLength) {
    lastKitStatus_ = 0;
    replyLength = 0;
    if (detached_) return st::kDetached;
    if (payload.size() > kMaxPayload) return st::kPayloadTooLong;
    if (reply.size() > kMaxReply) return st::kReplyTooLong;
    std::array<std::uint8_t, 64> buffer{};
    buffer[0] = opcode;
    std::copy(payload.begin(), payload.end(), buffer.begin() + 1);
    // Held across both transfers, so that another thread's command cannot come between this one
    // and its reply.
    std::lock_guard lock(transferMutex_);
    if (const int rc = SendWithRetry(buffer, payload.size() + 1)) return rc;
    std::size_t received = 0;
    if (const int rc = ReceiveWithRetry(buffer, reply.size() + 1, received)) return rc;
    status = buffer[0];
    // The first byte received is the status. With a 4-byte reply span, 3 bytes received give a
    // replyLength of 2.
    replyLength = received <= 1 ? 0 : std::min(received - 1, reply.size());
    std::copy_n(buffer.begin() + 1, replyLength, reply.begin());
    return st::kSuccess;
}

// One typed exchange: a transaction whose 0xFF status becomes the reader's
// error number (0 included, as the reader means it) or 4210.
int CUsbLink::Exchange(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply,
                       std::size_t& replyLength) {
    std::uint8_t status = 0;
    if (const int rc = Transact(opcode, payload, status, reply, replyLength)) return rc;
    if (status == protocol::kStatusFailed) return replyLength == 1 ? reply[0] : st::kFailedWithoutNumber;
    return st::kSuccess;
}

// Like Exchange, but success also needs the reply to fill the span exactly. The error number is
// recognised first, as its single byte would otherwise count as a wrong length.
int CUsbLink::QueryExact(std::uint8_t opcode, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply) {
    std::size_t length = 0;
    // The typed queries convert the reply even after a failure, so a failed transfer must give
    // them 0.
    std::fill(reply.begin(), reply.end(), 0);
    std::uint8_t status = 0;
    if (const int rc = Transact(opcode, payload, status, reply, length)) return rc;
    if (status == protocol::kStatusFailed) return length == 1 ? reply[0] : st::kFailedWithoutNumber;
    return length == reply.size() ? st::kSuccess : st::kReplyLength;
}

// The number goes out as data, not as the result code, and is left unchanged on failure.
int CUsbLink::ReadNextError(std::uint8_t& number) {
    std::array<std::uint8_t, 1> reply{};
    std::uint8_t status = 0;
    std::size_t length = 0;
    // The reader's 0xFF convention does not apply to its error queue.
    if (const int rc = Transact(protocol::kOpReadNextError, {}, status, reply, length)) return rc;
    if (length != 1) return st::kReplyLength;
    number = reply[0];
    return st::kSuccess;
}

int CUsbLink::Command(std::uint8_t opcode) { return CommandBytes(opcode, {}); }

// Low byte first: 0x1234 goes out as 34 12.
int CUsbLink::CommandU16(std::uint8_t opcode, std::uint16_t value) {
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    return CommandBytes(opcode, bytes);
}

// Low byte first: 100000 = 0x000186A0 goes out as A0 86 01 00.
int CUsbLink::CommandU32(std::uint8_t opcode, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return CommandBytes(opcode, bytes);
}

// Asks for one reply byte even though no data is expected: it carries the error number when the
// status is 0xFF.
int CUsbLink::CommandBytes(std::uint8_t opcode, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 1> reply{};
    std::size_t length = 0;
    return Exchange(opcode, bytes, reply, length);
}

// Sends 63 bytes whatever the text's length: shorter texts are padded with zeros, longer ones cut,
// and a text of 63 or more goes out without a terminating zero.
int CUsbLink::CommandText63(std::uint8_t opcode, std::string_view text) {
    std::array<std::uint8_t, kMaxPayload> bytes{};
    std::copy_n(text.begin(), std::min(text.size(), kMaxPayload), bytes.begin());
    return CommandBytes(opcode, bytes);
}

// Check the result before using value: when the reader reports an error, value holds the error
// number too. The other numeric queries behave alike.
int CUsbLink::QueryU8(std::uint8_t opcode, std::uint8_t& value) {
    std::array<std::uint8_t, 1> reply{};
    const int rc = QueryExact(opcode, {}, reply);
    value = reply[0];
    return rc;
}

int CUsbLink::QueryU16(std::uint8_t opcode, std::uint16_t& value) {
    std::array<std::uint8_t, 2> reply{};
    const int rc = QueryExact(opcode, {}, reply);
    value = static_cast<std::uint16_t>(LittleEndian(reply));
    return rc;
}

int CUsbLink::QueryU32(std::uint8_t opcode, std::uint32_t& value) {
    std::array<std::uint8_t, 4> reply{};
    const int rc = QueryExact(opcode, {}, reply);
    value = LittleEndian(reply);
    return rc;
}

int CUsbLink::QueryIndexedU16(std::uint8_t index, std::uint16_t& value) {
    std::array<std::uint8_t, 2> reply{};
    const std::array<std::uint8_t, 1> payload{index};
    const int rc = QueryExact(protocol::kOpIndexedValue, payload, reply);
    value = static_cast<std::uint16_t>(LittleEndian(reply));
    return rc;
}

int CUsbLink::ReadRegister(std::uint16_t address, std::uint16_t& value) {
    std::array<std::uint8_t, 4> reply{};
    const std::array<std::uint8_t, 2> payload{static_cast<std::uint8_t>(address),
                                              static_cast<std::uint8_t>(address >> 8)};
    const int rc = QueryExact(protocol::kOpReadRegister, payload, reply);
    // The value is in the last two of the four reply bytes: 00 E6 34 12 gives 0x1234.
    value = static_cast<std::uint16_t>(LittleEndian(std::span(reply).subspan(2)));
    return rc;
}

int CUsbLink::WriteRegister(std::uint16_t address, std::uint16_t value) {
    const std::array<std::uint8_t, 4> payload{static_cast<std::uint8_t>(address),
                                              static_cast<std::uint8_t>(address >> 8),
                                              static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    return CommandBytes(protocol::kOpWriteRegister, payload);
}

int CUsbLink::ReadText(std::uint8_t opcode, std::string& text) {
    std::array<std::uint8_t, kMaxReply> reply{};
    std::size_t length = 0;
    if (const int rc = Exchange(opcode, {}, reply, length)) return rc;
    // The text ends at the first zero byte or, without one, at the number of bytes received.
    const auto end = std::find(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length), 0);
    text.assign(reply.begin(), end);
    return st::kSuccess;
}

int CUsbLink::TextExchange(std::string_view text6, std::string& reply6) {
    std::array<std::uint8_t, kTextLength> payload{};
    std::copy_n(text6.begin(), std::min(text6.size(), kTextLength), payload.begin());
    std::array<std::uint8_t, kTextLength> reply{};
    std::size_t length = 0;
    if (const int rc = Exchange(protocol::kOpText, payload, reply, length)) return rc;
    // HexValue relies on six characters, so a shorter reply is refused here.
    if (length != kTextLength) return st::kReplyLength;
    reply6.assign(reply.begin(), reply.end());
    return st::kSuccess;
}

// Repeats the whole exchange, sending included, after any nonzero result. With the retries inside
// each exchange, the transfer timeouts alone can add up to 6 s.
int CUsbLink::TextExchangeWithRetry(std::string_view text6, std::string& reply6) {
    const int rc = TextExchange(text6, reply6);
    return rc == st::kSuccess ? rc : TextExchange(text6, reply6);
}

// Sends the text through a single exchange, unlike the two queries below.
int CUsbLink::TextCommand(std::string_view text6, std::string& reply6) {
    std::string reply;
    if (const int rc = TextExchange(text6, reply)) return rc;
    // Handed over before the reply is judged, so the caller sees an "ER" reply along with its
    // number: "ER001A" returns 26.
    reply6 = reply;
    std::uint16_t value = 0;
    if (!IsErrorReply(reply)) return st::kSuccess;
    return HexValue(reply, value) ? value : st::kTextNotHex;
}

// An error number comes back both as the result and in value, so value is a reading only when the
// result is 0.
int CUsbLink::TextQuery(std::string_view text6, std::uint16_t& value) {
    std::string reply;
    if (const int rc = TextExchangeWithRetry(text6, reply)) return rc;
    const bool hex = HexValue(reply, value);
    if (IsErrorReply(reply)) return value;  // "ER" with bad digits: value 0, result 0
    return hex ? st::kSuccess : st::kTextNotHex;
}

// Keeps reader errors apart from the result: "ER001A" returns 0 with error = 26 and leaves value
// untouched. Callers must check error as well.
int CUsbLink::TextQueryEx(std::string_view text6, std::uint16_t& value, std::uint16_t& error) {
    std::string reply;
    error = 0;
    if (const int rc = TextExchangeWithRetry(text6, reply)) return rc;
    std::uint16_t digits = 0;
    const bool hex = HexValue(reply, digits);
    (IsErrorReply(reply) ? error : value) = digits;
    return hex ? st::kSuccess : st::kTextNotHex;
}

int CUsbLink::ReadImageData(std::span<std::uint8_t> buffer, std::size_t& received) {
    lastKitStatus_ = 0;
    received = 0;
    if (detached_) return st::kDetached;
    // No transfer mutex: commands on 0x01/0x81 go on while image data streams.
    const KitStatus s = kit_.TransferBulk(device_, protocol::kPipeImageIn, Direction::In, buffer.data(),
                                          buffer.size(), &received, kImageTimeoutMs);
    // A timeout is a normal end of a read while no more data is due, so success may come with a
    // short or zero received.
    if (s == kStatusSuccess || s == kStatusTimeout) return st::kSuccess;
    Fail(s);
    return st::kImageReadFailed;
}

// The caller holds transferMutex_; the mutex is not recursive, so locking it here would deadlock.
int CUsbLink::ResetPipeLocked(std::uint8_t pipe) {
    const KitStatus s = kit_.ResetPipe(device_, pipe);
    if (s == kStatusSuccess) return st::kSuccess;
    Fail(s);
    return st::kPipeResetFailed;
}

int CUsbLink::ResetImagePipe() {
    lastKitStatus_ = 0;
    if (detached_) return st::kDetached;
    std::lock_guard lock(transferMutex_);
    return ResetPipeLocked(protocol::kPipeImageIn);
}

// A failed earlier reset does not stop the later ones, and shows only in GetLastKitStatus.
int CUsbLink::ResetAllPipes() {
    lastKitStatus_ = 0;
    if (detached_) return st::kDetached;
    std::lock_guard lock(transferMutex_);
    ResetPipeLocked(protocol::kPipeCommandOut);
    ResetPipeLocked(protocol::kPipeReplyIn);
    return ResetPipeLocked(protocol::kPipeImageIn);  // only the last reset counts
}

int CUsbLink::ResetController() {
    lastKitStatus_ = 0;
    if (detached_) return st::kDetached;
    std::lock_guard lock(transferMutex_);
    // Writes 1, then 0: hold, then release. If the second write fails, the CPU stays in reset and
    // the caller gets kControlFailed.
    for (std::uint8_t run : {std::uint8_t{1}, std::uint8_t{0}}) {
        std::uint8_t data = run;
        std::size_t moved = 0;
        const KitStatus s = kit_.TransferDefaultPipe(device_, Direction::Out, kCpuResetSetup, &data, 1, &moved,
                                                     kControlTimeoutMs);
        if (s != kStatusSuccess) {
            Fail(s);
            return st::kControlFailed;
        }
    }
    return st::kSuccess;
}

}  // namespace vanto
