#pragma once
// One series: its identity, the exam protocol with the body part and view
// position taken from it, and the images it owns.

#include "acq/records/CImageRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace records {

class CStudy;

class CSeries {
public:
    CSeries();
    virtual ~CSeries();
    CSeries(const CSeries&) = delete;
    CSeries& operator=(const CSeries&) = delete;

    std::string GetSeriesInstanceUID() const { return seriesInstanceUid_; }
    void SetSeriesInstanceUID(std::string uid) { seriesInstanceUid_ = std::move(uid); }
    std::string GetSeriesDate() const { return seriesDate_; }
    void SetSeriesDate(std::string date) { seriesDate_ = std::move(date); }
    std::string GetSeriesTime() const { return seriesTime_; }
    void SetSeriesTime(std::string time) { seriesTime_ = std::move(time); }
    std::string GetModality() const { return modality_; }
    void SetModality(std::string modality) { modality_ = std::move(modality); }
    std::string GetBodyPartExamined() const { return bodyPartExamined_; }
    void SetBodyPartExamined(std::string bodyPart) { bodyPartExamined_ = std::move(bodyPart); }
    std::string GetViewPosition() const { return viewPosition_; }
    void SetViewPosition(std::string view) { viewPosition_ = std::move(view); }
    // Manufacturer's model name (0008,1090) of the reader that scanned it.
    std::string GetModelName() const { return modelName_; }
    void SetModelName(std::string name) { modelName_ = std::move(name); }

    // Exam protocols read PREFIX_BODYPART_VIEW: the body part is the text
    // between the first and second underscore (empty with fewer than two),
    // the view position the text after the last one (the whole name without
    // any).
    void SetProtocolName(const std::string& name);
    std::string GetProtocolName() const { return protocolName_; }

    int GetSeriesNumber() const { return seriesNumber_; }
    void SetSeriesNumber(int number) { seriesNumber_ = number; }
    // Takes the study's next series number.
    void AssignSeriesNumber(CStudy& study);

    CStudy* GetStudy() const { return study_; }

    // A null image is ignored (null returned).
    CImageRecord* AddImage(std::unique_ptr<CImageRecord> image);
    // Takes the image out and hands it back. When that was the last image
    // and the series belongs to a study, the series leaves the study and is
    // deleted: the caller must not use it afterwards.
    std::unique_ptr<CImageRecord> RemoveImage(CImageRecord* image);
    CImageRecord* FindImage(const CImageRecord* image) const;
    CImageRecord* FindImageByUID(const std::string& sopInstanceUid) const;
    int GetImageCount() const { return int(images_.size()); }
    const std::vector<std::unique_ptr<CImageRecord>>& Images() const { return images_; }
    void DeleteAllImages();
    // Loads each image's attributes when needed, deletes its files and
    // returns the bytes they took; the records stay.
    std::uint64_t DeleteFiles();

private:
    friend class CStudy;

    CStudy* study_ = nullptr;
    std::string seriesInstanceUid_;
    std::string seriesDate_;
    std::string seriesTime_;
    std::string modality_;
    std::string bodyPartExamined_;
    std::string viewPosition_;
    std::string protocolName_;
    std::string modelName_;
    int seriesNumber_ = 0;
    std::vector<std::unique_ptr<CImageRecord>> images_;
};

} // namespace records
