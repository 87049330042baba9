/*
 * Prints grayscale images on a DICOM printer, synchronously on the caller's thread. The calls
 * build on each other: Associate, CreateFilmSession, CreateFilmBox, UpdateImageBox for each image
 * box, PrintFilmSession, then DeleteFilmSession and Release. Each request goes through
 * Impl::Exchange, which sends it, waits for the matching response and reports progress through
 * OnOperationStatus. The UIDs the printer assigns are kept in Impl and feed the later requests;
 * Drop forgets them with the association. The printer's event reports are read and answered only
 * while an Exchange is waiting.
 */
#include "acq/dicomkit/LDicomPrintSCU.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include "DatasetImpl.h"
#include "NetInternals.h"

namespace dicomkit {

namespace {

constexpr char kBasicFilmSession[] = "1.2.840.10008.5.1.1.1";
constexpr char kBasicFilmBox[] = "1.2.840.10008.5.1.1.2";
constexpr char kBasicGrayscaleImageBox[] = "1.2.840.10008.5.1.1.4";

// One presentation context per class flag; the grayscale meta class is the
// one the film session, film box, image box and printer classes go on.
struct ClassContext {
    // A bit of its own for each class, so that Associate can test it in the caller's flags and
    // collect the accepted ones in Impl::supported.
    unsigned flag;
    T_ASC_PresentationContextID id;
    const char* uid;
};
// DICOM requires odd context ids, unique within an association, so a new entry would take 17. Zero
// is left free for ContextOf to mean "not accepted".
constexpr std::array<ClassContext, 8> kContexts{{
    {printclass::kGrayscaleMeta, 1, "1.2.840.10008.5.1.1.9"},
    {printclass::kColorMeta, 3, "1.2.840.10008.5.1.1.18"},
    {printclass::kPullStoredMeta, 5, "1.2.840.10008.5.1.1.32"},
    {printclass::kAnnotationBox, 7, "1.2.840.10008.5.1.1.15"},
    {printclass::kImageOverlayBox, 9, "1.2.840.10008.5.1.1.24"},
    {printclass::kPresentationLut, 11, "1.2.840.10008.5.1.1.23"},
    {printclass::kPrintJob, 13, "1.2.840.10008.5.1.1.14"},
    {printclass::kPrinterConfiguration, 15, "1.2.840.10008.5.1.1.16.376"},
}};

// Warnings (PS3.4 H.4) leave the request done.
bool IsFailure(unsigned status) {
    // Only the codes listed below pass besides zero: 0xB604 counts as done, while 0x0110, like
    // every unlisted code, counts as a failure.
    if (status == 0) return false;
    switch (status) {
    case 0x0001: case 0x0107: case 0x0116: case 0xB600: case 0xB601: case 0xB602: case 0xB603: case 0xB604:
    case 0xB605: case 0xB609: case 0xB60A: return false;
    default: return true;
    }
}

// Fetches all values of the element, joined by backslashes as DICOM stores them. A missing element
// and an empty one both give an empty string.
std::string Text(DcmItem& item, const DcmTagKey& key) {
    OFString value;
    return item.findAndGetOFStringArray(key, value).good() ? std::string(value.c_str()) : std::string();
}

}  // namespace

PrintEventReport ReadPrintEventReport(std::string sopClassUid, std::string sopInstanceUid, unsigned eventType,
                                      const LDicomDS* eventInformation) {
    PrintEventReport report;
    report.sopClassUid = std::move(sopClassUid);
    report.sopInstanceUid = std::move(sopInstanceUid);
    report.eventType = eventType;
    // Without event information the report still names the class, the instance and the event type;
    // the texts stay empty.
    if (eventInformation == nullptr) return report;
    DcmDataset& data = eventInformation->impl().dataset();
    // Printers and print jobs carry their status text in different elements, so the class decides
    // which is read; anything but the printer class is read like a job.
    report.statusInfo = Text(data, report.sopClassUid == kPrinterSopClass ? DCM_PrinterStatusInfo
                                                                          : DCM_ExecutionStatusInfo);
    report.printerName = Text(data, DCM_PrinterName);
    DcmItem* reference = nullptr;
    // Looks at the first item only. A report without the sequence leaves the UID empty and is not
    // an error.
    if (data.findAndGetSequenceItem(DCM_ReferencedFilmSessionSequence, reference, 0).good() && reference != nullptr)
        report.filmSessionUid = Text(*reference, DCM_ReferencedSOPInstanceUID);
    return report;
}

// Turns the first frame into 8 or 12 bit grayscale ready for a printer, with the window already
// applied. On failure the result is empty and the code goes to error, which may be null.
PrintPixels RenderPrintPixels(const LDicomDS& image, int* error) {
    auto fail = [error](int code) {
        if (error != nullptr) *error = code;
        return PrintPixels{};
    };
    if (error != nullptr) *error = kSuccess;
    EnsureToolkit();
    DcmDataset& data = image.impl().dataset();
    Uint16 bitsStored = 0;
    if (data.findAndGetUint16(DCM_BitsStored, bitsStored).bad() || !data.tagExists(DCM_PixelData))
        return fail(kErrorElement);
    // Loads one frame starting at frame 0, so further frames of a multi-frame image are not
    // printed.
    DicomImage picture(&data, image.impl().xfer, CIF_UsePartialAccessToPixelData, 0, 1);
    if (picture.getStatus() != EIS_Normal || !picture.isMonochrome()) return fail(kErrorFileFormat);
    // The first window stored in the image wins; without one the full range of its pixel values is
    // spread over the output. This must come before getOutputData, which renders with the current
    // window.
    if (picture.getWindowCount() > 0) picture.setWindow(0);
    else picture.setMinMaxWindow();
    PrintPixels pixels;
    // Chosen by stored depth: 8 stays 8, while 10 and 16 both become 12.
    pixels.bits = bitsStored <= 8 ? 8 : 12;
    pixels.columns = static_cast<std::uint16_t>(picture.getWidth());
    pixels.rows = static_cast<std::uint16_t>(picture.getHeight());
    const std::size_t count = static_cast<std::size_t>(pixels.rows) * pixels.columns;
    // The buffer belongs to picture and dies with it, hence the copy below. DCMTK returns bytes
    // for a depth of 8 and 16-bit words for 12, so the cast has to follow pixels.bits.
    const void* out = picture.getOutputData(pixels.bits, 0, 0);
    if (out == nullptr || count == 0) return fail(kErrorFileFormat);
    pixels.samples.resize(count);
    if (pixels.bits == 8) {
        const auto* bytes = static_cast<const Uint8*>(out);
        std::copy(bytes, bytes + count, pixels.samples.begin());
    } else {
        const auto* words = static_cast<const Uint16*>(out);
        std::copy(words, words + count, pixels.samples.begin());
    }
    return pixels;
}

// Holds the connection and the UIDs of the print in progress. An association that is not null is
// what counts as being associated.
struct LDicomPrintSCU::Impl {
    LDicomPrintSCU& owner;
    T_ASC_Network* network = nullptr;
    T_ASC_Association* association = nullptr;
    // Zero means not set: connecting then uses 30 seconds and waiting for a response 60.
    int timeout = 0;
    // Flags of the classes the printer accepted; zero without an association.
    unsigned supported = 0;
    // Status of the last matched response. Drop keeps it, so it can still be read after the
    // connection has gone.
    unsigned lastStatus = 0;
    DIC_US nextMessageId = 1;
    std::string filmSession, filmBox;
    std::vector<std::string> imageBoxes;

