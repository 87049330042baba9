// The controller object: construction, destruction, IUnknown, the simple
// properties, the access levels and the hosting interface.

#include "CKSCtrl.h"

#include "CStringTable.h"
#include "ControllerLog.h"
#include "UsageDatabase.h"

#include "platform/com/Guard.h"
#include "secrets/StationSecrets.h"

#include <pwd.h>
#include <unistd.h>

namespace ksctrl {

namespace com = platform::com;

namespace {

std::atomic<std::size_t> liveControllers{0};
// The user ID text holds 63 characters and its terminator.
constexpr std::size_t kUserIdLimit = 63;
// The folder texts hold 259 characters and their terminator.
constexpr std::size_t kFolderLimit = 259;

platform::SilentPrompt silentPrompt;

class RealTimeClock final : public IControllerClock {
public:
    std::chrono::nanoseconds Real(std::int64_t ms) const override { return std::chrono::milliseconds(ms); }
};
RealTimeClock realTime;

// What a member's guard caught goes to the controller's log.
void LogGuarded(const char* where, const char* what) {
    Log(std::string("IKSCtrl::") + where + " failed: " + what, true);
}

// The account name of the process user (the default user ID); empty when
// it cannot be found.
std::string ProcessAccountName() {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    std::string name = found->pw_name;
    if (name.size() > kUserIdLimit) name.resize(kUserIdLimit);
    return name;
}

}  // namespace

CKSCtrl::CKSCtrl() : secrets_(ReadSecrets()) {
    ++liveControllers;
    RouteDataLayerLog();
    com::SetGuardReport(&LogGuarded);
    moduleFolder_ = DefaultModuleFolder();
    dataFolder_ = DefaultDataFolder();
    session_ = std::make_unique<CReaderSession>(*this);
    Strings().Load(moduleFolder_);
    usageConnection_ = UsageConnectionString();
    userId_ = ProcessAccountName();
    uids_ = std::make_unique<dicomutil::CUidSource>(ReadUidRoot(), dicomClock_);
    // The plate goes on without its raw file, as it always did; the log (when
    // on) says why the file is missing.
    rawFile_.SetReport([](const std::string& text) { Log(text); });
}

// Runs after Destroy, on the client's thread, or on the image thread when
// that thread outlived the destruction's wait.
CKSCtrl::~CKSCtrl() {
    window_.reset();
    session_.reset();  // closes the reader, detaches the sink, releases the device
    events_.UnadviseAll();
    --liveControllers;
}

// The last reference is gone. The image thread gets the grace time to end;
// one still busy after it (a message box nobody answered, a database
// server that does not reply) finishes on its own and deletes the
// controller then: the client's Release never hangs, and nothing the
// thread still uses goes away under it.
void CKSCtrl::Destroy() {
    destroying_ = true;
    {
        std::lock_guard lock(eventLock_);
        SetExit(Exit::Signalled);  // nothing is posted from now on
    }
    session_->Shutdown();  // a plate-done wait on the device event thread ends now
    if (StopImageThread()) delete this;
}

std::size_t CKSCtrl::LiveObjects() { return liveControllers; }

HRESULT CKSCtrl::QueryInterface(const com::IID& iid, void** object) {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid == com::IID_IUnknown || iid == IID_IKSCtrl) *object = static_cast<IKSCtrl*>(this);
    else if (iid == com::IID_IConnectionPointContainer) *object = static_cast<com::IConnectionPointContainer*>(this);
    else if (iid == IID_IKSCtrlHost) *object = static_cast<IKSCtrlHost*>(this);
    else return com::E_NOINTERFACE;
    AddRef();
    return com::S_OK;
}

std::uint32_t CKSCtrl::Release() {
    const std::uint32_t left = --refs_;
    if (left == 0) Destroy();
    return left;
}

HRESULT CKSCtrl::FindConnectionPoint(const com::IID& iid, com::IConnectionPoint** point) {
    if (!point) return com::E_POINTER;
    *point = nullptr;
    if (iid != DIID__IKSCtrlEvents) return com::CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return com::S_OK;
}

