// What the engine asks and tells the reader outside the poll cycle: the
// system information and speed classes at device-thread start, the motions
// the device thread needs (Spin, Stop), and the low-level I/O calls.

#include "CReaderEngine.h"

#include "CSpeedClass.h"
#include "vanto/DeviceStatus.h"
#include "ReaderProtocol.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace vanto {

namespace st = status;
namespace pr = protocol;

namespace {
constexpr std::int64_t kAfterPrepareWaitMs = 200;
constexpr std::int64_t kAfterStopWaitMs = 50;
constexpr int kLowLevelMatchMode = 0;   // low-level calls accept either reader identity
constexpr std::size_t kStoreSize = 63;  // the reader's speed-class store

// Low-level command types.
constexpr int kTypeResetController = 0;
constexpr int kTypeRawTransaction = 1;
constexpr int kTypeTextCommand = 2;
constexpr int kTypeIndexedValue = 3;
constexpr int kTypeStoreSerial = 4;
constexpr int kTypeStoreScans = 5;
constexpr int kTypeStorePmt = 6;
constexpr int kTypeStoreOem = 8;
constexpr int kTypeFirmwareDownload = 9;
constexpr std::size_t kHexPathLength = 255;  // the HEX file path is cut to this many characters
constexpr int kTypeOpcode210 = 77;
constexpr int kTypeDeviceFamily = 88;
constexpr int kTypeStoreSpeedTable = 92;
constexpr std::uint8_t kOpcode210Lead = 0xC0;  // first byte of the type-77 block
constexpr double kSimulatedRegisterFactor = 3.14159;  // a simulated register reads address × this

long Decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

using StoreBytes = std::array<std::uint8_t, kStoreSize>;

// What opcode 23 tells of the reader's speed-class store.
struct StoreReading {
    int rc = st::kSuccess;  // the transaction's code
    std::optional<std::array<std::int32_t, CSpeedClass::kClasses>> values;  // status 123 and a valid table
    bool asksForClearing = false;  // status 0xFF with error 24
};

StoreReading ReadSpeedStore(CUsbLink& link) {
    const StoreBytes zeros{};
    StoreBytes reply{};
    std::uint8_t status = 0;
    std::size_t length = 0;
    StoreReading reading;
    reading.rc = link.Transact(pr::kOpReadSpeedStore, zeros, status, reply, length);
    if (reading.rc) return reading;
    if (status == pr::kSpeedStoreValid) {
        COptSpeeds table(FromStoreBytes(reply.data(), length));
        if (table.Validate() == 0) reading.values = table.GetValues();
    }
    reading.asksForClearing = status == pr::kStatusFailed && length >= 1 && reply[0] == pr::kErrorSpeedStoreEmpty;
    return reading;
}

// Opcode 223 with the store's 63 bytes (all zero clears it). Its status
// byte is not examined: what the reader kept shows only in opcode 23.
int WriteSpeedStore(CUsbLink& link, const StoreBytes& bytes) {
    StoreBytes reply{};
    std::uint8_t status = 0;
    std::size_t length = 0;
    return link.Transact(pr::kOpWriteSpeedStore, bytes, status, reply, length);
}

std::vector<std::string> SplitAtComma(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}
}  // namespace

int CReaderEngine::ReadSystemInformation() {
    std::string oem;
    if (const int rc = link_.ReadText(pr::kOpOemText, oem)) {
        PostKitStatus();
        events_.PostError(rc);
        return rc;
    }
    sysInfo_.SetOemText(oem);
    LoadSpeedClasses();
    std::uint8_t firmware = 0, eraser = 0;
    std::uint16_t serial = 0, pmt = 0;
    std::uint32_t scans = 0;
    int rc = link_.QueryU8(pr::kOpFirmware, firmware);
    if (!rc) rc = link_.QueryU16(pr::kOpSerialNumber, serial);
    if (!rc) rc = link_.QueryU16(pr::kOpPmtCalibration, pmt);
    if (!rc) rc = link_.QueryU32(pr::kOpNumberOfScans, scans);
    if (!rc) rc = link_.QueryU8(pr::kOpEraser, eraser);
    if (rc) {
        PostKitStatus();
        events_.PostError(rc);
        return rc;
    }
    sysInfo_.SetReaderValues(firmware, serial, pmt, static_cast<std::int32_t>(scans), eraser);
    return st::kSuccess;
}

