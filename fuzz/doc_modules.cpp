// The information modules of the study model as a file opened in the
// workstation meets them: Part-10 bytes read into a data set, then the image
// plane, the curves, the cine timing and the study classification read from
// it, their queries and hit tests run on what they hold, and all of them
// written back into the data set and coded again.

#include <cstdint>
#include <cstdlib>

#include "DicomDictionary.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/model/DModule_Cine.h"
#include "ws/model/DModule_CurveSeries.h"
#include "ws/model/DModule_ImagePlane.h"
#include "ws/model/DModule_StudyClassification.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMDataObject dataSet;
    if (!dataSet.LoadFromMemory(data, size, false)) return 0;

    ws::DModule_ImagePlane plane;
    ws::DModule_CurveSeries curves;
    ws::DModule_Cine cine;
    ws::DModule_StudyClassification classification;
    plane.Read(dataSet, nullptr, false);
    curves.Read(dataSet, nullptr, false);
    cine.Read(dataSet, nullptr, false);
    classification.Read(dataSet, nullptr, false);

    // What the view does with them next.
    double distance = 0;
    plane.PatientToPixel(plane.PixelToPatient(3, 4), &distance);
    ws::Point2D a, b;
    plane.ReferenceLine(plane, a, b, 0, 0, 512, 512);
    int curve = 0, vertex = 0;
    curves.HitTest({10, 10}, curve, vertex);
    cine.GetFrameRate();

    plane.Write(dataSet);
    curves.Write(dataSet);
    cine.Write(dataSet);
    classification.Write(dataSet);
    std::uint8_t* bytes = nullptr;
    dataSet.SaveToMemory(&bytes);
    std::free(bytes);
    return 0;
}
