#pragma once
// The device server's COM interface, for its clients: the class "Vanto.Scanner"
// with IScanner (45 members in vtable order) and the event interface
// _IScannerEvents. Every method leaves a device status in its last
// out-parameter (0 success, 4001 wrong password, 4002 no full I/O password
// set on this station, 41xx engine, 42xx USB link, 4251-4258 TIFF) and returns S_OK for status 0, S_FALSE otherwise.
//
// Events reach a connected sink's IDispatch::Invoke on the server's event
// thread, one at a time in posting order, each with one argument: VT_I4 for
// Error, StateChange, CarouselType, ScanProgress, EraseProgress; VT_BSTR for
// ImageFile; VT_I8 for ImageBuffer (the address of a vanto::ImageBlock, a
// pointer-sized value on this 64-bit build). The receiver of ImageBuffer owns
// the block and its pixels and frees both with std::free (pixels first).

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdint>

namespace vanto {

using platform::com::Bstr;
using platform::com::HRESULT;

inline constexpr platform::com::CLSID CLSID_Scanner = platform::com::MakeGuid("981A191D-5E14-4B32-A0B6-E5FE3EAF2593");
inline constexpr platform::com::IID IID_IScanner = platform::com::MakeGuid("952FED66-99D7-43B5-8819-688E5B97844A");
inline constexpr platform::com::IID DIID__IScannerEvents =
    platform::com::MakeGuid("0C49F138-A5C7-4673-B6DF-8D06CF5AB241");
inline constexpr platform::com::Guid LIBID_VANTOLib = platform::com::MakeGuid("4E7E70A4-D614-4509-91C8-AEABEA439B60");
inline constexpr char kScannerProgId[] = "Vanto.Scanner.1";
inline constexpr char kScannerVersionIndependentProgId[] = "Vanto.Scanner";

// Dispatch ids of _IScannerEvents.
enum ScannerEventDispid : platform::com::DISPID {
    kDispidError = 1,
    kDispidStateChange = 2,
    kDispidCarouselType = 3,
    kDispidScanProgress = 4,
    kDispidEraseProgress = 5,
    kDispidImageFile = 6,
    kDispidImageBuffer = 7,
};

class IScanner : public platform::com::IUnknown {
public:
    using L = std::int32_t;
    virtual HRESULT get_State(L* pVal) = 0;
    virtual HRESULT get_SysInfoSoftware(Bstr* pVal) = 0;
    virtual HRESULT get_SysInfoOem(Bstr* pVal) = 0;
    virtual HRESULT get_SysInfoEraser(L* pVal) = 0;
    virtual HRESULT get_SysInfoFirmware(L* pVal) = 0;
    virtual HRESULT get_SysInfoSerialNumber(L* pVal) = 0;
    virtual HRESULT get_SysInfoNumberOfScans(L* pVal) = 0;
    virtual HRESULT get_SysInfoPmtCalibration(L* pVal) = 0;
    virtual HRESULT get_SysInfoUsbVendor(L* pVal) = 0;
    virtual HRESULT get_SysInfoUsbProduct(L* pVal) = 0;
    virtual HRESULT get_ImageDirectory(Bstr* pVal) = 0;
    virtual HRESULT put_ImageDirectory(const Bstr& newVal) = 0;
    virtual HRESULT get_ImageMode(L* pVal) = 0;
    virtual HRESULT put_ImageMode(L newVal) = 0;
    virtual HRESULT get_EraseTime(L* pVal) = 0;
    virtual HRESULT put_EraseTime(L newVal) = 0;
    virtual HRESULT get_TIFFArtist(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFArtist(const Bstr& newVal) = 0;
    virtual HRESULT get_TIFFCopyright(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFCopyright(const Bstr& newVal) = 0;
    virtual HRESULT get_TIFFImageDescription(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFImageDescription(const Bstr& newVal) = 0;
    virtual HRESULT get_TIFFMake(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFMake(const Bstr& newVal) = 0;
    virtual HRESULT get_TIFFModel(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFModel(const Bstr& newVal) = 0;
    virtual HRESULT get_TIFFSoftware(Bstr* pVal) = 0;
    virtual HRESULT put_TIFFSoftware(const Bstr& newVal) = 0;
    virtual HRESULT Carousel(L* plType, L* plStatus) = 0;
    virtual HRESULT Close(L* plStatus) = 0;
    virtual HRESULT Erase(L* plStatus) = 0;
    virtual HRESULT Open(L* plStatus) = 0;
    virtual HRESULT Park(L* plStatus) = 0;
    virtual HRESULT Scan(L lX, L lY, L lWidth, L lHeight, L lDpi, L* plStatus) = 0;
    virtual HRESULT ScanEx(L lX, L lY, L lWidth, L lHeight, L lXdpi, L lYdpi, L lPmtOffset, L* plStatus) = 0;
    virtual HRESULT Spin(L* plStatus) = 0;
    virtual HRESULT Stop(L* plStatus) = 0;
    virtual HRESULT SetSysInfoOem(const Bstr& szInput, L* plStatus) = 0;
    virtual HRESULT SetSysInfoUsb(L lVendor, L lProduct, L* plStatus) = 0;
    virtual HRESULT IORead(const Bstr& szPassword, L lAddress, L* plValue, L* plStatus) = 0;
    virtual HRESULT IOWrite(const Bstr& szPassword, L lAddress, L lValue, L* plStatus) = 0;
    virtual HRESULT IOCommand(const Bstr& szPassword, L lType, const Bstr& szInput, Bstr* pszOutput, L* plStatus) = 0;
    virtual HRESULT get_SysInfoSCTable(L* pVal) = 0;
    virtual HRESULT ScanSC(L lX, L lY, L lWidth, L lHeight, L lDpi, L lSpeedClass, L* plStatus) = 0;
    virtual HRESULT ScanExSC(L lX, L lY, L lWidth, L lHeight, L lXdpi, L lYdpi, L lSpeedClass, L* plStatus) = 0;

protected:
    ~IScanner() = default;
};

}  // namespace vanto
