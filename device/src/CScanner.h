/*
 * Declares a reference-counted COM-style object that owns one reader engine and stands between it
 * and the caller. Calls come in through IScanner and go down to the engine; the engine's events
 * come back through the privately inherited sink and leave through the connection point. The
 * engine reaches USB and time through two forwarding members, so what lies behind them can change
 * while the engine keeps the same references.
 */
#pragma once
// The control "Vanto.Scanner": IScanner's members are thin wrappers that
// call the reader engine, leave its result in the status out-parameter and
// return S_OK for status 0 and S_FALSE otherwise. The engine's events are
// fired through the _IScannerEvents connection point on the engine's event
// thread. The low-level I/O members are gated by the two I/O passwords,
// which are settings. The Windows-container parts of the original control
// (drawing, in-place activation, persistence, property pages) have no
// counterpart here.

#include "CReaderEngine.h"
#include "vanto/IScanner.h"
#include "IScannerEventSink.h"
#include "vanto/IScannerKitSelect.h"

#include "platform/com/ConnectionPoint.h"

#include <atomic>
#include <memory>

namespace vanto {

// Read when the control is constructed. The two passwords end up in constant fields of their own,
// so changing a settings object later has no effect on a control that already exists.
struct ScannerSettings {
    bool simulation = false;
    std::string fullAccessPassword;
    std::string limitedAccessPassword;
};

// The sink is a private base, so code outside the class cannot convert a CScanner to it and fire
// events itself; only the class's own members can hand the sink to the engine.
class CScanner final : public IScanner,
                       public platform::com::IConnectionPointContainer,
                       public IScannerKitSelect,
                       private IScannerEventSink {
public:
    // The new object already counts one reference, because refs_ starts at 1, so the creator must
    // call Release once without a matching AddRef.
    explicit CScanner(const ScannerSettings& settings);
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;
    static std::size_t LiveObjects();

    // IUnknown
    HRESULT QueryInterface(const platform::com::IID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // IConnectionPointContainer
    HRESULT FindConnectionPoint(const platform::com::IID& iid, platform::com::IConnectionPoint** point) override;
    // IScannerKitSelect
    HRESULT UseKit(platform::usb::IUsbKit* kit) override;
    HRESULT UseClock(IClock* clock) override;

    // IScanner
    HRESULT get_State(L* pVal) override;
    HRESULT get_SysInfoSoftware(Bstr* pVal) override;
    HRESULT get_SysInfoOem(Bstr* pVal) override;
    HRESULT get_SysInfoEraser(L* pVal) override;
    HRESULT get_SysInfoFirmware(L* pVal) override;
    HRESULT get_SysInfoSerialNumber(L* pVal) override;
    HRESULT get_SysInfoNumberOfScans(L* pVal) override;
    HRESULT get_SysInfoPmtCalibration(L* pVal) override;
    HRESULT get_SysInfoUsbVendor(L* pVal) override;
    HRESULT get_SysInfoUsbProduct(L* pVal) override;
    HRESULT get_ImageDirectory(Bstr* pVal) override;
    HRESULT put_ImageDirectory(const Bstr& newVal) override;
    HRESULT get_ImageMode(L* pVal) override;
    HRESULT put_ImageMode(L newVal) override;
    HRESULT get_EraseTime(L* pVal) override;
    HRESULT put_EraseTime(L newVal) override;
    HRESULT get_TIFFArtist(Bstr* pVal) override;
    HRESULT put_TIFFArtist(const Bstr& newVal) override;
    HRESULT get_TIFFCopyright(Bstr* pVal) override;
    HRESULT put_TIFFCopyright(const Bstr& newVal) override;
    HRESULT get_TIFFImageDescription(Bstr* pVal) override;
    HRESULT put_TIFFImageDescription(const Bstr& newVal) override;
    HRESULT get_TIFFMake(Bstr* pVal) override;
    HRESULT put_TIFFMake(const Bstr& newVal) override;
    HRESULT get_TIFFModel(Bstr* pVal) override;
    HRESULT put_TIFFModel(const Bstr& newVal) override;
    HRESULT get_TIFFSoftware(Bstr* pVal) override;
    HRESULT put_TIFFSoftware(const Bstr& newVal) override;
    HRESULT Carousel(L* plType, L* plStatus) override;
    HRESULT Close(L* plStatus) override;
    HRESULT Erase(L* plStatus) override;
    HRESULT Open(L* plStatus) override;
    HRESULT Park(L* plStatus) override;
    HRESULT Scan(L lX, L lY, L lWidth, L lHeight, L lDpi, L* plStatus) override;
    HRESULT ScanEx(L lX, L lY, L lWidth, L lHeight, L lXdpi, L lYdpi, L lPmtOffset, L* plStatus) override;
    HRESULT Spin(L* plStatus) override;
    HRESULT Stop(L* plStatus) override;
    HRESULT SetSysInfoOem(const Bstr& szInput, L* plStatus) override;
    HRESULT SetSysInfoUsb(L lVendor, L lProduct, L* plStatus) override;
    // The password travels with each call: this class has no field for an unlocked state, so there
    // is no session here to open or close.
    HRESULT IORead(const Bstr& szPassword, L lAddress, L* plValue, L* plStatus) override;
    HRESULT IOWrite(const Bstr& szPassword, L lAddress, L lValue, L* plStatus) override;
    HRESULT IOCommand(const Bstr& szPassword, L lType, const Bstr& szInput, Bstr* pszOutput, L* plStatus) override;
    HRESULT get_SysInfoSCTable(L* pVal) override;
    HRESULT ScanSC(L lX, L lY, L lWidth, L lHeight, L lDpi, L lSpeedClass, L* plStatus) override;
    // Mirrors ScanEx, with a speed class in place of the PMT offset; ScanSC adds the class to
    // Scan's parameters.
    HRESULT ScanExSC(L lX, L lY, L lWidth, L lHeight, L lXdpi, L lYdpi, L lSpeedClass, L* plStatus) override;

private:
    // Private, so the object cannot live on the stack or be deleted from outside; its life ends
    // through the reference count.
    ~CScanner();

    // The kit and clock the engine was built with; they forward to the
    // chosen implementation (libusb and real time unless told otherwise).
    class KitSwitch final : public platform::usb::IUsbKit {
    public:
        // Not owned: a kit set here must outlive its last use by the engine. It is null until a
        // kit is chosen, unlike the clock's pointer, which has a target from the start.
        platform::usb::IUsbKit* chosen = nullptr;
        std::unique_ptr<platform::usb::IUsbKit> libusb;
        platform::usb::IUsbKit& Current();
        platform::usb::KitStatus Init(platform::usb::DriverHandle* d, std::span<const platform::usb::MatchEntry> m,
                                      const platform::usb::EventTable& e, std::uint32_t o) override;
        void Uninit(platform::usb::DriverHandle d) override;
        platform::usb::KitStatus GetDeviceInfo(platform::usb::DeviceHandle d, platform::usb::DeviceInfo** i) override;
        void PutDeviceInfo(platform::usb::DeviceInfo* i) override;
        platform::usb::KitStatus TransferBulk(platform::usb::DeviceHandle d, std::uint8_t p,
                                              platform::usb::Direction dir, std::uint8_t* b, std::size_t s,
                                              std::size_t* t, std::uint32_t ms) override;
        platform::usb::KitStatus TransferDefaultPipe(platform::usb::DeviceHandle d, platform::usb::Direction dir,
                                                     const platform::usb::SetupPacket& setup, std::uint8_t* b,
                                                     std::size_t s, std::size_t* t, std::uint32_t ms) override;
        platform::usb::KitStatus ResetPipe(platform::usb::DeviceHandle d, std::uint8_t p) override;
    };
    class ClockSwitch final : public IClock {
    public:
        ScaledClock realTime{1.0};
        // Atomic because the clock can be switched on one thread while another reads it. Each call
        // loads the pointer once and stays with that clock to the end, so a SleepMs begun before a
        // switch still finishes on the old clock, which must therefore stay alive until then.
        std::atomic<IClock*> chosen{&realTime};
        std::int64_t NowMs() const override { return chosen.load()->NowMs(); }
        void SleepMs(std::int64_t ms) override { chosen.load()->SleepMs(ms); }
        bool WaitMs(Event& event, std::int64_t ms) override { return chosen.load()->WaitMs(event, ms); }
    };

    // IScannerEventSink: the engine's events, fired on its event thread.
    void Error(std::int32_t code) override;
    void StateChange(std::int32_t newState) override;
    void CarouselType(std::int32_t type) override;
    void ScanProgress(std::int32_t percent) override;
    void EraseProgress(std::int32_t percent) override;
    void ImageFile(const std::string& path) override;
    void ImageBuffer(std::intptr_t block) override;
    // Shaped for events whose one argument is a 32-bit number, such as ScanProgress; the dispatch
    // id tells them apart.
    void FireLong(ScannerEventDispid dispid, std::int32_t value);

    HRESULT GetLong(L* pVal, std::int32_t value);
    HRESULT GetText(Bstr* pVal, const std::string& value);
    HRESULT PutText(CTiffWriter::Text which, const Bstr& value);
    int GatedCommand(const std::string& password, L type, const std::string& input, std::string& output);
    int FullLevel(const std::string& password) const;
    bool ReaderIdle() const;

    std::atomic<std::uint32_t> refs_{1};
    const std::string fullAccessPassword_;
    const std::string limitedAccessPassword_;
    KitSwitch kit_;
    ClockSwitch clock_;
    platform::com::ConnectionPoint events_{static_cast<IScanner&>(*this), DIID__IScannerEvents};
    // Fields are destroyed in reverse order of declaration, so the engine goes first, while kit_,
    // clock_ and events_ still exist. Moving it above them would let it call into destroyed
    // objects while it shuts down.
    std::unique_ptr<CReaderEngine> engine_;
};

// Status to COM result: S_OK for 0, S_FALSE for any other status.
HRESULT StatusResult(int status, std::int32_t* plStatus);

}  // namespace vanto
