/*
 * Exposes the reader engine as a reference-counted COM object. A client call runs inside
 * com::Guarded and goes to the engine, and StatusResult turns the engine's device status into an
 * HRESULT plus an out value. Events travel the other way: the engine gets this object as its sink,
 * and each event is fired through the connection point to the advised clients. The engine holds
 * references to the kit and clock switches owned here, so another USB kit or clock can be put
 * behind it, but only while the reader is disconnected. Low-level I/O first passes a password gate
 * with a full and a limited level.
 */
#include "CScanner.h"

#include "platform/com/Guard.h"
#include "secrets/StationSecrets.h"
#include "stringparser/CStringParser.h"
#include "vanto/DeviceStatus.h"
#include "vanto/ImageBlock.h"

#include <cstdio>
#include <cstdlib>

namespace vanto {

namespace com = platform::com;
namespace usb = platform::usb;
namespace st = status;

namespace {

std::atomic<std::size_t> liveScanners{0};

// Low-level command types the limited-access password may use.
constexpr int kTypeRawTransaction = 1;
// With the limited password, types 88 and 92 reach the engine under their own number. Type 1
// itself is refused at that level; GatedCommand uses it only to carry the transactions it builds
// for types 90 and 91.
constexpr int kTypeDeviceFamily = 88;
// Types 90 and 91 are translated into a raw transaction only on the limited path. With the full
// password they go to the engine unchanged.
constexpr int kTypeReadValue = 90;     // opcode 20, reply status 120 with a 16-bit value
constexpr int kTypeLaserPower = 91;    // opcode 220 with a 16-bit value
constexpr int kTypeStoreSpeedTable = 92;  // the calibration's speed-class table into the reader's store
constexpr char kReadValueInput[] = "20,0,0";
constexpr char kReadValueStatus[] = "120";

}  // namespace

// The engine call has already run when its status gets here, so E_POINTER means only that the
// status could not be delivered, not that nothing happened.
HRESULT StatusResult(int status, std::int32_t* plStatus) {
    if (!plStatus) return com::E_POINTER;
    *plStatus = status;
    // S_FALSE still counts as success for COM's SUCCEEDED test, so a client has to look at the
    // status value to notice a refused or failed command.
    return status == st::kSuccess ? com::S_OK : com::S_FALSE;
}

// The engine's constructor already reads the clock, so clock_ must be constructed before engine_,
// and both switches must outlive the engine because it keeps references to them.
CScanner::CScanner(const ScannerSettings& settings)
    : fullAccessPassword_(settings.fullAccessPassword),
      limitedAccessPassword_(settings.limitedAccessPassword),
      engine_(std::make_unique<CReaderEngine>(kit_, clock_, settings.simulation)) {
    ++liveScanners;
}

CScanner::~CScanner() {
    // The engine stops its device and event threads first: the event thread fires into this object.
    engine_.reset();
    // Sinks are let go only after the engine's threads have been joined, so no event can still be
    // on its way to a sink that is being released.
    events_.UnadviseAll();
    // Counted down after the engine is gone, so a scanner still waiting for its device thread to
    // end is counted as live.
    --liveScanners;
}

std::size_t CScanner::LiveObjects() { return liveScanners; }

HRESULT CScanner::QueryInterface(const com::IID& iid, void** object) {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    // IUnknown and IScanner share one cast because COM identifies an object by its IUnknown
    // pointer, which must be the same whichever interface the client asks through.
    if (iid == com::IID_IUnknown || iid == IID_IScanner) *object = static_cast<IScanner*>(this);
    else if (iid == com::IID_IConnectionPointContainer) *object = static_cast<com::IConnectionPointContainer*>(this);
    else if (iid == IID_IScannerKitSelect) *object = static_cast<IScannerKitSelect*>(this);
    else return com::E_NOINTERFACE;
    // The reference belongs to the caller, who must balance it with Release.
    AddRef();
    return com::S_OK;
}

std::uint32_t CScanner::AddRef() { return ++refs_; }

std::uint32_t CScanner::Release() {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CScanner::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
    if (!point) return com::E_POINTER;
    *point = nullptr;
    if (iid != DIID__IScannerEvents) return com::CONNECT_E_NOCONNECTION;
    // The pointer handed out refers to a member of this object, not to a new one; the reference
    // taken here is the caller's to release.
    events_.AddRef();
    *point = &events_;
    return com::S_OK;
}

// ---- kit and clock selection ----

bool CScanner::ReaderIdle() const { return engine_->State() == kDisconnected; }

// Refused unless the state is disconnected, because handles opened by one kit mean nothing to
// another. A null kit selects the built-in libusb kit again.
HRESULT CScanner::UseKit(usb::IUsbKit* kit) {
    if (!ReaderIdle()) return com::E_ACCESSDENIED;
    kit_.chosen = kit;
    return com::S_OK;
}

HRESULT CScanner::UseClock(IClock* clock) {
    if (!ReaderIdle()) return com::E_ACCESSDENIED;
    // Null goes back to the real-time clock, so `chosen` is not left null by this call.
    clock_.chosen = clock ? clock : &clock_.realTime;
    return com::S_OK;
}

// The libusb kit is created at the first call that finds no chosen kit, and is then kept for later
// calls, even if another kit is chosen in between.
usb::IUsbKit& CScanner::KitSwitch::Current() {
    if (chosen) return *chosen;
    if (!libusb) libusb = usb::CreateLibUsbKit();
    return *libusb;
}
// Each forwarder looks up the kit anew, so a switch takes effect at the next call without
// rebuilding the engine.
usb::KitStatus CScanner::KitSwitch::Init(usb::DriverHandle* d, std::span<const usb::MatchEntry> m,
                                         const usb::EventTable& e, std::uint32_t o) {
    return Current().Init(d, m, e, o);
}
void CScanner::KitSwitch::Uninit(usb::DriverHandle d) { Current().Uninit(d); }
usb::KitStatus CScanner::KitSwitch::GetDeviceInfo(usb::DeviceHandle d, usb::DeviceInfo** i) {
    return Current().GetDeviceInfo(d, i);
}
// The info must go back to the kit that handed it out, which holds only if the kit does not change
// between GetDeviceInfo and this call.
void CScanner::KitSwitch::PutDeviceInfo(usb::DeviceInfo* i) { Current().PutDeviceInfo(i); }
usb::KitStatus CScanner::KitSwitch::TransferBulk(usb::DeviceHandle d, std::uint8_t p, usb::Direction dir,
                                                 std::uint8_t* b, std::size_t s, std::size_t* t, std::uint32_t ms) {
    return Current().TransferBulk(d, p, dir, b, s, t, ms);
}
usb::KitStatus CScanner::KitSwitch::TransferDefaultPipe(usb::DeviceHandle d, usb::Direction dir,
                                                        const usb::SetupPacket& setup, std::uint8_t* b, std::size_t s,
                                                        std::size_t* t, std::uint32_t ms) {
    return Current().TransferDefaultPipe(d, dir, setup, b, s, t, ms);
}
usb::KitStatus CScanner::KitSwitch::ResetPipe(usb::DeviceHandle d, std::uint8_t p) { return Current().ResetPipe(d, p); }

// ---- events ----

void CScanner::FireLong(ScannerEventDispid dispid, std::int32_t value) {
    // The numeric events share this one-argument form; only the dispid tells the client which one
    // it is.
    const com::Variant args[] = {com::Variant(value)};
    events_.Fire(dispid, args);
}

// These sink methods are called from the engine's event thread, so client handlers are reached
// from there and not from the thread that issued the command.
void CScanner::Error(std::int32_t code) { FireLong(kDispidError, code); }
void CScanner::StateChange(std::int32_t newState) { FireLong(kDispidStateChange, newState); }
void CScanner::CarouselType(std::int32_t type) { FireLong(kDispidCarouselType, type); }
void CScanner::ScanProgress(std::int32_t percent) { FireLong(kDispidScanProgress, percent); }
void CScanner::EraseProgress(std::int32_t percent) { FireLong(kDispidEraseProgress, percent); }

void CScanner::ImageFile(const std::string& path) {
    const com::Variant args[] = {com::Variant(Bstr(path))};
    events_.Fire(kDispidImageFile, args);
}

void CScanner::ImageBuffer(std::intptr_t block) {
    // The block's address travels as a 64-bit number, so it has meaning only inside this process.
    // Once a client has received it, freeing the block is that client's job.
    const com::Variant args[] = {com::Variant(static_cast<std::int64_t>(block))};
    // Nobody to take the image over: it would be lost memory.
    if (events_.Fire(kDispidImageBuffer, args) == 0) FreeImageBlock(reinterpret_cast<ImageBlock*>(block));
}

// ---- properties ----

HRESULT CScanner::GetLong(L* pVal, std::int32_t value) {
    if (!pVal) return com::E_POINTER;
    *pVal = value;
    return com::S_OK;
}

HRESULT CScanner::GetText(Bstr* pVal, const std::string& value) {
    if (!pVal) return com::E_POINTER;
    *pVal = Bstr(value);
    return com::S_OK;
}

HRESULT CScanner::PutText(CTiffWriter::Text which, const Bstr& value) {
    engine_->Tiff().SetText(which, value.Str());
    return com::S_OK;
}

// __func__ is written outside the lambda, so it names this method; inside it would give the
// lambda's operator().
HRESULT CScanner::get_State(L* pVal) { return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->State()); }); }
HRESULT CScanner::get_SysInfoSoftware(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->SysInfoSoftware()); });
}
HRESULT CScanner::get_SysInfoOem(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->SysInfoOem()); });
}
// Each of these getters takes its own copy of the system information, so two reads in a row may
// come from different moments. The device thread clears the information as it exits, so real
// values have to be read while the reader is connected.
HRESULT CScanner::get_SysInfoEraser(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().eraser); });
}
HRESULT CScanner::get_SysInfoFirmware(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().firmware); });
}
HRESULT CScanner::get_SysInfoSerialNumber(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().serialNumber); });
}
HRESULT CScanner::get_SysInfoNumberOfScans(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().numberOfScans); });
}
HRESULT CScanner::get_SysInfoPmtCalibration(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().pmtCalibration); });
}
HRESULT CScanner::get_SysInfoUsbVendor(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().usbVendor); });
}
HRESULT CScanner::get_SysInfoUsbProduct(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfo().usbProduct); });
}
HRESULT CScanner::get_SysInfoSCTable(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->SysInfoSCTable()); });
}
HRESULT CScanner::get_ImageDirectory(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->Tiff().ImageDirectory()); });
}
HRESULT CScanner::put_ImageDirectory(const Bstr& newVal) {
    return com::Guarded(__func__, [&] {
        // A property has no status argument, so any refusal becomes S_FALSE and the engine's
        // actual code is dropped; ImageMode and EraseTime do the same.
        return engine_->Tiff().SetImageDirectory(newVal.Str()) == st::kSuccess ? com::S_OK : com::S_FALSE;
    });
}
HRESULT CScanner::get_ImageMode(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->ImageMode()); });
}
HRESULT CScanner::put_ImageMode(L newVal) {
    return com::Guarded(__func__, [&] { return engine_->SetImageMode(newVal) ? com::S_FALSE : com::S_OK; });
}
HRESULT CScanner::get_EraseTime(L* pVal) {
    return com::Guarded(__func__, [&] { return GetLong(pVal, engine_->EraseTime()); });
}
HRESULT CScanner::put_EraseTime(L newVal) {
    return com::Guarded(__func__, [&] { return engine_->SetEraseTime(newVal) ? com::S_FALSE : com::S_OK; });
}
// The TIFF texts live in the engine's writer, a member that exists as long as the engine, so they
// can be set before Open and are not tied to one connection.
HRESULT CScanner::get_TIFFArtist(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kArtist)); });
}
HRESULT CScanner::put_TIFFArtist(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kArtist, v); });
}
HRESULT CScanner::get_TIFFCopyright(Bstr* pVal) {
    return com::Guarded(__func__, [&] {
        return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kCopyright));
    });
}
HRESULT CScanner::put_TIFFCopyright(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kCopyright, v); });
}
HRESULT CScanner::get_TIFFImageDescription(Bstr* pVal) {
    return com::Guarded(__func__, [&] {
        return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kImageDescription));
    });
}
HRESULT CScanner::put_TIFFImageDescription(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kImageDescription, v); });
}
HRESULT CScanner::get_TIFFMake(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kMake)); });
}
HRESULT CScanner::put_TIFFMake(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kMake, v); });
}
HRESULT CScanner::get_TIFFModel(Bstr* pVal) {
    return com::Guarded(__func__, [&] { return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kModel)); });
}
HRESULT CScanner::put_TIFFModel(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kModel, v); });
}
HRESULT CScanner::get_TIFFSoftware(Bstr* pVal) {
    return com::Guarded(__func__, [&] {
        return GetText(pVal, engine_->Tiff().GetText(CTiffWriter::kSoftware));
    });
}
HRESULT CScanner::put_TIFFSoftware(const Bstr& v) {
    return com::Guarded(__func__, [&] { return PutText(CTiffWriter::kSoftware, v); });
}

