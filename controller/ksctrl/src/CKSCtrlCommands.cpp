// Members of IKSCtrl that run scans, erases and maintenance. A command only
// starts the reader; what follows is driven by the device events and the
// image-processing thread.

#include "CKSCtrl.h"

#include "CStringTable.h"
#include "ControllerLog.h"
#include "platform/com/Guard.h"
#include "PlateSteps.h"

#include <cstring>

namespace ksctrl {

namespace com = platform::com;

namespace {
// Texts of the scan parameters hold 63 and 191 characters and their terminators.
constexpr std::size_t kUserIdLimit = 63;
constexpr std::size_t kProtocolLimit = 191;

std::string Cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The caller's copy of `bytes` as a VT_ARRAY | VT_UI1 variant, lower bound 0.
com::Variant ByteArray(const std::uint8_t* bytes, std::size_t count) {
    com::SafeArray<std::uint8_t> array(count);
    // The copy is skipped for an empty array, where either pointer may be null.
    if (count) std::memcpy(array.Data().data(), bytes, count);
    return com::Variant(std::move(array));
}

// A Yes/No message box; the silent form's answer is No.
bool AskYesNo(platform::IPrompt& prompt, const std::string& question) {
    return prompt.Ask({GetResString(str::kCaption), question, platform::PromptButtons::YesNo,
                       platform::PromptIcon::Question}) == platform::PromptAnswer::Yes;
}

// The exam names as a VT_ARRAY | VT_BSTR variant, lower bound 0, each name
// cut to 259 characters (whole UTF-8 characters).
com::SafeArray<Bstr> ExamNameArray(const std::vector<std::string>& names) {
    constexpr std::size_t kExamNameLimit = 259;
    com::SafeArray<Bstr> array(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        if (name.size() > kExamNameLimit) {
            // Byte 259 is the first one dropped. If it is a UTF-8 continuation byte, the cut steps
            // back to the start of that character: a two-byte character at bytes 258 and 259 moves
            // the cut to 258, so the name keeps bytes 0 to 257.
            std::size_t cut = kExamNameLimit;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name.resize(cut);
        }
        array.Data()[i] = Bstr(name);
    }
    return array;
}

}  // namespace

HRESULT CKSCtrl::GetExamTypes(Variant* pvExams, L* pRtnCode) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        std::string folder;
        {
            // Copied under the lock, so that the exam lookup runs without holding stateMutex_.
            std::lock_guard lock(stateMutex_);
            folder = examsFolder_;
        }
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        std::vector<std::string> names;
        std::int32_t code = exams_.GetExamTypes(folder, names);
        // On failure the caller's variant stays as it was; the call still returns S_OK and the
        // reason is in pRtnCode alone.
        if (code == exams::kExamsOk && pvExams) *pvExams = com::Variant(ExamNameArray(names));
        if (pRtnCode) *pRtnCode = code;
        return com::S_OK;
    });
}

HRESULT CKSCtrl::ReaderReady(L* pRtnCode) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        if (pRtnCode) *pRtnCode = session_->GetReadyCode();
        return com::S_OK;
    });
}

HRESULT CKSCtrl::SetLaser(L lPowerLevelPerc) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        Log(FormatText("Set Laser Power to %d%%", lPowerLevelPerc), true);
        session_->SetLaserPower(LaserPowerValue(lPowerLevelPerc));
        return com::S_OK;
    });
}

// Step 1: the first plate of a pair is kept unless the operator twice
// agrees to drop it. True: keep everything as it is.
bool CKSCtrl::AskToKeepFirstPlate() {
    // Only No to the first question and then Yes to the second drops the plate. The other answers
    // keep it, so the silent prompt, which says No twice, loses nothing.
    const auto ask = [this](int id) { return AskYesNo(Prompt(), GetResString(id)); };
    if (ask(str::kContinueStitching)) return true;
    if (!ask(str::kDiscardFirstPlate)) return true;
    secondPlate_ = false;
    return false;
}

HRESULT CKSCtrl::SetScanParam(const Bstr& strUserID, const Bstr& strProtocol, L lResolution, L lCombiType,
                              L lStitch) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        // With a second plate pending, a call that asks for stitching again returns S_OK and
        // stores none of its parameters. The operator is asked only when lStitch is 0, as the ||
        // stops at a true left side; once the plate is dropped, secondPlate_ is false and the new
        // parameters go in.
        if (stitch_ && secondPlate_ && (lStitch != 0 || AskToKeepFirstPlate())) return com::S_OK;
        stitch_ = lStitch != 0;
        ApplyScanParameters(strUserID, strProtocol, lResolution, lCombiType);
        return com::S_OK;
    });
}