// ---- properties ----

HRESULT CKSCtrl::Text(Bstr* pVal, const std::string& text) const {
    if (!pVal) return com::E_POINTER;
    *pVal = Bstr(text);
    return com::S_OK;
}

#define KSCTRL_TEXT_PROPERTY(name, member)                \
    HRESULT CKSCtrl::get_##name(Bstr* pVal) {             \
        return com::Guarded(__func__, [&] {               \
            std::lock_guard lock(stateMutex_);            \
            return Text(pVal, member);                    \
        });                                               \
    }
KSCTRL_TEXT_PROPERTY(SBCVersion, sbcVersion_)
KSCTRL_TEXT_PROPERTY(IPHVersion, iphVersion_)
KSCTRL_TEXT_PROPERTY(LaserGalvoVersion, laserGalvoVersion_)
KSCTRL_TEXT_PROPERTY(DaqFpgaVersion, daqFpgaVersion_)
KSCTRL_TEXT_PROPERTY(ReaderSN, readerSN_)
KSCTRL_TEXT_PROPERTY(QuillonVersion, quillonVersion_)
KSCTRL_TEXT_PROPERTY(StorageFolder, storageFolder_)
KSCTRL_TEXT_PROPERTY(ExamsFolder, examsFolder_)
#undef KSCTRL_TEXT_PROPERTY

// Stored with a backslash appended when the last character is not one; a
// text that would not fit the 259 characters is refused whole rather than
// cut into another folder's name.
void CKSCtrl::PutFolder(std::string& folder, const Bstr& value) {
    std::string text = value.Str();
    if (!text.empty() && text.back() != '\\') text.push_back('\\');
    if (text.size() > kFolderLimit) return;
    std::lock_guard lock(stateMutex_);
    folder = text;
}

// The raw data files live in the storage folder: its text keeps the
// backslash clients expect at its end, the path to the folder does not.
HRESULT CKSCtrl::put_StorageFolder(const Bstr& newVal) {
    return com::Guarded(__func__, [&] {
        PutFolder(storageFolder_, newVal);
        std::string folder;
        {
            std::lock_guard lock(stateMutex_);
            folder = storageFolder_;
        }
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        rawFile_.SetStorageFolder(folder);
        return com::S_OK;
    });
}

HRESULT CKSCtrl::put_ExamsFolder(const Bstr& newVal) {
    return com::Guarded(__func__, [&] {
        PutFolder(examsFolder_, newVal);
        return com::S_OK;
    });
}

// ---- access ----

HRESULT CKSCtrl::EnableInterface(const Bstr& strPassword, L* pRtnCode) {
    return com::Guarded(__func__, [&] {
        // Compared as given, case-sensitively; never logged.
        const std::string& code = strPassword.Str();
        std::int32_t level = kLevelLocked;
        if (secrets::SecretMatches(secrets_.fullAccessCode, code)) level = kLevelFull;
        else if (secrets::SecretMatches(secrets_.limitedAccessCode, code)) level = kLevelLimited;
        accessLevel_ = level;
        if (level == kLevelLocked && secrets_.fullAccessCode.empty() && !fullCodeMissingLogged_.exchange(true))
            Log("No full access code is set on this station: full access stays locked until the installation "
                "sets one (ks-setup full-access-code)",
                true);
        if (level == kLevelLocked && secrets_.limitedAccessCode.empty() && !limitedCodeMissingLogged_.exchange(true))
            Log("No limited access code is set on this station: limited access stays locked until the installation "
                "sets one (ks-setup limited-access-code)",
                true);
        if (pRtnCode) *pRtnCode = level == kLevelLocked ? rtn::kWrongAccessCode : rtn::kSuccess;
        return com::S_OK;
    });
}

// ---- hosting ----