    explicit Impl(LDicomPrintSCU& scu) : owner(scu) {}

    int ResponseTimeout() const { return timeout > 0 ? timeout : 60; }

    // Gives 0 for a class the printer did not accept, which Exchange turns into kErrorNotAccepted
    // before it sends anything.
    T_ASC_PresentationContextID ContextOf(unsigned flag) const {
        for (const ClassContext& context : kContexts)
            if (context.flag == flag) return (supported & flag) != 0 ? context.id : 0;
        return 0;
    }

    // Frees the connection without a word to the peer, so a release or abort has to come first.
    // The association goes before its network. The UIDs are cleared because the calls that need
    // them test for an empty string and then fail with kErrorState.
    void Drop() {
        if (association != nullptr) {
            ASC_dropAssociation(association);
            ASC_destroyAssociation(&association);
        }
        association = nullptr;
        if (network != nullptr) ASC_dropNetwork(&network);
        network = nullptr;
        supported = 0;
        filmSession.clear();
        filmBox.clear();
        imageBoxes.clear();
    }

    // The answer goes out before the owner's callback, so a slow handler does not keep the printer
    // waiting. Reports of classes other than printer and print job are answered too, but reach no
    // callback.
    void AnswerEvent(T_ASC_PresentationContextID id, const T_DIMSE_N_EventReportRQ& request,
                     const LDicomDS* information) {
        const PrintEventReport report =
            ReadPrintEventReport(request.AffectedSOPClassUID, request.AffectedSOPInstanceUID, request.EventTypeID,
                                 information);
        T_DIMSE_Message answer{};
        answer.CommandField = DIMSE_N_EVENT_REPORT_RSP;
        T_DIMSE_N_EventReportRSP& rsp = answer.msg.NEventReportRSP;
        rsp.MessageIDBeingRespondedTo = request.MessageID;
        net::CopyUid(rsp.AffectedSOPClassUID, request.AffectedSOPClassUID);
        net::CopyUid(rsp.AffectedSOPInstanceUID, request.AffectedSOPInstanceUID);
        rsp.EventTypeID = request.EventTypeID;
        rsp.DimseStatus = STATUS_Success;
        rsp.DataSetType = DIMSE_DATASET_NULL;
        rsp.opts = O_NEVENTREPORT_AFFECTEDSOPCLASSUID | O_NEVENTREPORT_AFFECTEDSOPINSTANCEUID |
                   O_NEVENTREPORT_EVENTTYPEID;
        net::Send(association, id, answer, nullptr);
        if (report.sopClassUid == kPrinterSopClass) owner.OnPrinterStatus(report);
        else if (report.sopClassUid == kPrintJobSopClass)
            owner.OnPrintJobStatus(report.sopInstanceUid, report.eventType, report.statusInfo);
    }

