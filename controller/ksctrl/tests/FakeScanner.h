/*
 * Stands between the controller under test and a reader, with traffic in two directions. Commands
 * come in through the interface methods and go through Record into a list guarded by a mutex.
 * Events go out from Fire or FireLong through the connection point to the sink that
 * FindConnectionPoint let the controller advise. The values a test may change are atomics, because
 * the test and the event threads touch them at the same time. Reference counts are kept but free
 * nothing, so the object has to outlive every pointer to it.
 */
#pragma once
// A device control that a test drives by hand: it answers every IScanner
// call with status 0 (Open leaves the state where the test put it), records
// the commands it was given, and fires _IScannerEvents into the advised
// sink on a thread of its own, as the device server's event thread does.

#include "platform/com/ConnectionPoint.h"
#include "vanto/IScanner.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksctrl::test {

namespace com = platform::com;
using com::HRESULT;
using vanto::Bstr;

class FakeScanner final : public vanto::IScanner, public com::IConnectionPointContainer {
public:
    using L = std::int32_t;
    std::atomic<L> state{0};
    std::atomic<L> eraseTime{0};
    std::atomic<L> eraser{1};
    // The state Open reports through a state change; none when negative.
    std::atomic<L> openState{-1};
    // The status Open answers with.
    std::atomic<L> openStatus{0};
    // The status of the speed-class store command (IOCommand type 92).
    std::atomic<L> storeStatus{0};

    // Returns a copy made under the lock, so a test can walk the list while other threads go on
    // recording.
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    void ClearCommands() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    // Fires one event with a 32-bit argument on a separate thread and waits for it.
    void Fire(vanto::ScannerEventDispid dispid, com::Variant value) {
        // The lambda may capture the parameters by reference because join keeps them alive until
        // the sink has been called. A sink that waited for the calling thread would therefore
        // block both.
        std::thread([&] {
            const com::Variant args[] = {std::move(value)};
            events_.Fire(dispid, args);
        }).join();
    }
    void FireLong(vanto::ScannerEventDispid dispid, L value) {
        // Stored before the event goes out, so a sink that answers it with get_State already reads
        // the new value.
        if (dispid == vanto::kDispidStateChange) state = value;
        Fire(dispid, com::Variant(value));
    }

    HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        // Each cast picks the base that the caller will assume behind the void pointer. IUnknown
        // is answered with the IScanner side each time, so comparing identities works.
        if (iid == com::IID_IUnknown || iid == vanto::IID_IScanner) *object = static_cast<vanto::IScanner*>(this);
        else if (iid == com::IID_IConnectionPointContainer) *object = static_cast<com::IConnectionPointContainer*>(this);
        else return com::E_NOINTERFACE;
        AddRef();
        return com::S_OK;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }  // owned by the test
    HRESULT FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) override {
        if (!point) return com::E_POINTER;
        *point = nullptr;
        if (iid != vanto::DIID__IScannerEvents) return com::CONNECT_E_NOCONNECTION;
        // A COM out pointer carries its own reference, which the caller releases.
        events_.AddRef();
        *point = &events_;
        return com::S_OK;
    }

    HRESULT get_State(L* v) override { return *v = state, com::S_OK; }
    HRESULT get_SysInfoSoftware(Bstr* v) override { return *v = Bstr("Fake Reader (42) 1.0"), com::S_OK; }
    HRESULT get_SysInfoOem(Bstr* v) override { return *v = Bstr("oem"), com::S_OK; }
    HRESULT get_SysInfoEraser(L* v) override { return *v = eraser, com::S_OK; }
    HRESULT get_SysInfoFirmware(L* v) override { return *v = 7, com::S_OK; }
    // The tests find this reader as 34567, the last five digits, in the Scanners table and in the
    // history file names.
    HRESULT get_SysInfoSerialNumber(L* v) override { return *v = 1234567, com::S_OK; }
    // CalibrationUsage expects 99 scans after connecting and 100 after one plate.
    HRESULT get_SysInfoNumberOfScans(L* v) override { return *v = 99, com::S_OK; }
    HRESULT get_SysInfoPmtCalibration(L* v) override { return *v = 650, com::S_OK; }
    HRESULT get_SysInfoUsbVendor(L* v) override { return *v = 3219, com::S_OK; }
    HRESULT get_SysInfoUsbProduct(L* v) override { return *v = 6001, com::S_OK; }
    HRESULT get_EraseTime(L* v) override { return *v = eraseTime, com::S_OK; }
    HRESULT put_EraseTime(L v) override { return eraseTime = v, Record("EraseTime=" + std::to_string(v)); }
    HRESULT put_ImageMode(L v) override { return Record("ImageMode=" + std::to_string(v)); }
    HRESULT Open(L* s) override {
        *s = openStatus;
        Record("Open");
        // Record has let go of the mutex by now, so a sink may send further commands from inside
        // this event. Open returns after the event has been delivered.
        if (openState >= 0) FireLong(vanto::kDispidStateChange, openState);
        return com::S_OK;
    }
    HRESULT Close(L* s) override { return *s = 0, Record("Close"); }
    HRESULT Erase(L* s) override { return *s = 0, Record("Erase"); }
    HRESULT Park(L* s) override { return *s = 0, Record("Park"); }
    HRESULT Spin(L* s) override { return *s = 0, Record("Spin"); }
    HRESULT Stop(L* s) override { return *s = 0, Record("Stop"); }
    // Recorded even when the store status is a refusal, so tests can count refused attempts. A
    // table store reads "IOCommand 92 226,248,…".
    HRESULT IOCommand(const Bstr&, L type, const Bstr& in, Bstr*, L* s) override {
        *s = type == kStoreSpeedClasses ? storeStatus.load() : 0;
        return Record("IOCommand " + std::to_string(type) + " " + in.Str());
    }