// ---- methods ----

HRESULT CScanner::Carousel(L* plType, L* plStatus) {
    return com::Guarded(__func__, [&] {
        // Checked before the engine is called, so a bad pointer cannot start a carousel command.
        if (!plType) return com::E_POINTER;
        // The client sees this value if the engine fails without setting a type, since *plType is
        // written whatever the status.
        std::int32_t type = kCarouselUnknown;
        const int status = engine_->Carousel(type);
        *plType = type;
        return StatusResult(status, plStatus);
    });
}
// Success means only that the stop was requested. The device thread ends on its own afterwards,
// and the client learns of it through a state change to disconnected. Closing a disconnected
// reader gives kWrongState.
HRESULT CScanner::Close(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Close(), plStatus); });
}
HRESULT CScanner::Erase(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Erase(), plStatus); });
}
// Passes this object as the event sink. With a real reader the call can block for about 30
// seconds, the engine's settle limit, while scan, erase, axis and drive are brought to rest.
HRESULT CScanner::Open(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Open(this), plStatus); });
}
HRESULT CScanner::Park(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Park(), plStatus); });
}
HRESULT CScanner::Spin(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Spin(), plStatus); });
}
HRESULT CScanner::Stop(L* plStatus) {
    return com::Guarded(__func__, [&] { return StatusResult(engine_->Stop(), plStatus); });
}
HRESULT CScanner::Scan(L x, L y, L w, L h, L dpi, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->Scan(x, y, w, h, dpi), plStatus);
    });
}
HRESULT CScanner::ScanEx(L x, L y, L w, L h, L xdpi, L ydpi, L pmtOffset, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->ScanEx(x, y, w, h, xdpi, ydpi, pmtOffset), plStatus);
    });
}
HRESULT CScanner::ScanSC(L x, L y, L w, L h, L dpi, L speedClass, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->ScanSC(x, y, w, h, dpi, speedClass), plStatus);
    });
}
HRESULT CScanner::ScanExSC(L x, L y, L w, L h, L xdpi, L ydpi, L speedClass, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->ScanExSC(x, y, w, h, xdpi, ydpi, speedClass), plStatus);
    });
}
HRESULT CScanner::SetSysInfoOem(const Bstr& szInput, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->SetSysInfoOem(szInput.Str()), plStatus);
    });
}
HRESULT CScanner::SetSysInfoUsb(L lVendor, L lProduct, L* plStatus) {
    return com::Guarded(__func__, [&] {
        return StatusResult(engine_->SetSysInfoUsb(lVendor, lProduct), plStatus);
    });
}