    // Sends one request and waits for its response, answering the
    // printer's event reports meanwhile. The response's status is kept;
    // the result is 0 only for a response without failure.
    int Exchange(T_ASC_PresentationContextID id, T_DIMSE_Message& request, LDicomDS* data, int eventCode,
                 T_DIMSE_Message& response, std::shared_ptr<LDicomDS>& responseData) {
        // Checks come before the first event, so a call refused here reports no operation at all.
        // Event codes come in pairs: eventCode for the request, eventCode + 1 for its response.
        if (association == nullptr) return kErrorState;
        if (id == 0) return kErrorNotAccepted;
        owner.OnOperationStatus(eventCode, false);
        if (net::Send(association, id, request, data).bad()) {
            Drop();
            owner.OnOperationStatus(eventCode + 1, true);
            return kErrorNetwork;
        }
        // Relies on the caller having taken the request's id with NextId just before: id 1 leaves
        // nextMessageId at 2, so 1 is expected. It also holds when the 16-bit counter wraps: after
        // 65535 it is 0, and 0 - 1 gives 65535 again.
        const DIC_US messageId = nextMessageId - 1;
        for (;;) {
            net::Received received;
            // The timeout covers one message, so each event report that arrives starts the wait
            // anew.
            const OFCondition status = net::Receive(association, received, ResponseTimeout());
            if (status == DUL_PEERABORTEDASSOCIATION) {
                owner.OnOperationStatus(printevent::kReceiveAbort, false);
                Drop();
                return kErrorNetwork;
            }
            if (status == DUL_PEERREQUESTEDRELEASE) {
                owner.OnOperationStatus(printevent::kReceiveReleaseRq, false);
                // The acknowledgement needs the association and so precedes Drop. The request is
                // lost either way, hence the network error.
                ASC_acknowledgeRelease(association);
                owner.OnOperationStatus(printevent::kSendReleaseRp, false);
                Drop();
                return kErrorNetwork;
            }
            if (status.bad()) {
                // After a timeout or a broken read a late response could still arrive, so the
                // association is aborted rather than reused. The local status outlives Drop and
                // still tells a timeout from other errors.
                ASC_abortAssociation(association);
                Drop();
                return status == DIMSE_NODATAAVAILABLE ? kErrorNetworkTimeout : kErrorNetwork;
            }
            T_DIMSE_Message& m = received.message;
            if (m.CommandField == DIMSE_N_EVENT_REPORT_RQ) {
                AnswerEvent(received.presentationId, m.msg.NEventReportRQ, received.dataSet.get());
                continue;
            }
            DIC_US answered = 0, dimseStatus = 0;
            switch (m.CommandField) {
            case DIMSE_N_CREATE_RSP: answered = m.msg.NCreateRSP.MessageIDBeingRespondedTo; dimseStatus = m.msg.NCreateRSP.DimseStatus; break;
            case DIMSE_N_SET_RSP: answered = m.msg.NSetRSP.MessageIDBeingRespondedTo; dimseStatus = m.msg.NSetRSP.DimseStatus; break;
            case DIMSE_N_ACTION_RSP: answered = m.msg.NActionRSP.MessageIDBeingRespondedTo; dimseStatus = m.msg.NActionRSP.DimseStatus; break;
            case DIMSE_N_DELETE_RSP: answered = m.msg.NDeleteRSP.MessageIDBeingRespondedTo; dimseStatus = m.msg.NDeleteRSP.DimseStatus; break;
            case DIMSE_N_GET_RSP: answered = m.msg.NGetRSP.MessageIDBeingRespondedTo; dimseStatus = m.msg.NGetRSP.DimseStatus; break;
            default: continue;  // nothing this client asked for
            }
            // A response to another message id is skipped and the wait goes on.
            if (answered != messageId) continue;
            // Set only by the matching response; a timeout or an abort leaves the previous status
            // in place.
            lastStatus = dimseStatus;
            const bool failed = IsFailure(dimseStatus);
            owner.OnOperationStatus(eventCode + 1, failed);
            // Handed over for failures as well. The message can be copied plainly, since its UIDs
            // are arrays inside the structure; the data set is moved out and is null if none came.
            response = m;
            responseData = std::move(received.dataSet);
            return failed ? kPrintFailureStatus : kSuccess;
        }
    }

