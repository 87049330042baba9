// The image object's readers of outside files: a DICOM image file (its
// attributes and pixel data into the pixel stages) and the ".pre"
// presentation state beside an image (window, flip, rotation, shutters,
// displayed area, graphic and text objects), then the display operations
// that use what was read.
//
// Input: first byte 0: the rest is the image file; 1: the rest is the
// ".pre" file beside a fixed 48 × 64 image made here.

#include <cstdint>
#include <vector>

#include "TempInput.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"

namespace {

void WriteFixedImage(const std::filesystem::path& path) {
    using namespace dicomkit;
    LDicomDS ds;
    auto text = [&](std::uint32_t tag, std::uint16_t vrCode, const char* value) {
        if (pDICOMELEMENT e = ds.InsertElement(nullptr, tag, vrCode)) ds.SetStringValue(e, value);
    };
    text(Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    text(Tag(0x0008, 0x0018), vr::UI, "1.2.826.0.1.3680043.10.543.7.1");
    text(Tag(0x0020, 0x000E), vr::UI, "1.2.826.0.1.3680043.10.543.7");
    std::vector<std::uint16_t> pixels(48 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 7 % 4096);
    ds.InsertImage({64, 48, 16, pixels.data(), pixels.size() * 2}, "MONOCHROME2");
    ds.SaveDS(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const bool ready = [] {
        imageobject::ImageEnvironment environment;
        environment.imageStoragePath = fuzzsupport::InputFolder();
        environment.spoolerFolder = fuzzsupport::InputFolder();
        imageobject::SetImageEnvironment(environment);
        return true;
    }();
    (void)ready;
    const std::filesystem::path state = fuzzsupport::InputFolder() / "image.pre";
    std::error_code ignored;
    if (data[0] == 0) {
        std::filesystem::remove(state, ignored);
        fuzzsupport::WriteInput(data + 1, size - 1, "image.dcm");
    } else {
        WriteFixedImage(fuzzsupport::InputFolder() / "image.dcm");
        fuzzsupport::WriteInput(data + 1, size - 1, "image.pre");
    }
    imageobject::CAImage image("image.dcm");
    image.Load();
    if (image.GetStatus() != imageobject::kStatusReady) return 0;
    QRegion region;
    image.BuildShutterRegion(region);
    image.Flip(true, false, true);
    image.Rotate(90, true);
    image.FitTo(37, 53);
    imageobject::RegionStatistics statistics;
    image.GetRegionStatistics(-5, -5, 1000, 1000, statistics);
    return 0;
}
