// A DICOM file opened into the workstation: Part-10 bytes read into a data
// set, then into a series (every frame an image, its corner texts, the
// order and the current image) and written back; and into the web frames
// of the applet link (each frame reduced and coded, its description).

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DicomDictionary.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/XML.h"
#include "ws/series/DJPEGSeries.h"
#include "ws/series/Series.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseBuildDictionary();
    // The display probe and the palettes read the screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_series_file";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::DICOMDataObject dataSet;
    if (!dataSet.LoadFromMemory(data, size, false)) return 0;
    ws::DICOMDataObject copy(dataSet);

    {
        ws::Series series;
        if (series.Read(dataSet, "fuzz.dcm", false)) {
            series.SetSortMode(-3);
            series.SetCurrentImage(2, true);
            series.SelectImages(0, 3, true);
            series.CountSelectedImages();
            ws::DICOMDataObject out;
            out.Copy(series.remaining);
            series.Write(out);
            std::uint8_t* bytes = nullptr;
            out.SaveToMemory(&bytes);
            std::free(bytes);
        }
    }

    ws::DJPEGSeries web;
    web.maximumSide = 64;
    if (web.Read(copy, "fuzz.dcm", false)) {
        std::size_t length = 0;
        web.GetFrame(1, length);
        ws::XML info;
        web.WriteFrameInfo(info, 0);
    }
    return 0;
}