void CReaderEngine::LoadSpeedClasses() {
    sysInfo_.SetSpeedTable(false, sysInfo_.SpeedTable());
    if (!LoadSpeedClassesFromStore()) LoadSpeedClassesFromOem();
}

// True when the reader's store held a valid table.
bool CReaderEngine::LoadSpeedClassesFromStore() {
    const StoreReading store = ReadSpeedStore(link_);
    if (store.rc) {
        PostKitStatus();
        return false;
    }
    if (store.values) {
        sysInfo_.SetSpeedTable(true, *store.values);
        return true;
    }
    if (store.asksForClearing && WriteSpeedStore(link_, StoreBytes{})) PostKitStatus();
    return false;
}

// The OEM text may carry the table; a valid one is copied into the reader's store.
void CReaderEngine::LoadSpeedClassesFromOem() {
    COemSpeeds table(sysInfo_.OemText());
    if (table.Validate() != 0) return;
    sysInfo_.SetSpeedTable(true, table.GetValues());
    if (WriteSpeedStore(link_, ToStoreBytes(BuildReaderLayout(table.GetValues(), table.GetRawDateTime()))))
        PostKitStatus();
}

// Type 92: a table from the gain and speed-class calibration. The scans use
// it only once the reader's store reads back valid with the values sent, so
// a table the reader did not keep never drives the PMT.
int CReaderEngine::StoreSpeedClasses(const SpeedClassEntry& entry) {
    const StoreBytes bytes = ToStoreBytes(BuildReaderLayout(entry.values, entry.rawDateTime));
    if (const int rc = WriteSpeedStore(link_, bytes)) return rc;
    const StoreReading store = ReadSpeedStore(link_);
    if (store.rc) return store.rc;
    if (!store.values || *store.values != entry.values) return st::kSpeedTableNotKept;
    sysInfo_.SetSpeedTable(true, entry.values);
    return st::kSuccess;
}

int CReaderEngine::Spin() {
    if (state_ != kReady) return st::kWrongState;
    if (simulation_) {
        countdown_ = 3000;
        SetState(kStarting);
        return st::kSuccess;
    }
    carouselType_ = kCarouselUnknown;
    std::lock_guard lock(commandLock_);
    if (const int rc = link_.Command(pr::kOpPrepareMotion)) return PostOnFailure(rc);
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(pr::kDriveStart, value)) {
        PostKitStatus();
        PostOnFailure(link_.Command(pr::kOpToReady));
        return rc;
    }
    SetState(kStarting);
    return st::kSuccess;
}

// Stop from any connected state: a running scan ends and delivers what it
// has, a running erase ends, then the axis and drive are brought to rest
// and the axis re-initialised.
int CReaderEngine::Stop() {
    if (state_ == kDisconnected) return st::kWrongState;
    std::lock_guard lock(commandLock_);
    if (simulation_) {
        if (state_ == kScanning) {
            SetState(kSpinning);
            Deliver(false);
        }
        countdown_ = 2000;
        SetState(kStopping);
        return st::kSuccess;
    }
    if (state_ == kScanning) {
        if (const int rc = link_.Command(pr::kOpEndScan)) return PostOnFailure(rc);
        Deliver(false);
        std::uint32_t scans = 0;
        if (const int rc = link_.QueryU32(pr::kOpNumberOfScans, scans)) return PostOnFailure(rc);
        sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(scans));
        SetState(kSpinning);
    } else if (state_ == kErasing) {
        if (const int rc = link_.Command(pr::kOpEndErase)) return PostOnFailure(rc);
        SetState(kSpinning);
    }
    if (const int rc = StopYAxis()) return rc;
    if (const int rc = StopCarouselDrive()) return rc;
    if (const int rc = link_.Command(pr::kOpPrepareMotion)) return PostOnFailure(rc);
    clock_.SleepMs(kAfterPrepareWaitMs);
    std::uint16_t value = 0;
    if (const int rc = link_.TextQuery(pr::kAxisInit, value)) return PostOnFailure(rc);
    const int rc = PostOnFailure(link_.Command(pr::kOpAfterAxisInit));
    SetState(kStopping);
    if (rc) return rc;
    clock_.SleepMs(kAfterStopWaitMs);
    return st::kSuccess;
}

