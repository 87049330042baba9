/*
 * Holds a study's status id, priority id and comments, all in group 0x0032, and moves them between
 * a query record, a DICOM data set and other modules of its kind. Absent and empty comments are
 * kept apart: comments_ without a value means no element, an empty string means an element with no
 * text. Read starts from cleared fields, whereas FromRecord overwrites just the fields for which
 * the record has a definite value. Comment text is cut to kCommentsLength on its way in.
 */
#include "ws/model/DModule_StudyClassification.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/VR.h"
#include "ws/records/DICOMRecord.h"

#include <algorithm>
#include <cstring>

namespace ws {
namespace {

constexpr std::uint16_t kStudyGroup = 0x0032;
constexpr std::uint16_t kStatusId = 0x000A;
constexpr std::uint16_t kPriorityId = 0x000C;
constexpr std::uint16_t kComments = 0x4000;

// A record's text for a tag when it is one value: a query pattern or a
// list of values is never taken.
const char* Definite(const DICOMRecord& record, std::uint16_t element) {
    const char* text = record.GetFieldByTag(kStudyGroup, element);
    if (!text || !*text || std::strpbrk(text, "*?\\")) return nullptr;
    return text;
}

// A value's text without the padding of its even length.
std::string Unpadded(const std::uint8_t* data, std::size_t length) {
    std::string text(reinterpret_cast<const char*>(data), length);
    // The string's own terminator bounds the search, so a value that fills its whole length is
    // measured correctly too. HIGH followed by a blank and a zero byte shrinks to five characters
    // here and to HIGH in the loop below.
    text.resize(std::strlen(text.c_str()));  // a zero byte ends the text
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ReadId(DICOMObject& dataSet, std::uint16_t element) {
    char buffer[DModule_StudyClassification::kIdLength + 1];
    if (!dataSet.GetString(buffer, sizeof buffer, kStudyGroup, element)) return {};
    return Unpadded(reinterpret_cast<const std::uint8_t*>(buffer), std::strlen(buffer));
}

}  // namespace

// A field that is null, empty or a pattern such as HI* in the record keeps its present value here;
// call Clear first if nothing old may remain.
void DModule_StudyClassification::FromRecord(const DICOMRecord& record) {
    if (const char* text = Definite(record, kStatusId)) SetStatusId(text);
    if (const char* text = Definite(record, kPriorityId)) SetPriorityId(text);
    if (const char* text = Definite(record, kComments)) SetComments(text);
}

void DModule_StudyClassification::Clear() {
    statusId_.clear();
    priorityId_.clear();
    comments_.reset();
}

bool DModule_StudyClassification::IsPresent() const {
    return !statusId_.empty() || !priorityId_.empty() || comments_.has_value();
}

bool DModule_StudyClassification::Read(DICOMObject& dataSet, const char*, bool) {
    Clear();
    statusId_ = ReadId(dataSet, kStatusId);
    priorityId_ = ReadId(dataSet, kPriorityId);
    if (VR* e = dataSet.Find(kStudyGroup, kComments)) {
        // An element without data still gives comments_ a value, the empty string, so IsPresent
        // answers true for it.
        const std::size_t n = e->data ? std::min<std::size_t>(e->length, kCommentsLength) : 0;
        comments_ = n ? Unpadded(e->data, n) : std::string();
    }
    return true;
}

bool DModule_StudyClassification::Write(DICOMObject& dataSet) {
    // The comments element is dropped even when comments_ has no value and nothing is pushed in
    // its place.
    DropElements(dataSet, {DicomTag(kStudyGroup, kStatusId), DicomTag(kStudyGroup, kPriorityId),
                           DicomTag(kStudyGroup, kComments)});
    PushText(dataSet, kStudyGroup, kStatusId, vr::CS, statusId_);
    PushText(dataSet, kStudyGroup, kPriorityId, vr::CS, priorityId_);
    if (comments_) PushText(dataSet, kStudyGroup, kComments, vr::LT, *comments_);
    return true;
}

void DModule_StudyClassification::SetComments(const char* text) {
    comments_ = text ? std::string(text, strnlen(text, kCommentsLength)) : std::string();
}

void DModule_StudyClassification::MergeComments(const DModule_StudyClassification& other) {
    if (!comments_) {
        SetComments(other.comments_ ? other.comments_->c_str() : nullptr);
        return;
    }
    if (!other.comments_ || other.comments_->empty() || *comments_ == *other.comments_) return;
    const std::size_t own = comments_->size(), theirs = other.comments_->size();
    // n leaves out the joining blank: 5 and 7 characters give 12, substr takes all 7 and the text
    // becomes 13 long. At the limit the blank makes it one too long, which the last resize takes
    // off.
    const std::size_t n = std::min(own + theirs, kCommentsLength);
    if (own + 1 >= n) return;
    *comments_ += ' ';
    *comments_ += other.comments_->substr(0, n - own);
    // The blank counts against the limit too.
    if (comments_->size() > kCommentsLength) comments_->resize(kCommentsLength);
}

void DModule_StudyClassification::Assign(const DModule_StudyClassification& other) {
    // Without this test Clear would wipe the source before it is copied.
    if (&other == this) return;
    Clear();
    statusId_ = other.statusId_;
    priorityId_ = other.priorityId_;
    if (other.comments_) SetComments(other.comments_->c_str());
}

const std::string& DModule_StudyClassification::Comments() const {
    // Static, so that the returned reference outlives the call when there are no comments.
    static const std::string none;
    return comments_ ? *comments_ : none;
}

}  // namespace ws
