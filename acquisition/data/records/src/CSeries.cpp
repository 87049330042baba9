/*
 * Owns the images of a series and sets or clears their back pointers as they are added and
 * removed. Removing the last image also takes the series out of its study, which ends its life.
 * The protocol name determines body part and view position, and the series number is drawn from
 * the study's counter.
 */
#include "acq/records/CSeries.h"

#include "acq/records/CStudy.h"
#include "dicomutil/CScannerDICOMUtil.h"
#include "OwnedList.h"


namespace records {

CSeries::CSeries() = default;

CSeries::~CSeries() {
    DeleteAllImages();
}

void CSeries::SetProtocolName(const std::string& name) {
    protocolName_ = name;
    bodyPartExamined_ = dicomutil::CScannerDICOMUtil::BodyPartOfProtocol(name);
    viewPosition_ = dicomutil::CScannerDICOMUtil::ViewPositionOfProtocol(name);
}

void CSeries::AssignSeriesNumber(CStudy& study) {
    seriesNumber_ = study.TakeNextSeriesNumber();
}

CImageRecord* CSeries::AddImage(std::unique_ptr<CImageRecord> image) {
    if (!image)
        return nullptr;
    image->series_ = this;
    images_.push_back(std::move(image));
    return images_.back().get();
}

std::unique_ptr<CImageRecord> CSeries::RemoveImage(CImageRecord* image) {
    std::unique_ptr<CImageRecord> taken = detail::TakeOut(images_, image);
    if (!taken)
        return nullptr;
    taken->series_ = nullptr;
    if (images_.empty() && study_) {
        // The study owns this series: taking it out destroys it, so nothing
        // of `this` may be touched after this line.
        study_->RemoveSeries(this);
    }
    // `taken` is a local, so it can still be returned when the series has just been destroyed.
    return taken;
}

CImageRecord* CSeries::FindImage(const CImageRecord* image) const {
    return image ? FindImageByUID(image->GetSOPInstanceUID()) : nullptr;
}

CImageRecord* CSeries::FindImageByUID(const std::string& sopInstanceUid) const {
    return detail::FindByKey(images_, sopInstanceUid, &CImageRecord::GetSOPInstanceUID);
}

// Unlike RemoveImage, this leaves the emptied series in its study.
void CSeries::DeleteAllImages() {
    images_.clear();
}

// Only files are deleted; the image records stay in the list.
std::uint64_t CSeries::DeleteFiles() {
    std::uint64_t total = 0;
    for (const auto& image : images_) {
        image->LoadDicomAttributes();
        total += image->DeleteFiles();
    }
    return total;
}

} // namespace records