// The getters report success but leave the caller's string as it was; the setters drop the value.
#define FAKE_UNUSED_TEXT(name) \
    HRESULT get_##name(Bstr*) override { return com::S_OK; } \
    HRESULT put_##name(const Bstr&) override { return com::S_OK; }
    FAKE_UNUSED_TEXT(ImageDirectory)
    FAKE_UNUSED_TEXT(TIFFArtist)
    FAKE_UNUSED_TEXT(TIFFCopyright)
    FAKE_UNUSED_TEXT(TIFFImageDescription)
    FAKE_UNUSED_TEXT(TIFFMake)
    FAKE_UNUSED_TEXT(TIFFModel)
    FAKE_UNUSED_TEXT(TIFFSoftware)
#undef FAKE_UNUSED_TEXT
    HRESULT get_ImageMode(L*) override { return com::S_OK; }
    HRESULT get_SysInfoSCTable(L*) override { return com::S_OK; }
    HRESULT Carousel(L*, L* s) override { return *s = 0, com::S_OK; }
    HRESULT Scan(L, L, L, L, L, L* s) override { return *s = 0, com::S_OK; }
    HRESULT ScanEx(L, L, L, L, L, L, L, L* s) override { return *s = 0, com::S_OK; }
    HRESULT SetSysInfoOem(const Bstr&, L* s) override { return *s = 0, com::S_OK; }
    HRESULT SetSysInfoUsb(L, L, L* s) override { return *s = 0, com::S_OK; }
    HRESULT IORead(const Bstr&, L, L*, L* s) override { return *s = 0, com::S_OK; }
    HRESULT IOWrite(const Bstr&, L, L, L* s) override { return *s = 0, com::S_OK; }
    // The one scan call that is recorded; Scan, ScanEx and ScanExSC just answer 0.
    HRESULT ScanSC(L, L, L, L, L, L, L* s) override { return *s = 0, Record("ScanSC"); }
    HRESULT ScanExSC(L, L, L, L, L, L, L, L* s) override { return *s = 0, com::S_OK; }

    static constexpr L kStoreSpeedClasses = 92;

private:
    // Returns S_OK so that a command method can end with it.
    HRESULT Record(const std::string& command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        return com::S_OK;
    }
    std::atomic<std::uint32_t> refs_{1};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    com::ConnectionPoint events_{static_cast<vanto::IScanner&>(*this), vanto::DIID__IScannerEvents};
};

}  // namespace ksctrl::test