    DIC_US NextId() { return nextMessageId++; }
};

LDicomPrintSCU::LDicomPrintSCU() : impl_(std::make_unique<Impl>(*this)) {}

// Aborts an association still open instead of releasing it, so it does not wait for the printer
// and reports no events. Overrides in a derived class could no longer be reached from here anyway.
LDicomPrintSCU::~LDicomPrintSCU() {
    if (impl_->association != nullptr) ASC_abortAssociation(impl_->association);
    impl_->Drop();
}

// Values above one hour are cut to 3600, which also keeps the cast within int. Zero brings the
// defaults back.
void LDicomPrintSCU::SetTimeout(unsigned seconds) { impl_->timeout = static_cast<int>(std::min(seconds, 3600u)); }

bool LDicomPrintSCU::IsAssociated() const { return impl_->association != nullptr; }

// Blocks until the printer has answered. Success means that at least the grayscale class was
// accepted; optional classes that were refused show up only in IsClassSupported.
int LDicomPrintSCU::Associate(const std::string& address, int port, const std::string& calledAe,
                              const std::string& callingAe, unsigned flags) {
    EnsureToolkit();
    if (impl_->association != nullptr) return kErrorState;
    if (port <= 0 || port > 65535 || address.empty()) return kErrorParameter;
    Impl& d = *impl_;
    OnOperationStatus(printevent::kConnecting, false);
    const int seconds = d.timeout > 0 ? d.timeout : 30;
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, seconds, &d.network).bad()) return kErrorNetwork;
    T_ASC_Parameters* parameters = nullptr;
    if (ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU).bad()) {
        d.Drop();
        return kErrorMemory;
    }
    ASC_setAPTitles(parameters, callingAe.c_str(), calledAe.c_str(), nullptr);
    const std::string peer = address + ":" + std::to_string(port);
    ASC_setPresentationAddresses(parameters, "localhost", peer.c_str());
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    // The grayscale class is proposed whatever the flags say, since film session, film box and
    // image box requests all travel on its context.
    for (const ClassContext& context : kContexts)
        if (context.flag == printclass::kGrayscaleMeta || (flags & context.flag) != 0)
            ASC_addPresentationContext(parameters, context.id, context.uid, syntaxes, 2);
    // Process-wide in DCMTK, so it also affects associations opened elsewhere afterwards.
    dcmConnectionTimeout.set(seconds);
    OnOperationStatus(printevent::kSendAssociateRq, false);
    const OFCondition status = ASC_requestAssociation(d.network, parameters, &d.association);
    if (status.bad()) {
        const bool rejected = status == DUL_ASSOCIATIONREJECTED;
        if (rejected) OnOperationStatus(printevent::kReceiveAssociateRj, true);
        // When an association exists it owns the parameters and Drop frees them; otherwise they
        // have to be freed here.
        if (d.association == nullptr) ASC_destroyAssociationParameters(&parameters);
        d.Drop();
        return rejected ? kPrintRejected : kErrorNetwork;
    }
    OnOperationStatus(printevent::kReceiveAssociateAc, false);
    // Every table entry is asked for, proposed or not; one that was not proposed is simply not
    // found and leaves its bit unset.
    for (const ClassContext& context : kContexts) {
        T_ASC_PresentationContext negotiated;
        if (ASC_findAcceptedPresentationContext(parameters, context.id, &negotiated).good() &&
            negotiated.resultReason == ASC_P_ACCEPTANCE)
            d.supported |= context.flag;
    }
    // Nothing could be printed on such an association. It is released in the normal way, so the
    // usual release events follow before the error is returned.
    if ((d.supported & printclass::kGrayscaleMeta) == 0) {
        Release();
        return kErrorNotAccepted;
    }
    return kSuccess;
}