HRESULT CKSCtrl::PumpMessages(L timeoutMs, L* dispatched) {
    return com::Guarded(__func__, [&] {
        if (dispatched) *dispatched = 0;
        if (!window_) return com::S_FALSE;
        if (!window_->OnOwnerThread()) return RPC_E_WRONG_THREAD;
        const int n = window_->Pump(RealTime(timeoutMs < 0 ? 0 : timeoutMs));
        if (dispatched) *dispatched = n;
        return n > 0 ? com::S_OK : com::S_FALSE;
    });
}

HRESULT CKSCtrl::get_WakeDescriptor(L* descriptor) {
    if (!descriptor) return com::E_POINTER;
    *descriptor = window_ ? window_->WakeDescriptor() : -1;
    return com::S_OK;
}

HRESULT CKSCtrl::UsePrompt(platform::IPrompt* prompt) {
    prompt_ = prompt;
    return com::S_OK;
}

HRESULT CKSCtrl::UseClock(IControllerClock* clock) {
    clock_ = clock;
    return com::S_OK;
}

HRESULT CKSCtrl::UseModuleFolder(const Bstr& folder) {
    return com::Guarded(__func__, [&] {
        if (session_->DeviceState() != reader::kDisconnected) return com::E_ACCESSDENIED;
        {
            std::lock_guard lock(stateMutex_);
            moduleFolder_ = folder.Str();
            dataFolder_ = moduleFolder_;
        }
        Strings().Load(moduleFolder_);
        return com::S_OK;
    });
}

HRESULT CKSCtrl::GetDevice(vanto::IScanner** device) {
    if (!device) return com::E_POINTER;
    *device = session_->Device();
    if (!*device) return com::S_FALSE;
    (*device)->AddRef();
    return com::S_OK;
}

HRESULT CKSCtrl::UseDevice(vanto::IScanner* device) {
    return com::Guarded(__func__, [&] {
        return session_->UseDevice(device) ? com::S_OK : com::E_ACCESSDENIED;
    });
}

// ---- services of the controller's parts ----

std::chrono::nanoseconds CKSCtrl::RealTime(std::int64_t ms) const {
    IControllerClock* clock = clock_;
    return (clock ? *clock : static_cast<const IControllerClock&>(realTime)).Real(ms);
}

void CKSCtrl::SleepMs(std::int64_t ms) const { std::this_thread::sleep_for(RealTime(ms)); }

void CKSCtrl::PauseImageThread(std::int64_t ms) { handshake_.Pause(RealTime(ms)); }

void CKSCtrl::SetExit(Exit exit) {
    exit_ = exit;
    handshake_.SetRunning(exit == Exit::Running);
}

platform::IPrompt& CKSCtrl::Prompt() const {
    platform::IPrompt* prompt = prompt_;
    return prompt ? *prompt : silentPrompt;
}

ControllerSettings CKSCtrl::Settings() const {
    std::lock_guard lock(stateMutex_);
    return settings_;
}

std::optional<QuillonParams> CKSCtrl::ExamParameters(const std::string& protocol) const {
    return exams_.GetExamParams(protocol);
}

void CKSCtrl::SignalPlateDone() { session_->StitchEvent().Set(); }

// ---- the controller as the owner of its reader session ----

SessionScan CKSCtrl::ScanSetup() const {
    SessionScan scan;
    scan.stitch = stitch_;
    scan.secondPlatePending = secondPlate_;
    scan.resolution = resolution_;
    scan.speedClass = speedClass_;
    scan.combinationType = combinationType_;
    scan.calibrating = calibration_.Calibrating();
    scan.calibrationImage = calibration_.ExpectedImage();
    return scan;
}

void CKSCtrl::HandOverPlate(vanto::ImageBlock* block) { imageSlot_.Put(block, PlateParametersNow()); }

void CKSCtrl::ReaderErrorReported() {
    if (!calibration_.Calibrating()) return;
    // One count for the life of the process, so the log tells how often
    // the reader failed across calibration runs and controller objects.
    static std::atomic<int> readerErrors{0};
    const int count = ++readerErrors;
    Log("Reader error reported: occurrence #" + std::to_string(count), true);
    calibration_.ReaderErrorReported();
}

}  // namespace ksctrl
