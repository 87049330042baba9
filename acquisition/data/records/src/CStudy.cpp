/*
 * Owns the series of a study and answers questions that span them: the image count, whether
 * everything is archived, and the deletion of files. Each such method walks the series and lets
 * them or their images do the work. Date and time are kept raw beside a display form made when
 * they are set.
 */
#include "acq/records/CStudy.h"

#include "acq/records/CSeries.h"
#include "acq/records/DateStyle.h"
#include "OwnedList.h"


namespace records {

CStudy::CStudy() = default;

CStudy::~CStudy() {
    DeleteAllSeries();
}

void CStudy::SetStudyDate(const std::string& date) {
    studyDate_ = date;
    displayStudyDate_ = FormatDisplayDate(date, GetDateStyle());
}

void CStudy::SetStudyTime(const std::string& time) {
    studyTime_ = time;
    displayStudyTime_ = FormatDisplayTime(time);
}

CSeries* CStudy::AddSeries(std::unique_ptr<CSeries> series) {
    if (!series)
        return nullptr;
    series->study_ = this;
    series_.push_back(std::move(series));
    CSeries* added = series_.back().get();
    // Only a series that is alone in the list passes on its values, and empty ones overwrite
    // nothing; later series leave the study's modality and body part as they are.
    if (series_.size() == 1) {
        if (!added->GetModality().empty())
            modality_ = added->GetModality();
        if (!added->GetBodyPartExamined().empty())
            bodyPartExamined_ = added->GetBodyPartExamined();
    }
    return added;
}

// The caller receives ownership, so ignoring the result destroys the series.
std::unique_ptr<CSeries> CStudy::RemoveSeries(CSeries* series) {
    std::unique_ptr<CSeries> taken = detail::TakeOut(series_, series);
    if (taken)
        taken->study_ = nullptr;
    return taken;
}

CSeries* CStudy::FindSeries(const CSeries* series) const {
    return series ? detail::FindByKey(series_, series->GetSeriesInstanceUID(), &CSeries::GetSeriesInstanceUID)
                  : nullptr;
}

void CStudy::DeleteAllSeries() {
    series_.clear();
}

int CStudy::GetImageCount() const {
    int count = 0;
    for (const auto& series : series_)
        count += series->GetImageCount();
    return count;
}

// One unarchived image is enough for false; a study without images counts as archived.
bool CStudy::IsArchived() const {
    for (const auto& series : series_)
        for (const auto& image : series->Images())
            if (!image->GetArchived())
                return false;
    return true;
}

// Stops at the first image with this UID; an unknown UID changes nothing.
void CStudy::SetImageArchived(const std::string& sopInstanceUid, const std::string& nodeName) {
    for (const auto& series : series_) {
        if (CImageRecord* image = series->FindImageByUID(sopInstanceUid)) {
            image->SetArchived(1);
            image->AddArchiveDestination(nodeName);
            return;
        }
    }
}

std::uint64_t CStudy::DeleteFiles() {
    std::uint64_t total = 0;
    for (const auto& series : series_)
        total += series->DeleteFiles();
    return total;
}

} // namespace records
