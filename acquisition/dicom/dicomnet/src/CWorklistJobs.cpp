// The worklist query (kind 2) and the performed procedure step reports
// (kinds 3 to 6) of the association client.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include <QObject>

#include "acq/dicomnet/CLTDicomNet.h"
#include "acq/dicomnet/MwlItemData.h"

namespace dicomnet {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;
using dicomkit::Tag;
namespace vr = dicomkit::vr;

namespace {

constexpr std::uint32_t kScheduledStepSequence = Tag(0x0040, 0x0100);
constexpr std::uint32_t kScheduledStepAttributes = Tag(0x0040, 0x0270);
constexpr std::uint32_t kPerformedSeriesSequence = Tag(0x0040, 0x0340);
constexpr std::uint32_t kReferencedImageSequence = Tag(0x0008, 0x1140);
constexpr std::uint32_t kAccessionNumber = Tag(0x0008, 0x0050);
constexpr std::uint32_t kStepStatus = Tag(0x0040, 0x0252);
constexpr std::uint32_t kStepEndDate = Tag(0x0040, 0x0250);
constexpr std::uint32_t kStepEndTime = Tag(0x0040, 0x0251);

// One row of the key tables: an element to insert empty, with the value representation it is
// created with.
struct KeyElement {
    std::uint32_t tag;
    std::uint16_t vr;
};

// The identifier's top-level return keys (PS3.4 K.6.1.2.2), the patient's
// and the requested procedure's, the veterinary ones included.
constexpr KeyElement kTopKeys[] = {
    {Tag(0x0008, 0x0005), vr::CS}, {Tag(0x0008, 0x0050), vr::SH}, {Tag(0x0008, 0x0090), vr::PN},
    {Tag(0x0010, 0x0010), vr::PN}, {Tag(0x0010, 0x0020), vr::LO}, {Tag(0x0010, 0x0030), vr::DA},
    {Tag(0x0010, 0x0040), vr::CS}, {Tag(0x0010, 0x2201), vr::LO}, {Tag(0x0010, 0x2203), vr::CS},
    {Tag(0x0010, 0x2292), vr::LO}, {Tag(0x0010, 0x2297), vr::PN}, {Tag(0x0020, 0x000D), vr::UI},
    {Tag(0x0032, 0x1032), vr::PN}, {Tag(0x0032, 0x1060), vr::LO}, {Tag(0x0040, 0x1001), vr::SH},
    {Tag(0x0040, 0x1003), vr::SH},
};
// The scheduled procedure step's, inside (0040,0100).
constexpr KeyElement kStepKeys[] = {
    {Tag(0x0008, 0x0060), vr::CS}, {Tag(0x0040, 0x0001), vr::AE}, {Tag(0x0040, 0x0002), vr::DA},
    {Tag(0x0040, 0x0003), vr::TM}, {Tag(0x0040, 0x0006), vr::PN}, {Tag(0x0040, 0x0007), vr::LO},
    {Tag(0x0040, 0x0009), vr::SH}, {Tag(0x0040, 0x0011), vr::SH},
};

// Indexed by field position minus one, so the order must follow the positions of MWLITEMDATA. A 0
// marks a position without an element of its own: positions 22 to 26 are such gaps, while 27 has a
// tag again.
constexpr std::uint32_t kFieldTags[kMwlFieldCount] = {
    Tag(0x0010, 0x0010), Tag(0x0010, 0x0020), Tag(0x0010, 0x2297), Tag(0x0010, 0x2201), Tag(0x0010, 0x2292),
    Tag(0x0010, 0x0030), Tag(0x0010, 0x0040), Tag(0x0008, 0x0050), Tag(0x0040, 0x0002), Tag(0x0040, 0x0003),
    Tag(0x0040, 0x0006), Tag(0x0040, 0x0007), Tag(0x0040, 0x0009), Tag(0x0040, 0x0001), Tag(0x0040, 0x0011),
    Tag(0x0008, 0x0090), Tag(0x0032, 0x1032), Tag(0x0040, 0x1001), Tag(0x0032, 0x1060), Tag(0x0040, 0x1003),
    Tag(0x0020, 0x000D), 0, 0, 0, 0, 0, Tag(0x0010, 0x2203),
};

// Finds the element anywhere in the data set or makes it at the top level;
// an empty text sets nothing.
void SetKeyValue(LDicomDS& dataSet, std::uint32_t tag, std::uint16_t elementVr, const std::string& text) {
    // An element already inserted empty stays so. In a worklist query that makes it a plain return
    // key, which matches every value.
    if (text.empty()) return;
    pDICOMELEMENT element = dataSet.FindFirstElement(nullptr, tag, true);
    // elementVr matters only here, when the element is missing; an element found keeps the
    // representation it was made with.
    if (element == nullptr) element = dataSet.InsertElement(nullptr, tag, elementVr);
    if (element != nullptr) dataSet.SetConvertValue(element, text);
}

// A null parent puts the element at the top level; otherwise it goes inside the given item.
void InsertEmpty(LDicomDS& dataSet, pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t elementVr) {
    dataSet.InsertElement(parent, tag, elementVr);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and NULs from both ends, since DICOM pads values to an even length with one or the
// other: "AB1 " becomes "AB1". Text made only of padding becomes empty.
std::string Trimmed(std::string text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\0'; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Today and now in DICOM form ("YYYYMMDD", "HHMMSS").
std::pair<std::string, std::string> NowDateTime() {
    // Date and time come from one reading of the clock, so a call around midnight cannot pair the
    // old date with the new time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    return {date, time};
}

// These two statuses announce that more responses follow; OnReceiveCFindResponse takes any other
// value as the end of the query.
bool IsPending(std::uint16_t status) { return status == 0xFF00 || status == 0xFF01; }

// Lower case without leading zeros: 0x0110 gives "110", and success gives "0".
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string StatusLine(const char* what, std::uint16_t status) {
    return std::string("Received ") + what + " Response: Status[" + GetDimseStatusText(status) + " - 0x" +
           Hex(status) + "]";
}

}  // namespace

std::uint32_t MwlFieldTag(int position) {
    // Positions count from 1. Outside the range the answer is 0, the same as for a gap in the
    // table, so callers need only one test.
    if (position < 1 || position > kMwlFieldCount) return 0;
    return kFieldTags[position - 1];
}

// Builds the patient name key with wildcards for what was not typed. "Doe" alone gives "Doe^*",
// "Jane" alone gives "*^Jane", and both give "Doe^Jane^*". A part that already holds a '*' gets no
// further one appended, so "Do*" alone stays "Do*". Two empty parts give an empty key, which
// SetKeyValue ignores.
std::string ComposePatientNameKey(const std::string& lastName, const std::string& firstName) {
    if (lastName.empty() && firstName.empty()) return {};
    if (lastName.empty()) return "*^" + firstName;
    if (firstName.empty()) return lastName.find('*') != std::string::npos ? lastName : lastName + "^*";
    const std::string first = firstName.find('*') != std::string::npos ? firstName : firstName + "^*";
    return lastName + "^" + first;
}

LDicomDS BuildWorklistIdentifier(const WorklistKeys& keys) {
    LDicomDS identifier;
    // All return keys go in empty first; the search values are then written over some of them, and
    // the rest ask the node to fill them in.
    for (const KeyElement& key : kTopKeys) InsertEmpty(identifier, nullptr, key.tag, key.vr);
    pDICOMELEMENT sequence = identifier.InsertElement(nullptr, kScheduledStepSequence, vr::SQ);
    pDICOMELEMENT item = sequence != nullptr ? identifier.InsertElement(sequence, dicomkit::kTagItem, 0) : nullptr;
    if (item != nullptr)
        for (const KeyElement& key : kStepKeys) InsertEmpty(identifier, item, key.tag, key.vr);
    // The values must follow the empty keys. SetKeyValue finds the scheduled date and the modality
    // inside the step item; without that item it would create them at the top level, outside the
    // scheduled step.
    SetKeyValue(identifier, Tag(0x0010, 0x0010), vr::PN, ComposePatientNameKey(keys.lastName, keys.firstName));
    SetKeyValue(identifier, Tag(0x0010, 0x0020), vr::LO, keys.patientId);
    SetKeyValue(identifier, kAccessionNumber, vr::SH, keys.accessionNumber);
    SetKeyValue(identifier, Tag(0x0040, 0x1001), vr::SH, keys.procedureId);
    SetKeyValue(identifier, Tag(0x0040, 0x0002), vr::DA, keys.scheduledDate);
    SetKeyValue(identifier, Tag(0x0008, 0x0060), vr::CS, keys.modality);
    return identifier;
}

// Copies a worklist answer into the item, field by field. Positions without a tag and elements the
// node left out keep the item's initial value.
MWLITEMDATA ReadWorklistAnswer(const LDicomDS& answer) {
    MWLITEMDATA item;
    for (int position = 1; position <= kMwlFieldCount; ++position) {
        const std::uint32_t tag = MwlFieldTag(position);
        if (tag == 0) continue;
        // The scheduled step's attributes stand inside (0040,0100); a node
        // may also answer them at the top level.
        const pDICOMELEMENT element = answer.FindFirstElement(nullptr, tag, true);
        if (element == nullptr || dicomkit::LDicomDS::IsSequence(element)) continue;
        // Only the first value of a multi-valued element is taken; an element without a value
        // gives an empty string.
        item[position] = Trimmed(answer.GetStringValue(element, 0).value_or(""));
    }
    return item;
}

// -- Worklist query -------------------------------------------------------------

void CLTDicomNet::StartWorklistQuery(const dicomkit::LDicomAssociate& associate) {
    LogText("\tCommand: MODALITY_WORKLIST_FIND");
    const std::uint8_t id = CheckAbstractSyntax(sop::ModalityWorklistFind, associate);
    // Without a presentation context for the worklist class no request can be sent, so the query
    // stops here.
    if (id == 0) return;
    // Count and data set are cleared before the request goes out, so a match from an earlier query
    // on this object cannot be reported for this one.
    matchCount_ = 0;
    match_.ResetDS();
    LogText("Send C-Find Request");
    SendCFindRequest(id, NextMessageId(), sop::ModalityWorklistFind, 0, BuildWorklistIdentifier(keys_));
}

// Reports the end of a query to an owner that implements IWorklistResult; any other owner, or
// none, is told nothing. The match is passed only with string id 0 and at least one hit, otherwise
// the pointer is null. It points at the member match_, which the next query resets.
void CLTDicomNet::TellWorklistResult(int stringId) {
    if (auto* result = dynamic_cast<IWorklistResult*>(owner_.data()))
        result->OnMWLQueryResult(stringId == 0 && matchCount_ > 0 ? &match_ : nullptr, stringId);
}

void CLTDicomNet::OnReceiveCFindResponse(std::uint8_t, std::uint16_t, const std::string&, std::uint16_t status,
                                         LDicomDS* identifier) {
    // When the guard says no, the response is dropped whole: no match is taken, nothing is
    // reported and no release is sent.
    if (!InactivityGuard()) return;
    if (IsPending(status)) {
        // Both pending statuses carry a match; a warning only says some
        // optional key was not supported.
        if (identifier == nullptr) return;
        // A list owner receives each match as it arrives. The list is tested first, so an owner
        // with both interfaces gets the items here and a null match at the end, because
        // matchCount_ stays 0.
        if (auto* list = dynamic_cast<IWorklistList*>(owner_.data())) {
            list->AddWorklistItem(*identifier);
        } else if (dynamic_cast<IWorklistResult*>(owner_.data()) != nullptr) {
            const pDICOMELEMENT element = identifier->FindFirstElement(nullptr, kAccessionNumber, false);
            const std::string accession = Trimmed(identifier->GetStringValue(element, 0).value_or(""));
            // The accession number is compared again on this side, ignoring case and padding. With
            // no accession number asked for, nothing counts as a match.
            if (!keys_.accessionNumber.empty() && EqualIgnoringCase(accession, keys_.accessionNumber)) {
                // Cloned so that the match outlives this callback. If several responses fit, the
                // last one is kept.
                match_ = identifier->Clone();
                ++matchCount_;
            }
        }
        // A pending response leaves the association open, because further responses are still to
        // come.
        return;
    }
    // Every final status ends the query: success, cancel and failures alike.
    LogText(StatusLine("C-Find", status));
    // The owner is told before the release is requested, while match_ still holds this query's
    // answer.
    TellWorklistResult(0);
    SendReleaseRequestLogged();
}

// -- Procedure steps --------------------------------------------------------------

void CLTDicomNet::StartProcedureStep(const dicomkit::LDicomAssociate& associate) {
    // Indexed by the distance from kJobStepStart, so the order here must follow the order of the
    // step kinds.
    static constexpr const char* kCommands[] = {
        "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_START", "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_IN_PROGRESS",
        "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_COMPLETE",
        "\tCommand: MODALITY_PERFORMED_PROCEDURE_STEP_DISCONTINUED"};
    if (kind_ >= kJobStepStart && kind_ <= kJobStepDiscontinued) LogText(kCommands[kind_ - kJobStepStart]);
    const std::uint8_t id = CheckAbstractSyntax(sop::PerformedProcedureStep, associate);
    if (id == 0) return;
    const auto [today, now] = NowDateTime();
    LDicomDS data;
    // The start case builds and sends its own N-CREATE and returns. The other three only fill the
    // data set and leave the switch for the shared N-SET below.
    switch (kind_) {
    case kJobStepStart: {
        // The previous step's UID is forgotten before the new one is requested. Should the node
        // refuse, later reports find no UID and are not sent against the old step.
        stepUid_.clear();
        // The N-CREATE attributes of PS3.4 F.7.2.1: the scheduled step's
        // references inside (0040,0270), the patient's and the step's own at
        // the top level; those this station does not know go empty.
        pDICOMELEMENT sequence = data.InsertElement(nullptr, kScheduledStepAttributes, vr::SQ);
        pDICOMELEMENT item = sequence != nullptr ? data.InsertElement(sequence, dicomkit::kTagItem, 0) : nullptr;
        if (item != nullptr) {
            for (const KeyElement key :
                 {KeyElement{Tag(0x0020, 0x000D), vr::UI}, KeyElement{Tag(0x0008, 0x1110), vr::SQ},
                  KeyElement{kAccessionNumber, vr::SH}, KeyElement{Tag(0x0040, 0x2016), vr::LO},
                  KeyElement{Tag(0x0040, 0x2017), vr::LO}, KeyElement{Tag(0x0040, 0x1001), vr::SH},
                  KeyElement{Tag(0x0032, 0x1060), vr::LO}, KeyElement{Tag(0x0040, 0x0009), vr::SH},
                  KeyElement{Tag(0x0040, 0x0007), vr::LO}, KeyElement{Tag(0x0040, 0x0008), vr::SQ}})
                InsertEmpty(data, item, key.tag, key.vr);
        }
        for (const KeyElement key :
             {KeyElement{Tag(0x0008, 0x0060), vr::CS}, KeyElement{Tag(0x0008, 0x1032), vr::SQ},
              KeyElement{Tag(0x0008, 0x1120), vr::SQ}, KeyElement{Tag(0x0010, 0x0010), vr::PN},
              KeyElement{Tag(0x0010, 0x0020), vr::LO}, KeyElement{Tag(0x0010, 0x0030), vr::DA},
              KeyElement{Tag(0x0010, 0x0040), vr::CS}, KeyElement{Tag(0x0020, 0x0010), vr::SH},
              KeyElement{Tag(0x0040, 0x0241), vr::AE}, KeyElement{Tag(0x0040, 0x0242), vr::SH},
              KeyElement{Tag(0x0040, 0x0243), vr::SH}, KeyElement{Tag(0x0040, 0x0244), vr::DA},
              KeyElement{Tag(0x0040, 0x0245), vr::TM}, KeyElement{kStepEndDate, vr::DA},
              KeyElement{kStepEndTime, vr::TM}, KeyElement{kStepStatus, vr::CS},
              KeyElement{Tag(0x0040, 0x0253), vr::SH}, KeyElement{Tag(0x0040, 0x0254), vr::LO},
              KeyElement{Tag(0x0040, 0x0255), vr::LO}, KeyElement{Tag(0x0040, 0x0260), vr::SQ}})
            InsertEmpty(data, nullptr, key.tag, key.vr);
        // The study UID, accession number, requested procedure and scheduled step elements were
        // inserted only inside the (0040,0270) item, so SetKeyValue's search fills them there. The
        // patient's and the performed step's elements exist only at the top level and are filled
        // there.
        SetKeyValue(data, Tag(0x0020, 0x000D), vr::UI, item_[kMwlStudyUid]);
        SetKeyValue(data, Tag(0x0040, 0x0253), vr::SH, item_[kMwlProcedureId]);
        SetKeyValue(data, Tag(0x0040, 0x0254), vr::LO, item_[kMwlProcedureDescription]);
        SetKeyValue(data, Tag(0x0040, 0x0241), vr::AE, item_[kMwlPerformedStationAE]);
        SetKeyValue(data, Tag(0x0040, 0x0244), vr::DA, today);
        SetKeyValue(data, Tag(0x0040, 0x0245), vr::TM, now);
        SetKeyValue(data, kStepStatus, vr::CS, "IN PROGRESS");
        SetKeyValue(data, Tag(0x0008, 0x0060), vr::CS, "CR");
        SetKeyValue(data, Tag(0x0010, 0x0010), vr::PN, item_[kMwlPatientName]);
        SetKeyValue(data, Tag(0x0010, 0x0020), vr::LO, item_[kMwlPatientId]);
        SetKeyValue(data, Tag(0x0010, 0x0040), vr::CS, item_[kMwlSex]);
        // The item keeps the date year first with separators ("2010/01/02");
        // a DA holds the eight digits only.
        std::string birthDate;
        // "2010/01/02" becomes "20100102". A date written "2010/1/2" leaves only six digits, so
        // the element stays empty rather than carry a malformed date.
        for (const char c : item_[kMwlBirthDate])
            if (c >= '0' && c <= '9') birthDate += c;
        SetKeyValue(data, Tag(0x0010, 0x0030), vr::DA, birthDate.size() == 8 ? birthDate : std::string());
        SetKeyValue(data, kAccessionNumber, vr::SH, item_[kMwlAccession]);
        SetKeyValue(data, Tag(0x0040, 0x1001), vr::SH, item_[kMwlProcedureId]);
        SetKeyValue(data, Tag(0x0032, 0x1060), vr::LO, item_[kMwlProcedureDescription]);
        SetKeyValue(data, Tag(0x0040, 0x0009), vr::SH, item_[kMwlStepId]);
        SetKeyValue(data, Tag(0x0040, 0x0007), vr::LO, item_[kMwlStepDescription]);
        // Called after the last value has been set, so that the patient's name and the
        // descriptions are already in the data set.
        data.DeclareUtf8IfNeeded();
        // Kept only once the node has created it.
        proposedStepUid_ = NewUid();
        LogText("Send N-Create Request");
        SendNCreateRequest(id, NextMessageId(), sop::PerformedProcedureStep, proposedStepUid_, &data);
        return;
    }
    case kJobStepInProgress:
        // The status is the only attribute sent; the end date and time come with completion or
        // discontinuation.
        SetKeyValue(data, kStepStatus, vr::CS, "IN PROGRESS");
        break;
    case kJobStepCompleted: {
        // Only the attributes an N-SET may change (PS3.4 F.7.2.2).
        pDICOMELEMENT series = data.InsertElement(nullptr, kPerformedSeriesSequence, vr::SQ);
        // Each image gets its own series item holding one image reference, so two images give two
        // items even when they share a series UID.
        for (const PerformedImage& image : performed_) {
            pDICOMELEMENT item = series != nullptr ? data.InsertElement(series, dicomkit::kTagItem, 0) : nullptr;
            if (item == nullptr) break;
            // Inserts directly under the given parent. SetKeyValue would not do here: it searches
            // the whole data set, so the second image's values would land in the first image's
            // item. An empty text still leaves the element in place, without a value.
            const auto put = [&](pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t elementVr,
                                 const std::string& text) {
                if (pDICOMELEMENT element = data.InsertElement(parent, tag, elementVr); element && !text.empty())
                    data.SetConvertValue(element, text);
            };
            put(item, Tag(0x0020, 0x000E), vr::UI, image.seriesInstanceUid);
            put(item, Tag(0x0018, 0x1030), vr::LO, image.protocolName);
            // Type 2 in every series item: present, empty.
            put(item, Tag(0x0008, 0x0054), vr::AE, "");
            put(item, Tag(0x0008, 0x103E), vr::LO, "");
            put(item, Tag(0x0008, 0x1050), vr::PN, "");
            put(item, Tag(0x0008, 0x1070), vr::PN, "");
            put(item, Tag(0x0040, 0x0220), vr::SQ, "");
            pDICOMELEMENT images = data.InsertElement(item, kReferencedImageSequence, vr::SQ);
            pDICOMELEMENT reference = images != nullptr ? data.InsertElement(images, dicomkit::kTagItem, 0) : nullptr;
            // Without a reference item the series item keeps its own attributes, and the loop goes
            // on with the next image.
            if (reference == nullptr) continue;
            put(reference, Tag(0x0008, 0x1150), vr::UI, image.sopClassUid);
            put(reference, Tag(0x0008, 0x1155), vr::UI, image.sopInstanceUid);
        }
        // The images are now in the data set, so the list is emptied and the next step does not
        // report them again.
        performed_.clear();
        SetKeyValue(data, kStepEndDate, vr::DA, today);
        SetKeyValue(data, kStepEndTime, vr::TM, now);
        SetKeyValue(data, kStepStatus, vr::CS, "COMPLETED");
        break;
    }
    case kJobStepDiscontinued:
        // A discontinued step reports its end and status but no series or images.
        SetKeyValue(data, kStepEndDate, vr::DA, today);
        SetKeyValue(data, kStepEndTime, vr::TM, now);
        SetKeyValue(data, kStepStatus, vr::CS, "DISCONTINUED");
        break;
    default:
        // Kinds other than the four step kinds send nothing.
        return;
    }
    // A step that never started has no instance to change: nothing is sent
    // and the guard's time ends the job.
    if (stepUid_.empty()) {
        if (kind_ == kJobStepCompleted) performed_.clear();
        LogText("No performed procedure step to report on");
        return;
    }
    data.DeclareUtf8IfNeeded();
    LogText("Send N-Set Request");
    // Addressed to the UID kept from the N-CREATE, which is how the node knows which step to
    // change.
    SendNSetRequest(id, NextMessageId(), sop::PerformedProcedureStep, stepUid_, &data);
}

// Common end of the N-CREATE and N-SET exchanges. The status is only logged; the release is
// requested for success and failure alike, as each job sends a single step request.
void CLTDicomNet::ReleaseAfterStep(const char* what, std::uint16_t status) {
    LogText(StatusLine(what, status));
    SendReleaseRequestLogged();
}

void CLTDicomNet::OnReceiveNCreateResponse(std::uint8_t, std::uint16_t, const std::string&,
                                           const std::string& instanceUid, std::uint16_t status, LDicomDS*) {
    if (!InactivityGuard()) return;
    // The step UID belongs to the start job alone; for any other kind the response changes nothing
    // and requests no release.
    if (kind_ != kJobStepStart) return;
    // Only 0x0000 counts as created; with any other status no UID is kept.
    if (status == 0x0000) {
        // The node may name the instance itself; it need not repeat ours.
        stepUid_ = (instanceUid.empty() ? proposedStepUid_ : instanceUid).substr(0, 64);
    } else {
        stepUid_.clear();
    }
    // The UID is stored or cleared before the release is requested, so it is settled by the time
    // the association ends.
    ReleaseAfterStep("N-Create", status);
}

void CLTDicomNet::OnReceiveNSetResponse(std::uint8_t, std::uint16_t, const std::string&, const std::string&,
                                        std::uint16_t status, LDicomDS*) {
    if (!InactivityGuard()) return;
    // stepUid_ is left as it is, so a progress report can be followed by a completion for the same
    // step.
    ReleaseAfterStep("N-Set", status);
}

}  // namespace dicomnet
