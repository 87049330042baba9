#pragma once
// The module of a whole image file: the pixel description of group 0028, the
// plane, curve and classification modules, the corner texts of the overlay
// templates, and every other element of the file kept in a data set, so that
// a series is written back with all its attributes. It holds no pixels:
// Read decodes the pixel data with a RawPixelDecoder and hands it to
// LoadFrames, and Write asks SavePixelData for the pixel data element.

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/XML.h"
#include "ws/model/DModule.h"
#include "ws/model/DModule_CurveSeries.h"
#include "ws/model/DModule_ImagePlane.h"
#include "ws/model/DModule_StudyClassification.h"

#include <cstdint>
#include <string>

namespace ws {

class RawPixelDecoder;

// Unset smallest and largest pixel values.
inline constexpr int kUnsetSmallestPixel = 1000000;
inline constexpr int kUnsetLargestPixel = -1000000;

class DModule_ImageSeries : public DModule {
public:
    DModule_ImageSeries();
    DModule_ImageSeries(const DModule_ImageSeries&) = delete;
    DModule_ImageSeries& operator=(const DModule_ImageSeries&) = delete;
    ~DModule_ImageSeries() override = default;

    void FromRecord(const DICOMRecord& record) override;
    void Clear() override;
    // True only when the pixel data was decoded and LoadFrames took it. A
    // data set whose pixels cannot be decoded keeps the plane, curve,
    // overlay and classification values read before. With keep the data
    // set is given back a copy of what the module holds, else it is left
    // empty.
    bool Read(DICOMObject& dataSet, const char* sourcePath, bool keep) override;
    // False when SavePixelData fails (the other elements are written all
    // the same).
    bool Write(DICOMObject& dataSet) override;

    // Called after every Read; the series rebuilds its images' texts.
    virtual void UpdateImageTexts() {}
    // The decoder holds the file's samples; the record was made from the
    // same data set (may be null).
    virtual bool LoadFrames(RawPixelDecoder& decoder, const DICOMRecord* record) = 0;
    // Fills the pixel data element (and the compression marker, when given).
    virtual bool SavePixelData(VR& pixelData, VR* marker) = 0;

    void Assign(DModule_ImageSeries& other);
    // The frames the decoder holds of this module's rows x columns (the
    // frame count a file states may promise more than its pixel data has).
    int FramesHeldBy(const RawPixelDecoder& decoder) const;
    // The source (an image's curves) is written into the remaining data
    // set, and the series' curves are read again from it.
    void TakeCurves(DModule& source);
    void WidenValueRange(int low, int high, bool force);
    bool HasWindow() const { return windowWidth > 0; }
    bool HasVolumeGeometry() const;
    const std::string& GetFileName() const { return fileName; }

    XML overlayTexts;         // the lists "LB" and "RB"
    DICOMDataObject remaining;  // every other element, with an empty Pixel Data
    DModule_StudyClassification classification;
    int compressed = 0;       // 1 or more: pixel data written compressed
    std::string fileName;     // at most 260 characters
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t bitsAllocated = 0;
    std::uint16_t bitsStored = 0;
    std::uint16_t highBit = 0;
    int numberOfFrames = 1;
    double rescaleIntercept = 0.0;
    double rescaleSlope = 0.0;  // 0: no rescale defined
    double windowWidth = -1.0;
    double windowCenter = -1.0;
    DModule_ImagePlane referencePlane;
    DModule_ImagePlane planeAsRead;
    DModule_CurveSeries curves;
    int smallestPixel = kUnsetSmallestPixel;
    int largestPixel = kUnsetLargestPixel;
};

}  // namespace ws