// With several flags combined, all of them must have been accepted; zero is never supported.
bool LDicomPrintSCU::IsClassSupported(unsigned flag) const {
    return impl_->association != nullptr && (impl_->supported & flag) == flag && flag != 0;
}

// Without an association this fails inside Exchange with kErrorState. No instance UID is sent,
// which leaves it to the printer to assign one.
int LDicomPrintSCU::CreateFilmSession(const FilmSessionValues& values, int /*reserved*/) {
    Impl& d = *impl_;
    LDicomDS data;
    DcmDataset& set = data.impl().dataset();
    set.putAndInsertString(DCM_NumberOfCopies, std::to_string(values.copies).c_str());
    if (!values.printPriority.empty()) set.putAndInsertString(DCM_PrintPriority, values.printPriority.c_str());
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_N_CreateRQ& rq = request.msg.NCreateRQ;
    rq.MessageID = d.NextId();
    net::CopyUid(rq.AffectedSOPClassUID, kBasicFilmSession);
    rq.DataSetType = DIMSE_DATASET_PRESENT;
    T_DIMSE_Message response{};
    std::shared_ptr<LDicomDS> answer;
    const int result = d.Exchange(d.ContextOf(printclass::kGrayscaleMeta), request, &data,
                                  printevent::kFilmSessionCreate, response, answer);
    if (result != kSuccess) return result;
    // The UID is optional in the response, so the flag is tested before the field. Without it no
    // film box could refer to the session, and the call fails although the printer reported
    // success.
    if ((response.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) == 0 ||
        response.msg.NCreateRSP.AffectedSOPInstanceUID[0] == '\0')
        return kErrorElement;
    d.filmSession = response.msg.NCreateRSP.AffectedSOPInstanceUID;
    return kSuccess;
}

// Needs the film session's UID, which the request refers to. The printer answers with one image
// box for each position of the display format.
int LDicomPrintSCU::CreateFilmBox(const FilmBoxValues& values) {
    Impl& d = *impl_;
    if (d.filmSession.empty()) return kErrorState;
    LDicomDS data;
    DcmDataset& set = data.impl().dataset();
    set.putAndInsertString(DCM_ImageDisplayFormat, values.imageDisplayFormat.c_str());
    if (!values.filmOrientation.empty()) set.putAndInsertString(DCM_FilmOrientation, values.filmOrientation.c_str());
    if (!values.filmSizeId.empty()) set.putAndInsertString(DCM_FilmSizeID, values.filmSizeId.c_str());
    DcmItem* session = nullptr;
    set.findOrCreateSequenceItem(DCM_ReferencedFilmSessionSequence, session, 0);
    session->putAndInsertString(DCM_ReferencedSOPClassUID, kBasicFilmSession);
    session->putAndInsertString(DCM_ReferencedSOPInstanceUID, d.filmSession.c_str());
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_CREATE_RQ;
    T_DIMSE_N_CreateRQ& rq = request.msg.NCreateRQ;
    rq.MessageID = d.NextId();
    net::CopyUid(rq.AffectedSOPClassUID, kBasicFilmBox);
    rq.DataSetType = DIMSE_DATASET_PRESENT;
    T_DIMSE_Message response{};
    std::shared_ptr<LDicomDS> answer;
    const int result = d.Exchange(d.ContextOf(printclass::kGrayscaleMeta), request, &data,
                                  printevent::kFilmBoxCreate, response, answer);
    if (result != kSuccess) return result;
    // The answer's data set is needed as well, because the image box UIDs are found only there.
    if ((response.msg.NCreateRSP.opts & O_NCREATE_AFFECTEDSOPINSTANCEUID) == 0 || answer == nullptr)
        return kErrorElement;
    d.filmBox = response.msg.NCreateRSP.AffectedSOPInstanceUID;
    // Boxes of an earlier film box are forgotten, so indexes always refer to the latest one.
    d.imageBoxes.clear();
    DcmDataset& boxes = answer->impl().dataset();
    DcmSequenceOfItems* sequence = nullptr;
    // Keeps the order of the answer: index 0 is its first box. An item without a UID still takes
    // its place as an empty string, so the later indexes do not shift. If the sequence is missing,
    // the list stays empty and the call succeeds.
    if (boxes.findAndGetSequence(DCM_ReferencedImageBoxSequence, sequence).good() && sequence != nullptr)
        for (unsigned long i = 0; i < sequence->card(); ++i)
            d.imageBoxes.push_back(Text(*sequence->getItem(i), DCM_ReferencedSOPInstanceUID));
    return kSuccess;
}

