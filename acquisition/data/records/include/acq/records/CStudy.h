#pragma once
// One study: its identity, date and time (raw and shown), the modality and
// body part of its first series, and the series it owns.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace records {

class CPatient;
class CSeries;

class CStudy {
public:
    CStudy();
    virtual ~CStudy();
    CStudy(const CStudy&) = delete;
    CStudy& operator=(const CStudy&) = delete;

    std::string GetStudyID() const { return studyId_; }
    void SetStudyID(std::string id) { studyId_ = std::move(id); }
    std::string GetStudyInstanceUID() const { return studyInstanceUid_; }
    void SetStudyInstanceUID(std::string uid) { studyInstanceUid_ = std::move(uid); }
    std::string GetAccessionNumber() const { return accessionNumber_; }
    void SetAccessionNumber(std::string number) { accessionNumber_ = std::move(number); }
    std::string GetStudyDescription() const { return studyDescription_; }
    void SetStudyDescription(std::string text) { studyDescription_ = std::move(text); }
    std::string GetReferringPhysician() const { return referringPhysician_; }
    void SetReferringPhysician(std::string name) { referringPhysician_ = std::move(name); }

    // Always kept as the raw date; an 8-character date is shown in the
    // user's order, any other text as given.
    void SetStudyDate(const std::string& date);
    std::string GetStudyDate() const { return studyDate_; }
    std::string GetDisplayStudyDate() const { return displayStudyDate_; }
    // Raw HHMMSS[.fraction]; shown as hh:mm:ss (a shorter text as given).
    void SetStudyTime(const std::string& time);
    std::string GetStudyTime() const { return studyTime_; }
    std::string GetDisplayStudyTime() const { return displayStudyTime_; }

    // Copied from the first series when it joins (each only when not empty).
    std::string GetModality() const { return modality_; }
    std::string GetBodyPartExamined() const { return bodyPartExamined_; }
    void SetBodyPartExamined(std::string bodyPart) { bodyPartExamined_ = std::move(bodyPart); }

    CPatient* GetPatient() const { return patient_; }

    // A null series is ignored (null returned).
    CSeries* AddSeries(std::unique_ptr<CSeries> series);
    std::unique_ptr<CSeries> RemoveSeries(CSeries* series);
    CSeries* FindSeries(const CSeries* series) const;
    int GetSeriesCount() const { return int(series_.size()); }
    const std::vector<std::unique_ptr<CSeries>>& SeriesList() const { return series_; }
    void DeleteAllSeries();

    int GetImageCount() const;
    // Every image of every series accepted by a storage node; a study
    // without images counts as archived.
    bool IsArchived() const;
    // The first image with that SOP instance UID is marked archived and the
    // node recorded among its destinations; nothing when none matches.
    void SetImageArchived(const std::string& sopInstanceUid, const std::string& nodeName);
    // Deletes the files of every image; returns the bytes they took. The
    // records stay, in memory and in the database.
    std::uint64_t DeleteFiles();

    // The number the next series joining this study gets: 1, 2, 3 ...
    int TakeNextSeriesNumber() { return nextSeriesNumber_++; }
    // A series was deleted: the number after the last one is given again.
    void GiveBackSeriesNumber() {
        if (nextSeriesNumber_ > 1) --nextSeriesNumber_;
    }

private:
    friend class CPatient;

    CPatient* patient_ = nullptr;
    std::string studyId_;
    std::string studyInstanceUid_;
    std::string studyDate_;
    std::string displayStudyDate_;
    std::string studyTime_;
    std::string displayStudyTime_;
    std::string accessionNumber_;
    std::string modality_;
    std::string bodyPartExamined_;
    std::string studyDescription_;
    std::string referringPhysician_;
    std::vector<std::unique_ptr<CSeries>> series_;
    int nextSeriesNumber_ = 1;
};

} // namespace records
