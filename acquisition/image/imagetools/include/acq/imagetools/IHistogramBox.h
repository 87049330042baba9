#pragma once
// What the histogram needs of the image box whose image it shows: the bits
// stored of that image (the plot's value range) and a way to set the box's
// display window while the user drags the markers.

namespace imagetools {

class IHistogramBox {
public:
    virtual ~IHistogramBox() = default;

    // Bits stored of the box's image; 0 when the box shows no image.
    virtual int GetBitsStored() const = 0;
    // Sets the image's window, keeps the width at least 1, renews the
    // window text and repaints the box.
    virtual void SetWindowLevel(double centre, double width) = 0;
};

}  // namespace imagetools