// An index past the end gives an empty string, which UpdateImageBox refuses with kPrintNoImageBox.
std::string LDicomPrintSCU::GetImageBoxInstanceUID(unsigned index) const {
    return index < impl_->imageBoxes.size() ? impl_->imageBoxes[index] : std::string();
}

// The image is rendered before any request is built, so an unreadable one costs neither a message
// id nor network traffic.
int LDicomPrintSCU::UpdateImageBox(const std::string& imageBoxUid, const LDicomDS& image,
                                   const ImageBoxValues& values) {
    Impl& d = *impl_;
    if (imageBoxUid.empty()) return kPrintNoImageBox;
    int error = kSuccess;
    const PrintPixels pixels = RenderPrintPixels(image, &error);
    if (error != kSuccess) return error;
    LDicomDS data;
    DcmDataset& set = data.impl().dataset();
    set.putAndInsertUint16(DCM_ImageBoxPosition, static_cast<Uint16>(values.imagePosition));
    if (!values.polarity.empty()) set.putAndInsertString(DCM_Polarity, values.polarity.c_str());
    if (!values.magnificationType.empty())
        set.putAndInsertString(DCM_MagnificationType, values.magnificationType.c_str());
    if (values.requestedImageSize > 0) {
        // A decimal string holds at most 16 characters.
        char size[32];
        // Ten significant digits: 254.5 is sent as "254.5". The terminator at index 16 enforces
        // the limit without touching shorter texts. Zero or a negative size sends no element,
        // leaving the size to the printer.
        std::snprintf(size, sizeof size, "%.10g", values.requestedImageSize);
        size[16] = '\0';
        set.putAndInsertString(DCM_RequestedImageSize, size);
    }
    if (!values.decimateCropBehavior.empty())
        set.putAndInsertString(DCM_RequestedDecimateCropBehavior, values.decimateCropBehavior.c_str());
    DcmItem* item = nullptr;
    set.findOrCreateSequenceItem(DCM_BasicGrayscaleImageSequence, item, 0);
    item->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // Fixed whatever the source image was, because DCMTK renders to values where higher means
    // brighter.
    item->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    item->putAndInsertUint16(DCM_Rows, pixels.rows);
    item->putAndInsertUint16(DCM_Columns, pixels.columns);
    item->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
    // The four bit elements must agree with each other: 8 allocated, 8 stored and high bit 7, or
    // 16, 12 and 11.
    const bool eight = pixels.bits == 8;
    item->putAndInsertUint16(DCM_BitsAllocated, eight ? 8 : 16);
    item->putAndInsertUint16(DCM_BitsStored, pixels.bits);
    item->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(pixels.bits - 1));
    item->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (eight) {
        std::vector<Uint8> bytes(pixels.samples.begin(), pixels.samples.end());
        // DICOM values have an even length, so 3 by 3 pixels give 9 bytes and one byte of padding.
        // Rows and Columns still tell the true size.
        if (bytes.size() % 2 != 0) bytes.push_back(0);
        item->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
    } else {
        item->putAndInsertUint16Array(DCM_PixelData, pixels.samples.data(), pixels.samples.size());
    }
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_SET_RQ;
    T_DIMSE_N_SetRQ& rq = request.msg.NSetRQ;
    rq.MessageID = d.NextId();
    net::CopyUid(rq.RequestedSOPClassUID, kBasicGrayscaleImageBox);
    net::CopyUid(rq.RequestedSOPInstanceUID, imageBoxUid);
    rq.DataSetType = DIMSE_DATASET_PRESENT;
    T_DIMSE_Message response{};
    std::shared_ptr<LDicomDS> answer;
    return d.Exchange(d.ContextOf(printclass::kGrayscaleMeta), request, &data, printevent::kImageBoxSet, response,
                      answer);
}