// 0 when `password` opens the full I/O level.
int CScanner::FullLevel(const std::string& password) const {
    if (secrets::SecretMatches(fullAccessPassword_, password)) return st::kSuccess;
    // Reached only after a mismatch. The empty test merely picks the code, so a client can tell a
    // level that was not configured from a wrong password.
    return fullAccessPassword_.empty() ? st::kFullPasswordNotSet : st::kWrongPassword;
}

HRESULT CScanner::IORead(const Bstr& szPassword, L lAddress, L* plValue, L* plStatus) {
    if (!plValue) return com::E_POINTER;
    return com::Guarded("IORead", [&] {
        // Any nonzero gate is itself the status to report; the engine is not called and *plValue
        // stays as the client left it.
        if (const int gate = FullLevel(szPassword.Str())) return StatusResult(gate, plStatus);
        std::int32_t value = 0;
        // The sink is passed here too, so a low-level call has somewhere to send its events even
        // when Open was not called first.
        const int status = engine_->IORead(this, lAddress, value);
        *plValue = value;
        return StatusResult(status, plStatus);
    });
}

HRESULT CScanner::IOWrite(const Bstr& szPassword, L lAddress, L lValue, L* plStatus) {
    return com::Guarded("IOWrite", [&] {
        if (const int gate = FullLevel(szPassword.Str())) return StatusResult(gate, plStatus);
        return StatusResult(engine_->IOWrite(this, lAddress, lValue), plStatus);
    });
}

