#pragma once
// The scanner controller's COM interface, for its clients: the class
// "KSController.KSCtrl" with IKSCtrl (26 members in vtable order) and the
// event interface _IKSCtrlEvents (OnScan, OnNotify, OnErase).
//
// Access: a new object is locked (level 0). EnableInterface with the
// full-access code gives level 1, with the limited-access code level 2 (both
// codes are settings of the controller). At level 0 every member marked
// "level 1 or 2" returns E_ACCESSDENIED and changes nothing;
// SetMultiScanParam always does. Members return S_OK otherwise, with their
// result in the last out-parameter (return codes below).
//
// Events are posted by the controller's threads and fired on the thread
// that called ConnectToReader, only while that thread pumps the controller's
// message queue (IKSCtrlHost::PumpMessages, or the pump inside
// DisconnectFromReader). Event arguments arrive first argument first: VT_I4
// values and a VT_BSTR text.

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdint>

namespace ksctrl {

using platform::com::Bstr;
using platform::com::HRESULT;
using platform::com::Variant;

inline constexpr platform::com::Guid LIBID_KSControllerLib = platform::com::MakeGuid("10869346-1855-4D1D-85BA-B76032C538A3");
inline constexpr platform::com::CLSID CLSID_KSCtrl = platform::com::MakeGuid("57257C11-8893-43C1-84F3-5FDC7E56E0CC");
inline constexpr platform::com::IID IID_IKSCtrl = platform::com::MakeGuid("AF53AD2B-8980-4AB1-912A-ACCFD23A19BE");
inline constexpr platform::com::IID DIID__IKSCtrlEvents = platform::com::MakeGuid("664E5AC6-8769-4B94-AB9E-FA3D8AB2A81A");
inline constexpr platform::com::IID IID_IVantoEvent = platform::com::MakeGuid("23289476-0700-4532-B833-77BC44587DE6");
inline constexpr platform::com::CLSID CLSID_VantoEvent = platform::com::MakeGuid("A792351B-FF31-415F-92AA-4EB1AC32EDAB");
inline constexpr platform::com::Guid APPID_KSController = platform::com::MakeGuid("6B32B9BF-D383-4035-BB51-3E8AC6F765D5");
inline constexpr char kKSCtrlProgId[] = "KSController.KSCtrl.1";
inline constexpr char kKSCtrlVersionIndependentProgId[] = "KSController.KSCtrl";

// Dispatch ids of _IKSCtrlEvents.
enum KSCtrlEventDispid : platform::com::DISPID {
    kDispidOnScan = 1,    // (READER_SCAN_STATE nState, long nPercentage, BSTR strMsg)
    kDispidOnNotify = 2,  // (READER_STATUS nStatus, BSTR strMsg)
    kDispidOnErase = 3,   // (READER_ERASE_STATE nState, long nPercentage, BSTR strMsg)
};

// A receiver of _IKSCtrlEvents that lives as long as its owner, as every
// client's does: the controller holds it only between Advise and Unadvise,
// so it counts no references. Clients write Invoke.
class EventSink : public platform::com::IDispatch {
public:
    HRESULT QueryInterface(const platform::com::IID& iid, void** object) override {
        if (!object) return platform::com::E_POINTER;
        *object = nullptr;
        if (iid != platform::com::IID_IUnknown && iid != platform::com::IID_IDispatch && iid != DIID__IKSCtrlEvents)
            return platform::com::E_NOINTERFACE;
        *object = static_cast<platform::com::IDispatch*>(this);
        return platform::com::S_OK;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

protected:
    ~EventSink() = default;
};

enum READER_SCAN_STATE : std::int32_t {
    SCAN_UNKNOWN = 0,
    SCAN_STARTING = 1,
    SCAN_STARTING_CANCELLABLE = 2,
    SCAN_IN_PROGRESS = 3,
    SCAN_FINISHED = 4,
    SCAN_FAILED = 5,
};

enum READER_STATUS : std::int32_t {
    STATUS_INFO = 0,
    STATUS_WARNING = 1,
    STATUS_WARNING_CONNECTION = 2,
    STATUS_WARNING_INIT = 3,
    STATUS_ERROR = 4,
    STATUS_ERROR_INIT = 5,
    STATUS_REMOVE_IP = 6,
    STATUS_IP_CLEAR = 7,
};

enum READER_ERASE_STATE : std::int32_t {
    ERASE_UNKNOWN = 0,
    ERASE_STARTING = 1,
    ERASE_IN_PROGRESS = 2,
    ERASE_FINISHED = 3,
    ERASE_FAILED = 4,
    ERASE_CMD_ON = 5,   // the client may offer its erase command
    ERASE_CMD_OFF = 6,  // the client must not offer it
};

// Return codes (pRtnCode and OnNotify texts).
namespace rtn {
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kLocked = -1;                // ConnectToReader at level 0
inline constexpr std::int32_t kWrongAccessCode = -9;       // EnableInterface
inline constexpr std::int32_t kStartupFailed = -10;        // ConnectToReader: start-up or reader open failed
inline constexpr std::int32_t kStillInitializing = -12;    // ConnectToReader
inline constexpr std::int32_t kDisconnected = -1000;       // ReaderReady
inline constexpr std::int32_t kInitializing = -1001;       // ReaderReady
inline constexpr std::int32_t kDoorOpen = -1002;           // ReaderReady, ConnectToReader
inline constexpr std::int32_t kBusy = -1003;               // ReaderReady
inline constexpr std::int32_t kNotReadyForScan = -1004;    // Scan (OnNotify text)
inline constexpr std::int32_t kNoScanArea = -1005;         // scan start (OnNotify text)
inline constexpr std::int32_t kNeverReported = -1009;      // ConnectToReader
}  // namespace rtn

// Access levels.
inline constexpr std::int32_t kLevelLocked = 0;
inline constexpr std::int32_t kLevelFull = 1;
inline constexpr std::int32_t kLevelLimited = 2;

class IKSCtrl : public platform::com::IUnknown {
public:
    using L = std::int32_t;
    // Reader versions: set by ConnectToReader, emptied by DisconnectFromReader
    // (QuillonVersion keeps its text). Level any.
    virtual HRESULT get_SBCVersion(Bstr* pVal) = 0;
    virtual HRESULT get_IPHVersion(Bstr* pVal) = 0;
    virtual HRESULT get_LaserGalvoVersion(Bstr* pVal) = 0;
    virtual HRESULT get_DaqFpgaVersion(Bstr* pVal) = 0;
    virtual HRESULT get_ReaderSN(Bstr* pVal) = 0;
    virtual HRESULT get_QuillonVersion(Bstr* pVal) = 0;
    // Folders: stored with a trailing backslash appended when missing. Level any.
    virtual HRESULT get_StorageFolder(Bstr* pVal) = 0;
    virtual HRESULT put_StorageFolder(const Bstr& newVal) = 0;
    virtual HRESULT get_ExamsFolder(Bstr* pVal) = 0;
    virtual HRESULT put_ExamsFolder(const Bstr& newVal) = 0;
    // Level any: 0 (level 1 or 2) or -9 (level 0).
    virtual HRESULT EnableInterface(const Bstr& strPassword, L* pRtnCode) = 0;
    // Level 1 or 2 from here on.
    virtual HRESULT GetExamTypes(Variant* pvExams, L* pRtnCode) = 0;
    virtual HRESULT ConnectToReader(L* pRtnCode) = 0;
    virtual HRESULT DisconnectFromReader() = 0;
    virtual HRESULT ReaderReady(L* pRtnCode) = 0;
    virtual HRESULT SetScanParam(const Bstr& strUserID, const Bstr& strProtocol, L lResolution, L lCombiType,
                                 L lStitch) = 0;
    // Always E_ACCESSDENIED.
    virtual HRESULT SetMultiScanParam(const Bstr& strUserID, const Bstr& strProtocol,
                                      const Variant& vCassetteIDList) = 0;
    virtual HRESULT Scan() = 0;
    // E_HANDLE when no scanned image is available.
    virtual HRESULT GetScannedData(Variant* pvAttributes, Variant* pvPixelData) = 0;
    virtual HRESULT EndScanSession() = 0;
    virtual HRESULT ReprocessImage(const Bstr& strProtocol, const Bstr& strUID, L nImageWidth, L nImageHeight,
                                   L nLeft, L nTop, L nROIWidth, L nROIHeight, Variant* pvPixelData) = 0;
    virtual HRESULT ClientResponse(L nStatus) = 0;
    virtual HRESULT DoMaintenance() = 0;
    virtual HRESULT Erase() = 0;
    virtual HRESULT RunCommand(const Bstr& strCommand, L* pRtnCode) = 0;
    virtual HRESULT SetLaser(L lPowerLevelPerc) = 0;

protected:
    ~IKSCtrl() = default;
};

}  // namespace ksctrl
