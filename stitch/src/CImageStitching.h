#pragma once
// The join of two plates: markers, which plate is upper, turning, shift by
// correlation, copy and seam levelling.

#include "MarkerSearch.h"
#include "StitchGeometry.h"

#include <cstdint>
#include <vector>

namespace mosaicor {

// Failure status of the library's exports.
inline constexpr std::int32_t kFailed = -1;

struct ImageRecord {
    bool first = false;           // the upper plate of the join
    bool markersAtTop = false;
    MarkerRecord markers[4];      // indexed by Corner
    PlateView plate;
    std::vector<std::uint16_t> turned;  // the plate turned by 180°, when it had to be

    MarkerRecord& at(Corner c) { return markers[static_cast<int>(c)]; }
};

struct Offset {
    int dx = 0;
    int dy = 0;
};

class CImageStitching {
public:
    CImageStitching(int height, int width, int pixelsPerMm, bool bandFlag);
    virtual ~CImageStitching() = default;

    // False when the plates are too small for the bands, the marker search
    // areas or the seam.
    bool SizesFit() const;

    // 0 with the joined image in `output` (2 x W x H samples) and its rows in
    // `rows`; kFailed otherwise.
    std::int32_t Stitch(const std::uint16_t* imageA, const std::uint16_t* imageB,
                        std::uint16_t* output, std::int32_t& rows) const;

    const StitchGeometry& Geometry() const { return geometry_; }

private:
    bool FindMarkers(ImageRecord& a, ImageRecord& b) const;
    double BandMean(const ImageRecord& image) const;
    void TurnIfNeeded(ImageRecord& image) const;
    bool MeasureOffset(const ImageRecord& upper, Corner upperCorner, const ImageRecord& lower,
                       Corner lowerCorner, Offset& offset) const;
    bool Compose(const ImageRecord& upper, const ImageRecord& lower, Offset left, Offset right,
                 std::uint16_t* output, std::int32_t& rows) const;
    void LevelSeam(std::uint16_t* output) const;

    int height_;
    int width_;
    StitchGeometry geometry_;
};

}  // namespace mosaicor
