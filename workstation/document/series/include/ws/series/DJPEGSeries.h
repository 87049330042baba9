#pragma once
// Web frames: every frame of an image file as a reduced, compressed picture
// for the applet link, with an XML description of each. One object serves
// one request: construct, set the knobs, one Decode per file (which
// replaces the frames of the one before), then read frames and
// descriptions.
//
// A frame is one of: a baseline JPEG (8-bit grey or colour, quality 80 to
// 99), a one-entry ZIP archive (entry "t", quality 100), or 16-bit values as
// two planes, the high bytes zipped first, then the low bytes zipped
// (quality 100) or as a grey JPEG.

#include "ws/foundation/XML.h"
#include "ws/series/DModule_ImageSeries.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ws {

struct Vector3D;

// A one-entry ZIP archive (entry "t") of the bytes in a new std::malloc
// block that the caller frees; null and length 0 on failure.
std::uint8_t* ZipBytes(const std::uint8_t* bytes, std::size_t length, std::size_t& archiveLength);

class DJPEGSeries : public DModule_ImageSeries {
public:
    DJPEGSeries() = default;
    ~DJPEGSeries() override { ResetFrames(0); }

    bool IsPresent() const override { return numberOfFrames > 0 && !frames_.empty(); }
    bool LoadFrames(RawPixelDecoder& decoder, const DICOMRecord* record) override;
    // Web frames cannot be written back.
    bool SavePixelData(VR&, VR*) override { return false; }

    // The frame's bytes (owned here), the index clamped to the frames;
    // null and size 0 without frames.
    const std::uint8_t* GetFrame(int index, std::size_t& size) const;
    // The pixel size of the reduced picture in mm (0, 0 without spacings).
    void GetReducedPixelSize(double& dx, double& dy) const;
    // Patient points of the reduced frame's top-left, top-right and
    // bottom-left pixels; false (zero vectors) without spacings and position.
    bool GetCorners(Vector3D& topLeft, Vector3D& topRight, Vector3D& bottomLeft, int frameIndex) const;
    // The frame's description at the document's current node.
    void WriteFrameInfo(XML& xml, int frameIndex);
    void ResetFrames(int n);

    int FrameSlotCount() const { return static_cast<int>(frames_.size()); }
    std::pair<int, int> FrameParts(int index) const { return sizes_.at(static_cast<std::size_t>(index)); }

    // Knobs, set before Decode.
    bool eightBit = false;         // reduce every frame to 8 bits
    std::uint8_t bitsPerPixel = 0;  // 0: choose; 24 for colour
    int maximumSide = 512;
    int quality = 88;              // 80..99 lossy JPEG, 100 lossless (clamped at use)

    // Results.
    int reducedWidth = 0;
    int reducedHeight = 0;
    double stepValue = 0.0;  // "Hu0": rescaled units per output step
    double baseValue = 0.0;  // "Hu1": rescaled value of output 0
    XML description;         // the patient comments under "00104000"

private:
    std::vector<std::uint8_t*> frames_;      // std::malloc blocks
    std::vector<std::pair<int, int>> sizes_;  // first and second part lengths
};

}  // namespace ws
