/*
 * Lets the DICOM file utility read patient, study, series and image records through its own
 * interfaces. Each view holds a reference to one record and one to the DicomModelViews that made
 * it, and forwards its getters to the record, so it shows the record's present values. Steps up or
 * down the tree go back through DicomModelViews, which builds a view on first request and hands
 * out the same one afterwards. Views are kept by record address, so a DicomModelViews must not be
 * used after one of its records is gone.
 */
#include "acq/imageobject/DicomModelViews.h"

#include "acq/imageobject/CAImage.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

namespace imageobject {

namespace {

// Describes a stage's samples as a start pointer and a length in bytes. A 500 by 600 stage of
// 16-bit samples has 300000 samples and so gives 600000 bytes.
dicomfiles::PixelBuffer StageBytes(const pixelpipe::DiMonoPixel* stage) {
    // No stage, or a stage with no samples, gives an empty buffer, so callers must be ready for
    // one.
    if (stage == nullptr || stage->GetSamples() == nullptr) return {};
    const int code = stage->RepresentationCode();
    // The two 8-bit codes take one byte per sample; every other code is counted as two, so a wider
    // representation would need its own case here.
    const std::size_t size = code == pixelpipe::kUnsigned8 || code == pixelpipe::kSigned8 ? 1 : 2;
    return {static_cast<const std::uint8_t*>(stage->GetSamples()), std::size_t{stage->GetSampleCount()} * size};
}

// Forwards to a patient record; its studies come from the shared cache, so a study reached from
// here is the same object as the one reached from a series.
class PatientRecordView final : public dicomfiles::IDicomPatient {
public:
    PatientRecordView(records::CPatient& patient, DicomModelViews& views) : patient_(patient), views_(views) {}
    std::string GetPatientID() const override { return patient_.GetPatientID(); }
    std::string GetDicomPatientName() const override { return patient_.GetDicomPatientName(); }
    std::string GetBirthDate() const override { return patient_.GetBirthDate(); }
    std::string GetSex() const override { return patient_.GetSex(); }
    std::string GetOwnerName() const override { return patient_.GetResponsiblePerson(); }
    std::string GetSpecies() const override { return patient_.GetSpecies(); }
    std::string GetBreed() const override { return patient_.GetBreed(); }
    std::string GetNeutered() const override { return patient_.GetNeuter(); }
    std::vector<dicomfiles::IDicomStudy*> GetStudies() const override {
        // The list is built anew on each call, but the pointers in it belong to views_ and must
        // not be deleted by the caller.
        std::vector<dicomfiles::IDicomStudy*> studies;
        for (const auto& study : patient_.Studies()) studies.push_back(views_.StudyView(study.get()));
        return studies;
    }

private:
    records::CPatient& patient_;
    // A reference, so the const getters can still have new views added to the cache.
    DicomModelViews& views_;
};

class StudyRecordView final : public dicomfiles::IDicomStudy {
public:
    StudyRecordView(records::CStudy& study, DicomModelViews& views) : study_(study), views_(views) {}
    std::string GetStudyID() const override { return study_.GetStudyID(); }
    std::string GetStudyInstanceUID() const override { return study_.GetStudyInstanceUID(); }
    std::string GetStudyDate() const override { return study_.GetStudyDate(); }
    std::string GetStudyTime() const override { return study_.GetStudyTime(); }
    std::string GetAccessionNumber() const override { return study_.GetAccessionNumber(); }
    std::string GetModality() const override { return study_.GetModality(); }
    std::string GetStudyDescription() const override { return study_.GetStudyDescription(); }
    std::string GetReferringPhysician() const override { return study_.GetReferringPhysician(); }
    // Null when the study record has no patient, because PatientView() passes null through.
    dicomfiles::IDicomPatient* GetPatient() const override { return views_.PatientView(study_.GetPatient()); }
    std::vector<dicomfiles::IDicomSeries*> GetSeries() const override {
        std::vector<dicomfiles::IDicomSeries*> series;
        for (const auto& s : study_.SeriesList()) series.push_back(views_.SeriesView(s.get()));
        return series;
    }
    // The one override among these views that changes a record: it passes the instance UID and the
    // AE title on to the study.
    void MarkImageArchived(const std::string& sopInstanceUid, const std::string& aeTitle) override {
        study_.SetImageArchived(sopInstanceUid, aeTitle);
    }

private:
    records::CStudy& study_;
    DicomModelViews& views_;
};

class SeriesRecordView final : public dicomfiles::IDicomSeries {
public:
    SeriesRecordView(records::CSeries& series, DicomModelViews& views) : series_(series), views_(views) {}
    std::string GetSeriesInstanceUID() const override { return series_.GetSeriesInstanceUID(); }
    std::string GetSeriesDate() const override { return series_.GetSeriesDate(); }
    std::string GetSeriesTime() const override { return series_.GetSeriesTime(); }
    std::string GetModality() const override { return series_.GetModality(); }
    std::string GetProtocolName() const override { return series_.GetProtocolName(); }
    std::string GetBodyPartExamined() const override { return series_.GetBodyPartExamined(); }
    std::string GetViewPosition() const override { return series_.GetViewPosition(); }
    std::string GetModelName() const override { return series_.GetModelName(); }
    std::int32_t GetSeriesNumber() const override { return series_.GetSeriesNumber(); }
    dicomfiles::IDicomStudy* GetStudy() const override { return views_.StudyView(series_.GetStudy()); }
    std::vector<dicomfiles::IDicomImage*> GetImages() const override {
        std::vector<dicomfiles::IDicomImage*> images;
        // Records that are not CAImage, and null ones, fail the cast and are left out, so the
        // result can be shorter than the series' own list.
        for (const auto& record : series_.Images())
            if (auto* image = dynamic_cast<CAImage*>(record.get())) images.push_back(&views_.ImageView(*image));
        return images;
    }

private:
    records::CSeries& series_;
    DicomModelViews& views_;
};

}  // namespace

// The image as the file utility reads it: the modality stage is the input
// pixels (burned-in where a copy is made), the scaled stage the displayed
// ones.
class CAImageDicomView final : public dicomfiles::IDicomImage {
public:
    CAImageDicomView(CAImage& image, DicomModelViews& views) : image_(image), views_(views) {}
    std::string GetFileName() const override { return image_.GetFileName(); }
    std::string GetFilePath() const override { return image_.GetFilePath().string(); }
    std::string GetPrintFilePath() const override { return image_.ExportPath.string(); }
    std::string GetSOPClassUID() const override { return image_.SOPClassUID; }
    std::string GetSOPInstanceUID() const override { return image_.GetSOPInstanceUID(); }
    std::string GetInstanceNumber() const override { return image_.InstanceNumber; }
    std::string GetContentDate() const override { return image_.ContentDate; }
    std::string GetContentTime() const override { return image_.ContentTime; }
    std::string GetPlateID() const override { return image_.PlateID; }
    std::string GetCassetteSize() const override { return image_.CassetteSize; }
    std::int32_t GetRelativeExposure() const override { return image_.RelativeExposure; }
    // Element 0 goes first and element 1 second; in DICOM that is row spacing, then column
    // spacing.
    std::pair<double, double> GetImagerPixelSpacing() const override {
        return {image_.ImagerPixelSpacing[0], image_.ImagerPixelSpacing[1]};
    }
    std::string GetKV() const override { return image_.KVP; }
    std::string GetMAs() const override { return image_.Exposure; }
    double GetSensitivity() const override { return image_.Sensitivity; }
    std::uint16_t GetSamplesPerPixel() const override { return image_.SamplesPerPixel; }
    std::string GetPhotometricInterpretation() const override { return image_.PhotometricInterpretation; }
    std::uint16_t GetRows() const override { return image_.Rows; }
    std::uint16_t GetColumns() const override { return image_.Columns; }
    std::uint16_t GetBitsAllocated() const override { return image_.BitsAllocated; }
    std::uint16_t GetBitsStored() const override { return image_.BitsStored; }
    std::uint16_t GetHighBit() const override { return image_.GetStageHighBit(); }
    std::int32_t GetPixelRepresentation() const override { return image_.PixelRepresentation; }
    std::uint16_t GetDisplayedRows() const override { return image_.DisplayHeight; }
    std::uint16_t GetDisplayedColumns() const override { return image_.DisplayWidth; }
    double GetWindowCenter() const override { return image_.WindowCentre; }
    double GetWindowWidth() const override { return image_.WindowWidth; }
    bool IsDisplayInverted() const override { return image_.Inverted != 0; }
    // Empty while the modality stage does not exist, since StageBytes() turns a null stage into an
    // empty buffer.
    dicomfiles::PixelBuffer GetInputPixels() const override { return StageBytes(image_.ModalityStage.get()); }
    dicomfiles::PixelBuffer GetDisplayedPixels() const override { return StageBytes(image_.ScaledStage.get()); }
    dicomfiles::IDicomSeries* GetSeries() const override { return views_.SeriesView(image_.GetSeries()); }

private:
    CAImage& image_;
    DicomModelViews& views_;
};

DicomModelViews::DicomModelViews() = default;
DicomModelViews::~DicomModelViews() = default;

// Takes a reference and returns one, so unlike the other three lookups it has no null case.
dicomfiles::IDicomImage& DicomModelViews::ImageView(CAImage& image) {
    // Indexing adds an empty slot for an image not seen before, and the reference lets the next
    // line fill that slot in place. It stays valid meanwhile because the view's constructor only
    // stores references and never calls back into the cache.
    auto& view = images_[&image];
    if (!view) view = std::make_unique<CAImageDicomView>(image, *this);
    return *view;
}

// Returns null for null, so a view can pass on a missing parent without a check of its own.
dicomfiles::IDicomSeries* DicomModelViews::SeriesView(records::CSeries* series) {
    if (series == nullptr) return nullptr;
    auto& view = series_[series];
    if (!view) view = std::make_unique<SeriesRecordView>(*series, *this);
    return view.get();
}

dicomfiles::IDicomStudy* DicomModelViews::StudyView(records::CStudy* study) {
    if (study == nullptr) return nullptr;
    auto& view = studies_[study];
    // Only the study's own view is built here; its patient and series get theirs when GetPatient()
    // or GetSeries() is called.
    if (!view) view = std::make_unique<StudyRecordView>(*study, *this);
    return view.get();
}

dicomfiles::IDicomPatient* DicomModelViews::PatientView(records::CPatient* patient) {
    if (patient == nullptr) return nullptr;
    auto& view = patients_[patient];
    if (!view) view = std::make_unique<PatientRecordView>(*patient, *this);
    return view.get();
}

}  // namespace imageobject
