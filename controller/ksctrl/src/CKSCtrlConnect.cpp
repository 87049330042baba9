// The controller's start-up, ConnectToReader and DisconnectFromReader.

#include "CKSCtrl.h"

#include "CStringTable.h"
#include "ControllerLog.h"
#include "platform/com/Guard.h"

#include "platform/SharedLibrary.h"
#include "usage/CUsageRecords.h"

#include <cstdlib>

namespace ksctrl {

namespace com = platform::com;

namespace {

// The enhancement library and the export that gives its version.
constexpr char kQuillonFile[] = "libQuillon.so";
constexpr char kQuillonVersionExport[] = "QuillonVersion";
constexpr char kUnknownVersion[] = "0.0.0";
// Version texts hold 63 characters and their terminator.
constexpr std::size_t kVersionLimit = 63;
// ConnectToReader's wait for a usable reader state: 500 ms sleeps, at most
// 7 while disconnected and 51 in all while initialising.
constexpr std::int64_t kStateSleepMs = 500;
constexpr int kDisconnectedSleeps = 6;
constexpr int kInitializingSleeps = 50;
constexpr std::int32_t kSerialModulus = 100000;

std::string Cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The two characters after the first "(" of the reader's software text (the
// first two without a "("), read as a decimal number.
int SoftwareNumber(const std::string& software) {
    // The text after "(" may be one digit or none, because atoi stops at the first other
    // character: "Vx (34)" gives 34, "(7)" gives 7, and "(" at the very end gives an empty string
    // and so 0.
    const std::size_t open = software.find('(');
    const std::string digits = software.substr(open == std::string::npos ? 0 : open + 1, 2);
    return std::atoi(digits.c_str());
}

}  // namespace

// Runs at each connection, not just the first: the window and the image thread are kept if they
// exist, while paths and settings are read afresh. The order matters, since PostEvent drops events
// until window_ exists and exit_ is Running.
bool CKSCtrl::Initialize() {
    if (exit_ == Exit::Signalled) SetExit(Exit::Missing);  // reset; events flow again once running
    CreateMessageWindow();
    ControllerPaths paths;
    {
        std::lock_guard lock(stateMutex_);
        paths_ = ControllerPaths::In(moduleFolder_, dataFolder_);
        paths = paths_;
    }
    // Read from a local copy of the paths, so that stateMutex_ is not held during file access.
    const ControllerSettings settings = ReadSettings(paths);
    {
        std::lock_guard lock(stateMutex_);
        settings_ = settings;
    }
    CreateWorkingFolders(paths);
    // Must precede the thread start: the image thread may post as soon as it runs, and the failure
    // notice below would otherwise be dropped.
    SetExit(Exit::Running);
    try {
        StartImageThread();
    } catch (const std::exception&) {
        PostEvent(kEventNotify, STATUS_ERROR, GetResString(str::kImageThreadFailed));
        return false;
    }
    return true;
}

void CKSCtrl::CreateMessageWindow() {
    if (window_) return;
    window_ = std::make_unique<CMesgWindow>([this](const QueuedEvent& e) { WindowProcedure(e); });
}

// S_OK only says that the attempt was made. A reader that is missing, still initialising or has
// its door open shows in pRtnCode alone, which may be null.
HRESULT CKSCtrl::ConnectToReader(L* pRtnCode) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) {
            if (pRtnCode) *pRtnCode = rtn::kLocked;
            return com::E_ACCESSDENIED;
        }
        const std::int32_t code = Connect();
        if (pRtnCode) *pRtnCode = code;
        return com::S_OK;
    });
}

std::int32_t CKSCtrl::Connect() {
    // Read before the start-up can fail, so the library version is known even without a reader.
    // ClearReaderVersions leaves it alone for the same reason: it does not belong to the reader.
    const std::string quillon = ReadQuillonVersion();
    {
        std::lock_guard lock(stateMutex_);
        quillonVersion_ = quillon;
    }
    if (!Initialize()) return rtn::kStartupFailed;
    Log("Connecting Reader ...", true);
    session_->SetOwner();
    if (!session_->Open()) return rtn::kStartupFailed;
    session_->SetEraseTime(Settings().eraseTime);
    // On failure WaitForUsableState has already disconnected, so the code is simply passed on.
    if (const std::int32_t code = WaitForUsableState(); code != rtn::kSuccess) return code;
    const ReaderSystemInfo info = session_->ReadSystemInfo();
    BuildVersionTexts(info);
    PostEvent(kEventErase, session_->EraserPresent() ? ERASE_CMD_ON : ERASE_CMD_OFF, "");
    // Called without stateMutex_. The identifier it returns is what RecordPlate,
    // CountCalibrationScan and ManualEraseDone later book their usage under.
    const std::string scanner = usage::SyncReaderAtConnection(
        usageConnection_, static_cast<unsigned>(info.serialNumber), info.scanCount);
    {
        std::lock_guard lock(stateMutex_);
        scannerId_ = scanner;
    }
    return rtn::kSuccess;
}