// Forgets the list on this side only; the boxes at the printer and the film box UID stay.
void LDicomPrintSCU::FreeImageBoxesInstanceUIDs() { impl_->imageBoxes.clear(); }

// Prints the whole session with all its film boxes. Success means the printer took the request,
// not that film has come out.
int LDicomPrintSCU::PrintFilmSession() {
    Impl& d = *impl_;
    if (d.filmSession.empty()) return kErrorState;
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_ACTION_RQ;
    T_DIMSE_N_ActionRQ& rq = request.msg.NActionRQ;
    rq.MessageID = d.NextId();
    net::CopyUid(rq.RequestedSOPClassUID, kBasicFilmSession);
    net::CopyUid(rq.RequestedSOPInstanceUID, d.filmSession);
    // Action type 1 of the film session class is Print; it needs no action information, hence no
    // data set.
    rq.ActionTypeID = 1;
    rq.DataSetType = DIMSE_DATASET_NULL;
    T_DIMSE_Message response{};
    std::shared_ptr<LDicomDS> answer;
    return d.Exchange(d.ContextOf(printclass::kGrayscaleMeta), request, nullptr, printevent::kFilmSessionAction,
                      response, answer);
}

int LDicomPrintSCU::DeleteFilmSession() {
    Impl& d = *impl_;
    if (d.filmSession.empty()) return kErrorState;
    T_DIMSE_Message request{};
    request.CommandField = DIMSE_N_DELETE_RQ;
    T_DIMSE_N_DeleteRQ& rq = request.msg.NDeleteRQ;
    rq.MessageID = d.NextId();
    net::CopyUid(rq.RequestedSOPClassUID, kBasicFilmSession);
    net::CopyUid(rq.RequestedSOPInstanceUID, d.filmSession);
    rq.DataSetType = DIMSE_DATASET_NULL;
    T_DIMSE_Message response{};
    std::shared_ptr<LDicomDS> answer;
    const int result = d.Exchange(d.ContextOf(printclass::kGrayscaleMeta), request, nullptr,
                                  printevent::kFilmSessionDelete, response, answer);
    // The session is gone for this client whatever the printer answered.
    d.filmSession.clear();
    // The film box and its image boxes belong to the session, so their UIDs go with it. After this
    // a new CreateFilmSession is needed before the next film box.
    d.filmBox.clear();
    d.imageBoxes.clear();
    return result;
}

// Waits for the printer's answer and aborts if none comes properly, so the connection is gone in
// either case. Without an association it does nothing and reports no event.
void LDicomPrintSCU::Release() {
    Impl& d = *impl_;
    if (d.association == nullptr) return;
    OnOperationStatus(printevent::kSendReleaseRq, false);
    if (ASC_releaseAssociation(d.association).good()) OnOperationStatus(printevent::kReceiveReleaseRp, false);
    else ASC_abortAssociation(d.association);
    OnOperationStatus(printevent::kClosing, false);
    d.Drop();
}

unsigned LDicomPrintSCU::GetLastOperationStatus() const { return impl_->lastStatus; }
void LDicomPrintSCU::SetLastOperationStatus(unsigned status) { impl_->lastStatus = status; }
// This reference and the one below point at live members: DeleteFilmSession and Drop empty the
// strings behind them, so a caller who needs the UID longer must copy it.
const std::string& LDicomPrintSCU::FilmSessionUID() const { return impl_->filmSession; }
const std::string& LDicomPrintSCU::FilmBoxUID() const { return impl_->filmBox; }

// The defaults do nothing; a derived class overrides what it wants to hear. The calls come on the
// thread that runs the operation, in the middle of it.
void LDicomPrintSCU::OnOperationStatus(int, bool) {}
void LDicomPrintSCU::OnPrinterStatus(const PrintEventReport&) {}
void LDicomPrintSCU::OnPrintJobStatus(const std::string&, unsigned, const std::string&) {}

}  // namespace dicomkit
