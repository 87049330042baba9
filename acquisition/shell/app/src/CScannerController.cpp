/*
 * Wraps the reader's controller object for the shell: it sets the controller up, connects the
 * reader, starts scans and turns the returned data into image and series records. Initialize comes
 * first, then Connect, and Scan and Erase refuse to run until connected_ is set. Controller events
 * are pumped from Qt's event loop through a socket notifier. GetScannedImage is where results come
 * out: ordinary plates and server images go through BuildImage, while combined plates are packed
 * into a record and announced by a signal.
 */
#include "acq/app/CScannerController.h"

#include "acq/app/CKSEvent.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/appcore/cComm.h"
#include "acq/strings/StringIds.h"
#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "acq/imageobject/CAImage.h"
#include "langres/LanguageResources.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ConnectionPoint.h"
#include "acq/records/CSeries.h"
#include "secrets/StationSecrets.h"
#include "acq/widgets/MessageBox.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace app {

namespace com = platform::com;
using dicomutil::CScannerDICOMUtil;

namespace {

namespace ids = strings::id;
// GetExamTypes: no exams folder, or no exam file in it.
constexpr std::int32_t kExamFileMissing = -4;
constexpr char kExamFileName[] = "Tessaro.exm";
// Its top bit is set, so FAILED is true for it, although here it only means that work is still
// going on. Code that accepts it has to compare for it before testing FAILED.
constexpr com::HRESULT E_PENDING = static_cast<com::HRESULT>(0x8000000A);

struct CodeText {
    std::int32_t code;
    int id;
};
// The resource ids do not follow the codes in a fixed step (-2 is 5175, -3 is 5189, -4 is 5176),
// so they are listed and cannot be calculated.
constexpr CodeText kCodeTexts[] = {
    {-1, 5174},    {-2, 5175},    {-3, 5189},    {-4, 5176},    {-5, 5177},    {-6, 5178},    {-7, 5179},
    {-8, 5180},    {-9, 5181},    {-10, 5182},   {-11, 5183},   {-12, 5184},   {-13, 5185},   {-14, 5186},
    {-15, 5187},   {-16, 5190},   {-17, 5191},   {-1000, 5197}, {-1001, 5198}, {-1002, 5199}, {-1003, 5200},
    {-1004, 5201}, {-1005, 5202}, {-1006, 5203}, {-1007, 5204}, {-1008, 5205}, {-1009, 5206}, {-1010, 5208},
};

// Field sizes of the scanned attributes the client reads (a longer value is left empty).
constexpr std::size_t kUidField = 65, kDateField = 10, kModalityField = 8, kPlateField = 66, kProtocolField = 384,
                      kSpacingField = 64, kShortTextField = 16, kPhotometricField = 18;

// Texts go to the controller as at most 259 characters.
com::Bstr ToBstr(const std::string& text) { return com::Bstr(std::string_view(text).substr(0, langres::CutLength(text))); }

// A missing tag and an oversized value both come back as an empty text; callers cannot tell them
// apart.
std::string Text(const std::vector<std::uint8_t>& block, std::uint32_t tag, std::size_t field) {
    return CScannerDICOMUtil::FindTagText(tag, block, field).value_or("");
}

// Missing reads as 0. For rows and columns that is enough to make BuildImage refuse the image.
std::uint16_t UShort(const std::vector<std::uint8_t>& block, std::uint32_t tag) {
    return dicomutil::FindAttributeUS(block, tag).value_or(0);
}

std::int32_t SLong(const std::vector<std::uint8_t>& block, std::uint32_t tag) {
    const auto value = dicomutil::FindAttribute(block, tag);
    // Only a value of exactly 4 bytes is taken. It is copied out because the bytes in the block
    // need not be aligned for an integer.
    if (!value || value->size() != 4) return 0;
    std::int32_t number = 0;
    std::memcpy(&number, value->data(), 4);
    return number;
}

// Copies a text with its terminating zero into a field of the record; cut to fit.
void PutText(std::vector<std::uint8_t>& record, std::size_t offset, std::size_t field, const std::string& text) {
    // At most field - 1 bytes are written. The closing zero is not copied but is already there,
    // because the record is zero-filled beforehand. Offset plus field must lie within the record.
    const std::size_t length = std::min(text.size(), field - 1);
    std::memcpy(record.data() + offset, text.data(), length);
}

// The controller's full-access code is made at installation; without it the
// controller stays locked, and the operator is told who can set it.
constexpr char kAccessCodeMissingText[] =
    "The reader controller's access code is not set up on this station. An administrator sets it with "
    "\"ks-setup full-access-code\".";

}  // namespace