void CKSCtrl::ApplyScanParameters(const Bstr& userId, const Bstr& protocol, L resolution, L combination) {
    const std::string exam = Cut(protocol.Str(), kProtocolLimit);
    {
        // Both texts change under one lock, so a reader holding stateMutex_ never sees the new
        // user with the old protocol. The numbers below are atomics and need no lock.
        std::lock_guard lock(stateMutex_);
        userId_ = Cut(userId.Str(), kUserIdLimit);
        examProtocol_ = exam;
    }
    resolution_ = resolution;
    combinationType_ = combination;
    speedClass_ = exams_.GetExamSpeedClass(exam);
}

HRESULT CKSCtrl::SetMultiScanParam(const Bstr&, const Bstr&, const Variant&) { return com::E_ACCESSDENIED; }

HRESULT CKSCtrl::Scan() {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        Log("<< SCAN >> command issued.", true);
        // The client gets S_OK even when the reader refuses to start; the failure is posted as a
        // notify event whose text is built from the reader's code.
        if (const std::int32_t r = session_->Scan(); r != 0)
            PostEvent(kEventNotify, STATUS_ERROR, FormatText(GetResString(str::kReaderError), r));
        return com::S_OK;
    });
}

HRESULT CKSCtrl::GetScannedData(Variant* pvAttributes, Variant* pvPixelData) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        // Held until both copies are made, so attributes and pixels belong to the same image even
        // if another one is finished meanwhile.
        std::lock_guard lock(eventLock_);
        const std::shared_ptr<const FinishedImage>& image = attributedImage_;
        // While stitching is on, an image processed without it is refused, for instance one left
        // from a scan made before stitching was switched on.
        if (!attributes_ || attributes_->block.empty() || !image || (stitch_ && !image->parameters.stitch))
            return com::E_HANDLE;
        if (pvAttributes) {
            // Limited access gets the fixed record alone; the full block needs kLevelFull.
            if (accessLevel_ == kLevelFull)
                *pvAttributes = ByteArray(attributes_->block.data(), attributes_->block.size());
            else
                *pvAttributes = ByteArray(attributes_->fixedRecord.data(), attributes_->fixedRecord.size());
        }
        // Each 16-bit pixel goes out as two bytes in the machine's own order: 1,000 pixels give an
        // array of 2,000 bytes.
        if (pvPixelData)
            *pvPixelData = ByteArray(reinterpret_cast<const std::uint8_t*>(image->pixels.data()),
                                     image->pixels.size() * sizeof(std::uint16_t));
        return com::S_OK;
    });
}

HRESULT CKSCtrl::EndScanSession() {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        session_->StopIfMoving(false);
        stitch_ = false;
        // Cleared so that the next SetScanParam takes its parameters without asking about a first
        // plate.
        secondPlate_ = false;
        return com::S_OK;
    });
}

HRESULT CKSCtrl::ReprocessImage(const Bstr& strProtocol, const Bstr& strUID, L nImageWidth, L nImageHeight, L nLeft,
                                L nTop, L nROIWidth, L nROIHeight, Variant* pvPixelData) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        imageProcessing_.Reprocess(strProtocol.Str(), strUID.Str(), nImageWidth, nImageHeight, nLeft, nTop, nROIWidth,
                                   nROIHeight, pvPixelData);
        return com::S_OK;
    });
}

HRESULT CKSCtrl::ClientResponse(L) { return Unlocked() ? com::S_OK : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::Erase() {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        Log("<< ERASE >> command issued.", true);
        // With an erase time of 0 the reader is not started: the client learns of it through the
        // event, and the return value stays S_OK.
        if (Settings().eraseTime == 0) {
            PostEvent(kEventErase, ERASE_FAILED, GetResString(str::kEraseTimeZero));
            return com::S_OK;
        }
        if (const std::int32_t r = session_->Erase(); r != 0)
            PostEvent(kEventErase, ERASE_FAILED, FormatText(GetResString(str::kEraseFailed), r));
        return com::S_OK;
    });
}

// The command text is accepted and not acted on.
HRESULT CKSCtrl::RunCommand(const Bstr&, L* pRtnCode) {
    return com::Guarded(__func__, [&] {
        if (!Unlocked()) return com::E_ACCESSDENIED;
        if (pRtnCode) *pRtnCode = rtn::kSuccess;
        return com::S_OK;
    });
}

}  // namespace ksctrl
