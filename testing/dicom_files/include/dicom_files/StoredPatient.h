#pragma once
// A patient with stored studies of one image file each, written to a folder
// and linked as records, for the tests of patient changes that rewrite
// files. Header only: the tests that use it link the record classes.

#include "dicom_files/DicomFixtures.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {

// Makes `patient` P1 "Doe^Rex" (born 2014-03-15, male) with `studies`
// studies "1.2.9.<n>", each with series "<study>.1" holding image
// "<series>.1" in "<folder>/<image>.dcm". Returns the image records in
// order and appends each file to `files`; empty when a file could not be
// written.
inline std::vector<records::CImageRecord*> AddStoredStudies(records::CPatient& patient,
                                                            const std::filesystem::path& folder, int studies,
                                                            std::vector<std::filesystem::path>& files) {
    patient.SetPatientID("P1");
    patient.SetPatientName("Doe^Rex");
    patient.SetBirthDate("20140315");
    patient.SetSex("M");
    std::vector<records::CImageRecord*> images;
    for (int s = 1; s <= studies; ++s) {
        ImageFields fields;
        fields.studyUid = "1.2.9." + std::to_string(s);
        fields.seriesUid = fields.studyUid + ".1";
        fields.sopUid = fields.seriesUid + ".1";
        const std::filesystem::path file = folder / (fields.sopUid + ".dcm");
        if (!WriteImage(file, fields)) return {};
        files.push_back(file);
        auto study = std::make_unique<records::CStudy>();
        study->SetStudyInstanceUID(fields.studyUid);
        auto series = std::make_unique<records::CSeries>();
        series->SetSeriesInstanceUID(fields.seriesUid);
        auto image = std::make_unique<records::CImageRecord>(file.filename().string(), file);
        image->SetSOPInstanceUID(fields.sopUid);
        images.push_back(series->AddImage(std::move(image)));
        study->AddSeries(std::move(series));
        patient.AddStudy(std::move(study));
    }
    return images;
}

}  // namespace fixtures