// One list for the whole program, filled by Initialize and read for the scan dialog's species
// tree. It is handed out by reference, so clearing it is seen by whoever holds it.
std::vector<std::string>& ExamTypes() {
    static std::vector<std::string> examTypes;
    return examTypes;
}

CScannerController::CScannerController(appcore::CTessaroApp& app, QObject* parent) : QObject(parent), app_(app) {}

CScannerController::~CScannerController() {
    ExamTypes().clear();
    // The notifier goes first, so that no event is pumped into a half-dismantled object. The sink
    // is unadvised while the connection point is still held, and then the interfaces are released.
    delete events_;
    if (point_) point_->Unadvise(cookie_);
    point_.Reset();
    host_.Reset();
    controller_.Reset();
}

// Code 0 gives an empty text. A code outside the table gets the general message with its number,
// so -50 ends in "(-50)".
std::string CScannerController::GetErrorText(std::int32_t code) {
    if (code == 0) return {};
    for (const CodeText& entry : kCodeTexts)
        if (entry.code == code) return appcore::GetResString(entry.id);
    char text[300];
    std::snprintf(text, sizeof text, "%s (%d)", appcore::GetResString(ids::kUnknownComError), code);
    return text;
}

// Success, S_FALSE and E_PENDING give an empty text and no message. With show false the caller
// presents the text itself, as Connect does in its retry prompt.
std::string CScannerController::GetComErrorText(com::HRESULT result, bool show) {
    if (result == com::S_OK || result == com::S_FALSE || result == E_PENDING) return {};
    char text[64];
    std::snprintf(text, sizeof text, "Unknown error 0x%0X", static_cast<unsigned>(result));
    if (show) widgets::MessageBox(text, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
    return text;
}

// The result is false by design, so that callers can show the error and fail in one return
// statement.
bool CScannerController::ShowCode(std::int32_t code, platform::PromptIcon icon) const {
    widgets::MessageBox(GetErrorText(code), platform::PromptButtons::Ok, icon);
    return false;
}

// Can be called again: the old connection and interfaces are dropped first, and the reader then
// has to be connected anew. A false result means that the controller, its access code or the exam
// list could not be had.
bool CScannerController::Initialize(com::IUnknown* existing) {
    if (point_) point_->Unadvise(cookie_);
    point_.Reset();
    host_.Reset();
    controller_.Reset();
    com::ComPtr<com::IUnknown> unknown;
    com::HRESULT result = com::S_OK;
    if (existing) {
        unknown = com::ComPtr<com::IUnknown>(existing);
    } else {
        result = com::CoCreateInstance(ksctrl::kKSCtrlVersionIndependentProgId, nullptr, com::CLSCTX_ALL,
                                       com::IID_IUnknown, unknown.PutVoid());
    }
    if (com::SUCCEEDED(result)) result = unknown.As(ksctrl::IID_IKSCtrl, controller_);
    if (com::FAILED(result)) {
        return ShowCode(static_cast<std::int32_t>(result), platform::PromptIcon::Stop);
    }
    // The host interface gives the controller the program's prompt form.
    if (controller_.As(ksctrl::IID_IKSCtrlHost, host_) == com::S_OK) host_->UsePrompt(&platform::CurrentPrompt());
    com::ComPtr<com::IConnectionPointContainer> container;
    // Events are optional here. Without a sink, or if the controller has no such connection point,
    // setup goes on and point_ may stay empty, which the other uses of it check for.
    if (sink_ && controller_.As(com::IID_IConnectionPointContainer, container) == com::S_OK &&
        container->FindConnectionPoint(ksctrl::DIID__IKSCtrlEvents, point_.Put()) == com::S_OK)
        point_->Advise(sink_, &cookie_);
    connected_ = false;

    std::int32_t code = 0;
    const std::optional<std::string> access =
        secrets::ReadSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue);
    if (!access) {
        appcore::Log(kAccessCodeMissingText, true);
        widgets::MessageBox(kAccessCodeMissingText, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    // The call reports its outcome in code, not in a return value that is checked here; a negative
    // code ends the setup before folders and exam types are touched.
    controller_->EnableInterface(com::Bstr(*access), &code);
    if (code < 0) return ShowCode(code, platform::PromptIcon::Stop);
    SetStorageFolder();
    controller_->put_ExamsFolder(ToBstr(app_.GetAppFolder()));

    // Emptied before the query, so that a failure below leaves no exam types from an earlier
    // controller.
    ExamTypes().clear();
    com::Variant exams;
    code = 0;
    controller_->GetExamTypes(&exams, &code);
    if (code == kExamFileMissing) {
        // Where it was looked for, so that whoever sets the station up can put it there.
        exams.Clear();
        widgets::MessageBox(GetErrorText(code) + "\nThe exam file " +
                                (std::filesystem::path(app_.GetAppFolder()) / kExamFileName).string() +
                                " was not found.",
                            platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    if (code < 0) {
        exams.Clear();
        return ShowCode(code, platform::PromptIcon::Stop);
    }
    // An answer of some other type gives a null pointer and ends with false, without a message.
    const auto* names = exams.If<com::SafeArray<com::Bstr>>();
    if (!names) return false;
    // Read by its own bounds: an array may start at 1.
    for (std::int64_t i = names->LowerBound(); i <= names->UpperBound(); ++i) {
        com::Bstr name;
        names->GetElement(i, name);
        ExamTypes().push_back(name.Str());
    }
    return true;
}

// Repeats until the reader answers or the operator stops choosing Retry. When connected_ is
// already set, the loop is skipped and the reader is not called again.
bool CScannerController::Connect() {
    if (!controller_) return false;
    while (!connected_) {
        std::int32_t code = 0;
        const com::HRESULT result = controller_->ConnectToReader(&code);
        std::string failure;
        if (com::FAILED(result)) {
            failure = GetComErrorText(result, false);
        } else if (code < 0) {
            failure = GetErrorText(code);
        } else {
            connected_ = true;
            com::Bstr board, serial;
            // Asked only after a successful connection, since these two describe the reader. The
            // version read after the loop is fetched even when the operator gave up.
            controller_->get_SBCVersion(&board);
            controller_->get_ReaderSN(&serial);
            app_.Config().versions.readerBoard = board.Str();
            app_.Config().versions.readerSerial = serial.Str();
            WatchEvents();
            break;
        }
        if (widgets::MessageBox(failure, platform::PromptButtons::RetryCancel, platform::PromptIcon::Exclamation) !=
            platform::PromptAnswer::Retry)
            break;
    }
    com::Bstr quillon;
    controller_->get_QuillonVersion(&quillon);
    app_.Config().versions.quillon = quillon.Str();
    return connected_;
}

void CScannerController::WatchEvents() {
    std::int32_t descriptor = -1;
    // An existing notifier is kept, so a reconnection does not add a second one. Without the host
    // interface or a valid descriptor nothing is watched.
    if (events_ || !host_ || host_->get_WakeDescriptor(&descriptor) != com::S_OK || descriptor < 0) return;
    events_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(events_, &QSocketNotifier::activated, this, &CScannerController::PumpEvents);
}

void CScannerController::PumpEvents() {
    // Called when the descriptor becomes readable, so the controller's messages are handled on the
    // Qt thread, between other user interface events.
    if (host_) host_->PumpMessages(0, nullptr);
}

// Zero and positive codes count as ready. Each refusal apart from a missing controller has shown
// its message here, so the caller need not add one.
bool CScannerController::ReaderReady() {
    if (!controller_) return false;
    std::int32_t code = 0;
    const com::HRESULT result = controller_->ReaderReady(&code);
    if (com::FAILED(result)) {
        GetComErrorText(result, true);
        return false;
    }
    // Busy during an erase is an ordinary wait, so it gets an information box with the time left
    // instead of an error. Busy for another reason falls through to the code's own text.
    if (code == ksctrl::rtn::kBusy && erasing_) {
        widgets::MessageBox(EraseBusyText(), platform::PromptButtons::Ok, platform::PromptIcon::Information);
        return false;
    }
    return code >= 0 || ShowCode(code, platform::PromptIcon::Stop);
}

// Keeps the three values EraseBusyText calculates with. A failed erase ends the busy state just as
// a finished one does.
void CScannerController::OnEraseEvent(std::int32_t state, std::int32_t percentage) {
    switch (state) {
    case ksctrl::ERASE_STARTING:
        erasing_ = true;
        erasePercent_ = 0;
        eraseStarted_ = now_();
        break;
    case ksctrl::ERASE_IN_PROGRESS:
        if (!erasing_) {
            // Joined while running (a new connection): reckoned from here.
            erasing_ = true;
            eraseStarted_ = now_();
        }
        // Held within 0 to 100, so that the estimate cannot turn negative on an odd report.
        erasePercent_ = std::clamp(percentage, 0, 100);
        break;
    case ksctrl::ERASE_FINISHED:
    case ksctrl::ERASE_FAILED:
        erasing_ = false;
        break;
    default: break;
    }
}

// The time left is the time so far, scaled by what is still to do: the
// reader reports only its share done, and its erase time is its own.
std::string CScannerController::EraseBusyText() const {
    std::string text = "The reader is erasing the last plate";
    // At 0 the estimate would divide by zero, and at 100 nothing is left to estimate, so both give
    // the text without a time.
    if (erasePercent_ <= 0 || erasePercent_ >= 100) return text + ". Start the next scan when it has finished.";
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now_() - eraseStarted_).count();
    // Rounded up by adding the divisor less one. After 50 s at 25 %, (50 * 75 + 24) / 25 gives
    // 150, shown as 2 min 30 s; after 10 s at 30 % the exact 23.3 becomes 24.
    const long long left = (elapsed * (100 - erasePercent_) + erasePercent_ - 1) / erasePercent_;
    char progress[128];
    if (left >= 60)
        std::snprintf(progress, sizeof progress, " (%d %% done, about %lld min %02lld s left)", erasePercent_, left / 60,
                      left % 60);
    else
        std::snprintf(progress, sizeof progress, " (%d %% done, about %lld s left)", erasePercent_, left);
    return text + progress + ". Start the next scan when it has finished.";
}

void CScannerController::SetLaser(int percent) {
    if (controller_) controller_->SetLaser(percent);
}

// The user name goes along with the protocol, and both are cut by ToBstr. The values are for the
// Scan call that follows, so this has to succeed first.
bool CScannerController::SetScanParam(const std::string& protocol, int resolutionDpi, int combination, int stitch) {
    if (!controller_) return false;
    const com::HRESULT result =
        controller_->SetScanParam(ToBstr(app_.GetUserName()), ToBstr(protocol), resolutionDpi, combination, stitch);
    if (com::FAILED(result)) {
        GetComErrorText(result, true);
        return false;
    }
    return true;
}

bool CScannerController::Scan() {
    if (!controller_ || !connected_) return false;
    const com::HRESULT result = controller_->Scan();
    // A pending result is the reader at work, so it counts as started. This test must stay ahead
    // of FAILED, which would take it for an error.
    if (result == com::S_OK || result == E_PENDING) return true;
    if (com::FAILED(result)) GetComErrorText(result, true);
    return false;
}

void CScannerController::EndScanSession() {
    if (controller_) controller_->EndScanSession();
}

bool CScannerController::ReprocessImage(const std::string& protocol, const std::string& sopInstanceUid,
                                        int imageWidth, int imageHeight, int left, int top, int regionWidth,
                                        int regionHeight, com::Variant* pixels) {
    if (!controller_) return false;
    const com::HRESULT result = controller_->ReprocessImage(ToBstr(protocol), ToBstr(sopInstanceUid), imageWidth,
                                                            imageHeight, left, top, regionWidth, regionHeight, pixels);
    if (com::FAILED(result)) {
        GetComErrorText(result, true);
        return false;
    }
    return true;
}

bool CScannerController::ClientResponse(int status) {
    if (controller_) controller_->ClientResponse(status);
    return true;
}

void CScannerController::DoMaintenance() {
    if (controller_) controller_->DoMaintenance();
}

// Only asks for the erase. erasing_ is not set here but by OnEraseEvent, when the reader reports
// that it has begun.
bool CScannerController::Erase() {
    if (!controller_ || !connected_) return false;
    const com::HRESULT result = controller_->Erase();
    if (com::FAILED(result)) {
        GetComErrorText(result, true);
        return false;
    }
    return true;
}

void CScannerController::SetStorageFolder(const std::string& folder) {
    // An empty folder stands for the configured image folder; Initialize relies on that, while
    // NewScan passes the folder it has chosen.
    if (controller_) controller_->put_StorageFolder(ToBstr(folder.empty() ? app_.Config().imageStoragePath : folder));
}

// Plates starting with 273 qualify at any resolution, those with 319 or 320 only at 600: a plate
// "31900012" at 300 is handled as an ordinary scan.
bool CScannerController::IsCombinedScan(const std::string& plateId, std::int32_t resolution) const {
    return plateId.starts_with("273") ||
           ((plateId.starts_with("319") || plateId.starts_with("320")) && resolution == 600);
}

// Packs what the server needs into a fixed layout: texts at 0, 33, 225, 257 and 273, each
// zero-terminated within its field, and the sensitivity as two bytes at 290. Byte 289 stays zero.
// Offsets and field sizes belong together: 33 + 192 is 225, where the next text begins.
void CScannerController::HandOverCombinedScan(const std::vector<std::uint8_t>& attributes) {
    using namespace dicomutil::tag;
    serverRecord_.assign(kServerRecordSize, 0);
    const std::string plate = Text(attributes, PlateId, kPlateField);
    PutText(serverRecord_, 0, 33, plate);
    // Read with room for 384 bytes but stored in 192, so a protocol name longer than 191
    // characters is cut here.
    PutText(serverRecord_, 33, 192, Text(attributes, ProtocolName, kProtocolField));
    PutText(serverRecord_, 225, 32, Text(attributes, ImagerPixelSpacing, kSpacingField));
    PutText(serverRecord_, 257, 16, "1111");
    PutText(serverRecord_, 273, 16, "8INX10IN & I/O");
    const std::uint16_t sensitivity = UShort(attributes, Sensitivity);
    std::memcpy(serverRecord_.data() + 290, &sensitivity, 2);
    serverScanText_ = Text(attributes, SopInstanceUid, kUidField) + ".dat";
    // Last on purpose: the receiver reads the record and the scan text during the signal. Mode 0
    // stands for plates starting with 273, mode 1 for the others.
    emit combinedScan(plate.starts_with("273") ? 0 : 1);
}

// An empty result means a failed fetch, unusable data or a combined plate that has just been
// handed over. In the last case the signal has already been sent when this returns.
ScannedImage CScannerController::GetScannedImage(int fromServer) {
    // A server image: the pixels must cover rows x columns (BuildImage);
    // a short array is refused, never read past its end.
    if (fromServer) return serverAttributes_.empty() ? ScannedImage{} : BuildImage(serverAttributes_, serverPixels_);
    if (!controller_) return {};
    com::Variant attributesVariant, pixelsVariant;
    if (com::FAILED(controller_->GetScannedData(&attributesVariant, &pixelsVariant))) return {};
    std::vector<std::uint8_t> attributes;
    appcore::cComm::VariantToBytes(attributesVariant, attributes);
    const std::string plate = Text(attributes, dicomutil::tag::PlateId, kPlateField);
    // Decided from the attributes alone, before the pixels are looked at, since a combined plate
    // gets its images from the server.
    if (IsCombinedScan(plate, SLong(attributes, dicomutil::tag::PrivateResolution))) {
        HandOverCombinedScan(attributes);
        return {};
    }
    // The samples are read where the controller handed them over: the array
    // is this call's own, and the image's stage is their first copy.
    const auto* pixels = pixelsVariant.If<com::SafeArray<std::uint8_t>>();
    if (pixels == nullptr) return {};
    return BuildImage(attributes, pixels->Data());
}

ScannedImage CScannerController::BuildImage(const std::vector<std::uint8_t>& block,
                                            std::span<const std::uint8_t> pixels) {
    using namespace dicomutil::tag;
    const std::uint16_t rows = UShort(block, Rows), columns = UShort(block, Columns);
    // The samples must cover the whole image: a shorter array is never read past its end.
    if (rows == 0 || columns == 0 || pixels.size() < std::size_t{rows} * columns * 2) {
        appcore::Log("Scanned image refused: " + std::to_string(pixels.size()) + " pixel bytes for " +
                         std::to_string(rows) + " x " + std::to_string(columns),
                     true);
        return {};
    }
    auto image = std::make_unique<imageobject::CAImage>(rows, columns, UShort(block, BitsAllocated),
                                                        UShort(block, BitsStored), UShort(block, HighBit),
                                                        Text(block, PhotometricInterpretation, kPhotometricField));
    image->LoadFromBuffer(pixels);
    const std::string uid = Text(block, SopInstanceUid, kUidField);
    image->SetSOPClassUID(Text(block, SopClassUid, kUidField));
    image->SetSOPInstanceUID(uid);
    image->SetContentDate(Text(block, ContentDate, kDateField));
    image->SetContentTime(Text(block, ContentTime, kDateField));
    image->SetImagerPixelSpacing(Text(block, ImagerPixelSpacing, kSpacingField));
    image->SetRelativeExposure(Text(block, RelativeXRayExposure, kShortTextField));
    image->SetPlateID(Text(block, PlateId, kPlateField));
    image->SetCassetteSize(Text(block, CassetteSize, kShortTextField));
    // The file name is the image's own UID, the same value that names the raw data handed to the
    // server for a combined plate.
    image->SetFileName(uid);
    image->SetSensitivity(appcore::cComm::SensitivityFromIndex(UShort(block, Sensitivity)));
    // These two are not in the block; they are what the operator entered in the scan dialog, kept
    // by NewScan for this moment.
    image->SetKVP(app_.Config().scanTexts[0]);
    image->SetExposure(app_.Config().scanTexts[1]);

    ScannedImage scanned;
    scanned.series = std::make_unique<records::CSeries>();
    scanned.series->SetSeriesInstanceUID(Text(block, SeriesInstanceUid, kUidField));
    scanned.series->SetSeriesDate(Text(block, SeriesDate, kDateField));
    scanned.series->SetSeriesTime(Text(block, SeriesTime, kDateField));
    scanned.series->SetModality(Text(block, Modality, kModalityField));
    scanned.series->SetProtocolName(Text(block, ProtocolName, kProtocolField));
    scanned.series->SetModelName(Text(block, ManufacturerModelName, kUidField));
    // The series takes ownership and the result carries a plain pointer beside it, valid as long
    // as that series lives. The cast is sound because the object was created as a CAImage above.
    scanned.image = static_cast<imageobject::CAImage*>(scanned.series->AddImage(std::move(image)));
    return scanned;
}

}  // namespace app
