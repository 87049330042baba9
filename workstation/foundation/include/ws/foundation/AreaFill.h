#pragma once
// What the area fill of image analysis keeps and the two helpers of its
// flood: the bound image, its size, a work mask over the whole image and
// the grey-value window. The fills themselves live with image processing.

#include "ws/foundation/ByteMask.h"
#include "ws/foundation/Point2D.h"

namespace ws {

// The image an area fill reads. The study model's image implements it.
class GrayValueImage {
public:
    virtual ~GrayValueImage() = default;
    // The grey value at a pixel: 0 for negative coordinates, the mean of the
    // three bytes of a colour pixel.
    virtual int GetGrayValue(int column, int row) const = 0;
};

class AreaFill {
public:
    // An entry of the fill's point stack: the point and the next neighbour
    // direction still to try.
    struct POINT_G {
        double x = 0;
        double y = 0;
        int direction = -1;
    };

    AreaFill() = default;
    AreaFill(const AreaFill&) = delete;
    AreaFill& operator=(const AreaFill&) = delete;
    ~AreaFill() { mask_.Clear(); }

    // From the given direction (order A of ByteMask) up to 7: the first
    // neighbour of the truncated point inside the image whose work-mask cell
    // is 0, with true; direction advances past every neighbour tried. False
    // when none is left or the direction was outside 0..7.
    bool NextFreeNeighbour(const Point2D& point, Point2D& position, int& direction) const;
    // The grey value at the truncated point (-1 without an image) lies in
    // low..high, both included.
    bool IsInWindow(const Point2D& point) const;

    void Bind(const GrayValueImage* image, int width, int height) {
        image_ = image;
        width_ = width;
        height_ = height;
        count_ = width * height;
    }
    void SetWindow(double low, double high) {
        low_ = low;
        high_ = high;
    }
    ByteMask& WorkMask() { return mask_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int PixelCount() const { return count_; }
    double Low() const { return low_; }
    double High() const { return high_; }

private:
    int width_ = 0;
    int height_ = 0;
    int count_ = 0;
    double low_ = 0;
    double high_ = 0;
    ByteMask mask_;
    const GrayValueImage* image_ = nullptr;
};

}  // namespace ws