int CReaderEngine::SetSysInfoOem(const std::string& text) {
    if (state_ == kDisconnected || state_ == kScanning) return st::kWrongState;
    if (simulation_) {
        sysInfo_.SetOemText(text);
        return st::kSuccess;
    }
    std::lock_guard lock(commandLock_);
    if (const int rc = link_.CommandText63(pr::kOpStoreOem, text)) return PostOnFailure(rc);
    sysInfo_.SetOemText(text);
    return st::kSuccess;
}

int CReaderEngine::SetSysInfoUsb(std::int32_t, std::int32_t) { return st::kSuccess; }

// Low-level calls work on a disconnected engine too: the link is opened for
// the one call and closed again.
int CReaderEngine::OpenLinkForCall(IScannerEventSink* control, bool& opened) {
    opened = false;
    if (!events_.Control()) events_.SetControl(control);
    if (state_ != kDisconnected) return st::kSuccess;
    JoinEndedDeviceThread();
    if (const int rc = link_.Open(kLowLevelMatchMode)) return PostOnFailure(rc);
    opened = true;
    return st::kSuccess;
}

int CReaderEngine::IORead(IScannerEventSink* control, std::int32_t address, std::int32_t& value) {
    if (simulation_) {
        value = static_cast<std::int32_t>(address * kSimulatedRegisterFactor);
        return st::kSuccess;
    }
    bool opened = false;
    if (const int rc = OpenLinkForCall(control, opened)) return rc;
    int rc = 0;
    {
        std::lock_guard lock(commandLock_);
        std::uint16_t word = 0;
        rc = PostOnFailure(link_.ReadRegister(static_cast<std::uint16_t>(address), word));
        if (rc == st::kSuccess) value = word;
    }
    if (opened) link_.Close();
    return rc;
}

int CReaderEngine::IOWrite(IScannerEventSink* control, std::int32_t address, std::int32_t value) {
    if (simulation_) return st::kSuccess;
    bool opened = false;
    if (const int rc = OpenLinkForCall(control, opened)) return rc;
    int rc = 0;
    {
        std::lock_guard lock(commandLock_);
        rc = PostOnFailure(link_.WriteRegister(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value)));
    }
    if (opened) link_.Close();
    return rc;
}

int CReaderEngine::IOCommand(IScannerEventSink* control, std::int32_t type, const std::string& input,
                             std::string& output) {
    if (type == kTypeDeviceFamily) {
        const long family = Decimal(input);
        if (family >= 0 && family <= 2) deviceFamily_ = static_cast<int>(family);
        return st::kSuccess;
    }
    if (type == kTypeStoreSpeedTable) return StoreSpeedClasses(control, input);
    if (simulation_) return SimulatedLowLevel(type, input, output);
    return ExchangeForCall(control, [&] { return LowLevelExchange(type, input, output); });
}

// The whole text is checked before the reader is touched.
int CReaderEngine::StoreSpeedClasses(IScannerEventSink* control, const std::string& input) {
    SpeedClassEntry entry;
    if (!ParseSpeedClassEntry(input, entry)) return st::kSpeedTableTextInvalid;
    if (simulation_) {
        sysInfo_.SetSpeedTable(true, entry.values);
        return st::kSuccess;
    }
    return ExchangeForCall(control, [&] { return StoreSpeedClasses(entry); });
}

// One low-level exchange under the command lock, on a link opened for the
// call when the engine is disconnected.
int CReaderEngine::ExchangeForCall(IScannerEventSink* control, const std::function<int()>& exchange) {
    bool opened = false;
    if (const int rc = OpenLinkForCall(control, opened)) return rc;
    int rc = 0;
    {
        std::lock_guard lock(commandLock_);
        rc = PostOnFailure(exchange());
    }
    if (opened) link_.Close();
    return rc;
}