// The reader's first states: one counter of 500 ms sleeps for both waits;
// a sleep ends early when the reader reports its next state.
std::int32_t CKSCtrl::WaitForUsableState() {
    int sleeps = 0;
    while (session_->DeviceState() == reader::kDisconnected) {
        session_->SleepUntilState(kStateSleepMs, [](int state) { return state != reader::kDisconnected; });
        // The 7th sleep gives up without looking at the state again.
        if (++sleeps > kDisconnectedSleeps) {
            Disconnect();
            return rtn::kNeverReported;
        }
    }
    while (session_->DeviceState() == reader::kInitializing) {
        session_->SleepUntilState(kStateSleepMs, [](int state) { return state != reader::kInitializing; });
        // The count carries on from the first loop: a reader that left the disconnected state
        // after 6 sleeps has 44 left here, and the 45th, number 51 in all, gives up. A sleep that
        // ended early counts as a whole one, so 25.5 s is the upper bound of the sleeping, not a
        // fixed time.
        if (++sleeps > kInitializingSleeps) {
            Disconnect();
            return rtn::kStillInitializing;
        }
    }
    if (session_->DeviceState() == reader::kDoorOpen) {
        Disconnect();
        return rtn::kDoorOpen;
    }
    return rtn::kSuccess;
}

// All texts change under one lock, so a reader of them never sees two connections mixed. With
// firmware 12 and software "Vx (34)", sbcVersion_ becomes "VtLoad:1.12,  Vanto.DLL:1.34".
void CKSCtrl::BuildVersionTexts(const ReaderSystemInfo& info) {
    std::lock_guard lock(stateMutex_);
    systemInfo_ = info;
    sbcVersion_ = FormatText("VtLoad:1.%d,  Vanto.DLL:1.%d", info.firmware, SoftwareNumber(info.software));
    iphVersion_ = FormatText("USB Vendor:%d Product:%d Erase=%d, PMT=%d", info.usbVendor, info.usbProduct,
                             info.eraser, info.pmtCalibration);
    laserGalvoVersion_ = Cut(info.software, kVersionLimit);
    daqFpgaVersion_ = FormatText("Scan=%d, SN=%d", info.scanCount, info.serialNumber);
    readerSN_ = Cut(std::to_string(info.serialNumber), 5);
    Log(sbcVersion_, true);
    Log(iphVersion_, true);
}

// systemInfo_ is not reset, so ReaderSerialNumber still answers with the last reader's number
// after a disconnection.
void CKSCtrl::ClearReaderVersions() {
    std::lock_guard lock(stateMutex_);
    sbcVersion_.clear();
    iphVersion_.clear();
    laserGalvoVersion_.clear();
    daqFpgaVersion_.clear();
    readerSN_.clear();
}

// Each test guards the next: the export is called only once bound, and its text is read only if
// not null. A missing library, a missing export, and a null or empty text all give
// kUnknownVersion. The result is a copy, so it does not depend on the library staying loaded.
std::string CKSCtrl::ReadQuillonVersion() const {
    platform::SharedLibrary library;
    const char* (*version)() = nullptr;
    if (!library.OpenBeside(reinterpret_cast<const void*>(&DefaultModuleFolder), kQuillonFile) ||
        !library.Bind(version, kQuillonVersionExport) || !version() || !*version())
        return kUnknownVersion;
    return Cut(version(), kVersionLimit);
}

HRESULT CKSCtrl::DisconnectFromReader() {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        Disconnect();
        return com::S_OK;
    });
}

// Also the clean-up of a failed WaitForUsableState. The image thread is left running for a later
// connection.
void CKSCtrl::Disconnect() {
    PostEvent(kEventErase, ERASE_CMD_OFF, "");
    session_->Close();
    ClearReaderVersions();
    {
        std::lock_guard lock(eventLock_);
        // PostEvent tests exit_ under this same lock, so once it is changed here no further event
        // is queued. Only Running is replaced; Initialize later resets Signalled.
        if (exit_ == Exit::Running) SetExit(Exit::Signalled);
    }
    Log("Workstation disconnected from Reader.", true);
}

}  // namespace ksctrl
