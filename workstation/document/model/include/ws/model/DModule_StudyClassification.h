#pragma once
// The study classification: Study Status ID (0032,000A), Study Priority ID
// (0032,000C) and Study Comments (0032,4000).

#include "ws/model/DModule.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ws {

class DModule_StudyClassification : public DModule {
public:
    static constexpr std::size_t kIdLength = 16;
    static constexpr std::size_t kCommentsLength = 10240;

    DModule_StudyClassification() { Clear(); }

    // The record's text for each of the three tags, when it is there, not
    // empty and not a query pattern or a list ('*', '?' or '\').
    void FromRecord(const DICOMRecord& record) override;
    void Clear() override;
    // Either id not empty, or comments (even empty ones).
    bool IsPresent() const override;
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool flag) override;
    // Each element only with a value that is not empty.
    bool Write(DICOMObject& dataSet) override;

    // A copy cut to 10,240 characters; null gives empty comments.
    void SetComments(const char* text);
    // Joins the other's comments to these with one blank, up to 10,240
    // characters in all; nothing for equal or one-character comments.
    void MergeComments(const DModule_StudyClassification& other);
    void Assign(const DModule_StudyClassification& other);

    const std::string& StatusId() const { return statusId_; }
    const std::string& PriorityId() const { return priorityId_; }
    // Cut to 16 characters.
    void SetStatusId(const std::string& id) { statusId_ = id.substr(0, kIdLength); }
    void SetPriorityId(const std::string& id) { priorityId_ = id.substr(0, kIdLength); }
    bool HasComments() const { return comments_.has_value(); }
    // Empty when there are none.
    const std::string& Comments() const;

private:
    std::string statusId_;
    std::string priorityId_;
    std::optional<std::string> comments_;
};

}  // namespace ws