// Type 1: "opcode,byte,byte,..." sent as one transaction; the output is the
// status byte and every reply byte, in decimal, joined by ",".
int CReaderEngine::RawTransaction(const std::string& input, std::string& output) {
    const auto fields = SplitAtComma(input);
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 1; i < fields.size(); ++i) payload.push_back(static_cast<std::uint8_t>(Decimal(fields[i])));
    std::vector<std::uint8_t> reply(payload.size());
    std::uint8_t status = 0;
    std::size_t length = 0;
    const auto opcode = static_cast<std::uint8_t>(Decimal(fields[0]));
    if (const int rc = link_.Transact(opcode, payload, status, reply, length)) return rc;
    output = std::to_string(status);
    for (std::size_t i = 0; i < length; ++i) output += "," + std::to_string(reply[i]);
    return st::kSuccess;
}

int CReaderEngine::LowLevelExchange(std::int32_t type, const std::string& input, std::string& output) {
    switch (type) {
    case kTypeResetController: return link_.ResetController();
    case kTypeRawTransaction: return RawTransaction(input, output);
    case kTypeTextCommand: {
        std::string reply;
        const int rc = link_.TextCommand(input.substr(0, 6), reply);
        if (rc == st::kSuccess) output = reply;
        return rc;
    }
    case kTypeIndexedValue: {
        std::uint16_t value = 0;
        const int rc = link_.QueryIndexedU16(static_cast<std::uint8_t>(Decimal(input)), value);
        if (rc == st::kSuccess) output = std::to_string(value);
        return rc;
    }
    case kTypeStoreSerial: {
        const auto value = static_cast<std::uint16_t>(Decimal(input));
        const int rc = link_.CommandU16(pr::kOpStoreSerial, value);
        if (rc == st::kSuccess) sysInfo_.SetSerialNumber(value);
        return rc;
    }
    case kTypeStoreScans: {
        const auto value = static_cast<std::uint32_t>(Decimal(input));
        const int rc = link_.CommandU32(pr::kOpStoreScans, value);
        if (rc == st::kSuccess) sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(value));
        return rc;
    }
    case kTypeStorePmt: {
        const auto value = static_cast<std::uint16_t>(Decimal(input));
        const int rc = link_.CommandU16(pr::kOpStorePmt, value);
        if (rc == st::kSuccess) sysInfo_.SetPmtCalibration(value);
        return rc;
    }
    case kTypeStoreOem: {
        const std::string text = input.substr(0, kStoreSize);
        const int rc = link_.CommandText63(pr::kOpStoreOem, text);
        if (rc == st::kSuccess) sysInfo_.SetOemText(text);
        return rc;
    }
    case kTypeFirmwareDownload: return link_.DownloadHexFile(input.substr(0, kHexPathLength));
    case kTypeOpcode210: {
        const auto comma = input.find(',');
        const long a = Decimal(input);
        const long b = comma == std::string::npos ? 0 : Decimal(input.substr(comma + 1));
        const std::array<std::uint8_t, 8> block{kOpcode210Lead,
                                                static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                                                static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8),
                                                1, 0, 0};
        return link_.CommandBytes(pr::kOpLowLevel77, block);
    }
    default: return st::kUnknownCommandType;
    }
}

// Without a reader the low-level types answer fixed values and the store
// types change only the engine's system information.
int CReaderEngine::SimulatedLowLevel(std::int32_t type, const std::string& input, std::string& output) {
    switch (type) {
    case kTypeResetController:
    case kTypeFirmwareDownload:
    case kTypeOpcode210: return st::kSuccess;
    case kTypeRawTransaction: output = "117,3"; return st::kSuccess;
    case kTypeTextCommand: output = "TVT0000"; return st::kSuccess;
    case kTypeIndexedValue: output = "1234"; return st::kSuccess;
    case kTypeStoreSerial: sysInfo_.SetSerialNumber(static_cast<std::uint16_t>(Decimal(input))); return st::kSuccess;
    case kTypeStoreScans: sysInfo_.SetNumberOfScans(static_cast<std::int32_t>(Decimal(input))); return st::kSuccess;
    case kTypeStorePmt: sysInfo_.SetPmtCalibration(static_cast<std::int32_t>(Decimal(input))); return st::kSuccess;
    case kTypeStoreOem: sysInfo_.SetOemText(input.substr(0, kStoreSize)); return st::kSuccess;
    default: return st::kUnknownCommandType;
    }
}

}  // namespace vanto