// A file the client names (type 9) or a text it sends must not end the
// process: what the command throws becomes a failure.
HRESULT CScanner::IOCommand(const Bstr& szPassword, L lType, const Bstr& szInput, Bstr* pszOutput, L* plStatus) {
    if (!pszOutput) return com::E_POINTER;
    return com::Guarded("IOCommand", [&] {
        std::string output;
        // For the two password codes the client gets an empty text. With any other status,
        // failures included, it gets whatever output the command left.
        const int status = GatedCommand(szPassword.Str(), lType, szInput.Str(), output);
        *pszOutput = status == st::kWrongPassword || status == st::kFullPasswordNotSet ? Bstr() : Bstr(output);
        return StatusResult(status, plStatus);
    });
}

// The full-access password passes everything; the limited one only the
// device family, the value read (type 90), the laser power (type 91) and
// the speed-class table of the controller's calibration (type 92).
int CScanner::GatedCommand(const std::string& password, L type, const std::string& input, std::string& output) {
    // Kept for later: if the limited password does not match either, the client gets this code,
    // kWrongPassword or kFullPasswordNotSet.
    const int full = FullLevel(password);
    if (full == st::kSuccess) return engine_->IOCommand(this, type, input, output);
    if (!secrets::SecretMatches(limitedAccessPassword_, password)) return full;
    if (type == kTypeDeviceFamily || type == kTypeStoreSpeedTable) return engine_->IOCommand(this, type, input, output);
    if (type == kTypeLaserPower) {
        // Only the number is taken from the client's text and the transaction is rebuilt around
        // it, so this path sends no opcode but 220. Text without a leading number counts as 0.
        const long h = std::strtol(input.c_str(), nullptr, 10);
        char raw[48];
        // Low byte first: 1000 becomes "220,232,3", since 3 * 256 + 232 = 1000. Two bytes carry 0
        // to 65535; 65536 wraps to "220,0,0".
        std::snprintf(raw, sizeof raw, "220,%ld,%ld", h % 256, (h / 256) % 256);
        return engine_->IOCommand(this, kTypeRawTransaction, raw, output);
    }
    // A type outside the limited set reports a wrong password even though the limited one matched,
    // which also makes IOCommand return an empty output.
    if (type != kTypeReadValue) return st::kWrongPassword;
    // The client's input is ignored here; the fixed request is sent instead.
    const int status = engine_->IOCommand(this, kTypeRawTransaction, kReadValueInput, output);
    stringparser::CStringParser parser;
    // The field count is tested first so that the three fields exist before they are read. A reply
    // that is shorter or has another status leaves the raw text in `output`.
    if (parser.Parse(output.c_str(), stringparser::kCommaQuoted) >= 3 && std::string(parser.GetField(0)) == kReadValueStatus) {
        const long b1 = std::strtol(parser.GetField(1), nullptr, 10);
        const long b2 = std::strtol(parser.GetField(2), nullptr, 10);
        // The reply also has the low byte first: "120,44,1" gives 1 * 256 + 44, so the client
        // receives "300".
        output = std::to_string(b2 * 256 + b1 % 256);
    }
    return status;
}

}  // namespace vanto
