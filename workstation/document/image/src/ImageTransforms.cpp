// The in-place operations of Image: flips and turns, negative, lookups and
// tone curves, the automatic display range, rescaling, streak removal,
// erasing, and the images made from part of another or from a mask.

#include "ImageInternal.h"
#include "ws/foundation/ByteMask.h"
#include "ws/image/Image.h"
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"
#include "ws/model/Numeric.h"
#include "ws/pixels/DisplayRemap.h"
#include "ws/pixels/Transforms.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ws {
namespace {

constexpr char kNegativeText[] = "Changing to negative image ...";
constexpr char kLookupText[] = "Modifying pixel values ...";
constexpr char kRescaleText[] = "Rescaling image data..";
// Each side of a rescaled image is at least this many pixels.
constexpr int kSmallestSide = 8;
// Sides of the magnifier's copy are multiples of this.
constexpr int kMagnifierGrid = 8;
// The share of a detected streak correction that is applied.
constexpr double kStreakShare = 0.75;
// The streak detector's value bounds (real units).
constexpr int kStreakLow = -1000, kStreakHigh = 1000;
// The colour in which burnt-in text is drawn.
constexpr QRgb kBurnTextColour = 0x00FF00;

Rect Normalised(Rect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// A rectangle wholly outside the image comes out with crossed sides: 700 to 800 in an image 512
// wide becomes left 700, right 512. Callers must therefore test IsEmpty before using the result.
Rect ClippedTo(Rect r, int columns, int rows) {
    r = Normalised(r);
    r.left = std::max(r.left, 0), r.top = std::max(r.top, 0);
    r.right = std::min(r.right, columns), r.bottom = std::min(r.bottom, rows);
    return r;
}

// A window onto the same pixels, not a copy. It keeps the full stride so that each step down still
// crosses a whole row of the source, and it is valid only as long as the source's buffer is.
ConstPixelView SubView(const ConstPixelView& v, const Rect& r) {
    if (v.Empty() || r.IsEmpty()) return {};
    return ConstPixelView{v.At(r.left, r.top), r.Width(), r.Height(), v.stride, v.bytesPerPixel};
}

}  // namespace

// Flips and the half turn work within the existing buffer. A quarter turn needs a second one,
// because the sides change places.
bool Image::Transform(int code, bool showProgress) {
    if (code < kFlipTopBottom || code > kRotateClockwise || !HasPixels()) return false;
    BusyCursorScope busy;
    SwapToDisk(true);
    // The curves need the size from before the turn, so this comes ahead of the swap of rows and
    // columns.
    curves.TransformAll(code, columns, rows);
    PixelView v = View();
    switch (code) {
        case kFlipTopBottom: FlipTopBottom(v, StatusProgress(showProgress, "Flipping top-bottom ...")); break;
        case kFlipLeftRight: FlipLeftRight(v, StatusProgress(showProgress, "Flipping left-right ..")); break;
        case kRotate180: Rotate180(v, StatusProgress(showProgress, "Rotating by 180 ...")); break;
        default: {
            // The turned image is as wide as this one is high, so the padded row length is worked
            // out from rows. A 640 x 480 image becomes 480 wide and 640 high.
            const std::size_t turnedRow = PaddedRowBytes(rows, bytesPerPixel);
            std::vector<std::uint8_t> turned;
            try {
                turned.assign(turnedRow * static_cast<std::size_t>(columns), 0);
            } catch (const std::exception&) {
                ShowReady(showProgress);
                return false;  // unchanged
            }
            const PixelView out{turned.data(), rows, columns, turnedRow, bytesPerPixel};
            RotateQuarter(v, out, code == kRotateClockwise, StatusProgress(showProgress, "Rotating ..."));
            // From here on the old pixels belong to turned and are freed at the end of this block,
            // so v must not be used afterwards.
            pixels.swap(turned);
            std::swap(rows, columns);
            rowBytes = turnedRow;
            // The caches and the surface were built for the old dimensions and would show the
            // image with the wrong shape. The file header likewise has to be written after rows
            // and columns have been exchanged.
            displayCache = {};
            zoomedBuffer = {};
            ReleaseSurface();
            map.Transpose();
            SetFileHeader();
            break;
        }
    }
    lastTransform = static_cast<std::uint8_t>(code);
    modified = true;
    ShowReady(showProgress);
    return true;
}

// Does nothing on a gray image, where there are no channels to exchange.
void Image::SwapRedBlue() {
    if (!colour || !HasPixels()) return;
    SwapToDisk(true);
    ws::SwapRedBlue(View());
    modified = true;
}

void Image::Negative() {
    if (!HasPixels()) return;
    // SwapToDisk comes before the first changed pixel, an order the other in-place edits of this
    // file keep as well.
    SwapToDisk(true);
    Negate(View(), colour, maxValue, StatusProgress(true, kNegativeText));
    modified = true;
    ShowReady(true);
}

// A null or empty table leaves the image as it is, and modified is not set. The table is only read
// during the call, so ToneCurve can pass a local one.
void Image::ApplyLookup(const std::int32_t* table, std::size_t size) {
    if (!HasPixels() || !table || size == 0) return;
    SwapToDisk(true);
    ws::ApplyLookup(View(), colour, table, size, maxValue, StatusProgress(true, kLookupText));
    modified = true;
    ShowReady(true);
}

// Mode 0 applies a gamma table, mode 1 sets the display range and mode 2 equalises the histogram.
// Modes 0 and 2 rewrite the pixels through ApplyLookup, whereas mode 1 goes through
// AutoDisplayRange, which leaves them alone.
bool Image::ToneCurve(int mode, double gamma) {
    switch (mode) {
        case 0: {
            // Gamma is held at 0.1 or more, which also catches zero and negative input. Values
            // close to 1, such as 1.05, count as done without touching the pixels.
            gamma = std::max(gamma, 0.1);
            if (std::abs(gamma - 1) < 0.1) return true;
            const std::vector<std::int32_t> table = GammaTable(maxValue, gamma);
            if (table.empty()) {
                ShowImageMessage(kLowMemoryTransform);
                return false;
            }
            ApplyLookup(table.data(), table.size());
            return true;
        }
        case 1: {
            // AutoDisplayRange reads the shape member and treats 1 specially. It is set just for
            // this call and must be put back, since it belongs to the image and RemoveStreaks
            // reads it too.
            const int saved = shape;
            shape = 1;
            AutoDisplayRange(true, 2);
            shape = saved;
            return true;
        }
        case 2: {
            std::vector<std::int32_t> table;
            switch (EqualisationTable(View(), colour, maxValue, table)) {
                case TableResult::TooLarge: ShowImageMessage(kLowMemoryTransform); return false;
                // No message here, unlike the case above: there was nothing to equalise, and the
                // image is unchanged.
                case TableResult::NoSamples: return false;
                case TableResult::Made: break;
            }
            ApplyLookup(table.data(), table.size());
            return true;
        }
        default: return false;
    }
}

// Changes only the display range, not the pixels. An unchanged range counts as success, while
// WholeOrEmpty returns false and keeps the present range.
bool Image::AutoDisplayRange(bool busyCursor, int p) {
    // Held by pointer so that the optional busy cursor lasts until the function returns, not just
    // to the end of the if.
    std::unique_ptr<BusyCursorScope> busy;
    if (busyCursor) busy = std::make_unique<BusyCursorScope>();
    std::int64_t low = 0, high = 0;
    switch (ws::AutoDisplayRange(View(), colour, maxValue, shape == 1, p, low, high)) {
        case RangeResult::Unchanged: return true;
        case RangeResult::TooLarge: ShowImageMessage(kLowMemoryRangeTransform); return false;
        case RangeResult::WholeOrEmpty: return false;
        case RangeResult::Found: break;
    }
    SetDisplayRange(low, high);
    return true;
}

// Fits the picture into the new size with its proportions kept, so one side may not be filled. The
// pixels are read from a temporary copy, because Allocate replaces this image's own buffer.
bool Image::Rescale(int newColumns, int newRows) {
    if (newColumns == columns && newRows == rows) return true;
    if (!HasPixels()) return false;
    newColumns = std::max(newColumns, kSmallestSide);
    newRows = std::max(newRows, kSmallestSide);
    // The smaller ratio wins so that both sides fit. From 1024 x 512 to 256 x 256 the ratios are
    // 0.25 and 0.5, which gives a picture of 256 x 128. A very flat image breaks the proportions:
    // 1000 x 10 into 100 x 100 would be 1 row high and is raised to 8.
    const double s = std::min(static_cast<double>(newRows) / rows, static_cast<double>(newColumns) / columns);
    const int w = std::min(newColumns, std::max(kSmallestSide, static_cast<int>(columns * s)));
    const int h = std::min(newRows, std::max(kSmallestSide, static_cast<int>(rows * s)));
    SwapToDisk(true);
    Image copy;
    if (!copy.CopyFrom(*this)) {
        ShowImageMessage(kCannotScaleImage);
        return false;
    }
    // Uses columns and rows as they were, so it has to come before Allocate. The ratios are those
    // of the picture, not of the new buffer, and the scaled plane is handed back at the end.
    copy.plane.ScaleSpacing(static_cast<double>(w) / columns, static_cast<double>(h) / rows);
    // The copy borrowed this image's palette, which the reallocation may
    // delete: the copy needs none.
    copy.palette = nullptr;
    // Only a borrowed palette is passed on. One this image owns may be deleted by Allocate, so it
    // must not be given as the shared one.
    GrayPalette* shared = ownsPalette ? nullptr : palette;
    const int bits = BitsForMaxValue(maxValue);
    if (!Allocate(newColumns, newRows, bits, shared, copy.colour)) {
        // Put the image back as it was.
        CopyFrom(copy);
        ShowImageMessage(kCannotScaleImage);
        return false;
    }
    ResizeNearest(copy.View(), View(), w, h, StatusProgress(true, kRescaleText));
    // Calibration, display ranges, record and indices describe the content, not the buffer, so
    // they are carried over from the copy.
    intercept = copy.intercept;
    slope = copy.slope;
    cachedLow = copy.cachedLow, cachedHigh = copy.cachedHigh;
    displayLow = copy.displayLow, displayHigh = copy.displayHigh;
    baseLow = copy.baseLow, baseHigh = copy.baseHigh;
    record = copy.record;
    imageIndex = copy.imageIndex;
    seriesIndex = copy.seriesIndex;
    plane.Assign(copy.plane);
    modified = true;
    ShowReady(true);
    return true;
}

// True says that the letter is known, not that the image changed: RemoveStreaks may have found
// nothing to do.
bool Image::ApplyProcessingCode(bool /*showProgress*/, char letter) {
    switch (letter) {
        case 't': RemoveStreaks(columns, rows); return true;
        default: return false;  // the filter letters come with the filters
    }
}

// Shapes other than the ellipse are erased as rectangles. The seed is made from the clipped
// rectangle, so two requests that differ only outside the image give the same pixels.
void Image::EraseRegion(bool mapFlag, int shapeKind, const Rect& rect) {
    if (!HasPixels()) return;
    const Rect r = ClippedTo(mapFlag ? map.ScreenRectToImage(rect) : rect, columns, rows);
    if (r.IsEmpty()) return;
    SwapToDisk(true);
    // A fixed seed per rectangle: the same command gives the same pixels.
    const auto seed = static_cast<std::uint32_t>(r.left * 73856093u ^ r.top * 19349663u ^ r.right * 83492791u ^
                                                 r.bottom * 2654435761u);
    ws::EraseRegion(View(), r.left, r.top, r.right, r.bottom, shapeKind == kShapeEllipse, seed);
    modified = true;
}

// Makes this an 8-bit gray image of the mask's size, with the cell values taken over unchanged.
bool Image::SetFromMask(const ByteMask& mask) {
    const std::uint8_t* cells = mask.Cells();
    if (!cells || mask.Width() <= 0 || mask.Height() <= 0) return false;
    if (!Allocate(mask.Width(), mask.Height(), 8, nullptr, false)) return false;
    // Copied row by row because image rows may be padded while the mask's cells are packed. With a
    // width of 5 and rows of 8 bytes, row 2 goes from cell 10 to byte 16.
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                    cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.Width()),
                    static_cast<std::size_t>(columns));
    return true;
}

// The point x0, y0 lies in the source, and the pixel there goes to the top left corner of this
// image.
void Image::CopyRegion(const Image& source, int x0, int y0) {
    if (!HasPixels() || !source.HasPixels()) return;
    SwapToDisk(true);
    ws::CopyRegion(source.View(), View(), x0, y0);
    modified = true;
}

// Turns the part of the source now on view into display levels. With allocate the target becomes
// an 8-bit image of that size; without it the target keeps its size and must already have pixels.
bool Image::MakeDisplayCopy(Image& target, Image& source, bool allocate) {
    if (!source.HasPixels()) return false;
    const Rect r = ClippedTo(source.map.image, source.columns, source.rows);
    if (r.IsEmpty()) return false;
    if (allocate && !target.Allocate(r.Width(), r.Height(), 8, nullptr, source.colour)) return false;
    if (!target.HasPixels()) return false;
    // Colour pixels are copied as they are, since the display range applies to gray values.
    // CopyRegion does the swapping and sets modified itself.
    if (source.colour) {
        target.CopyRegion(source, r.left, r.top);
        return true;
    }
    target.SwapToDisk(true);
    // The number of levels is one more than the target's top value, so a top of 255 gives 256.
    const DisplayMapping mapping = MakeDisplayMapping(source.displayLow, source.displayHigh, target.maxValue + 1);
    const ConstPixelView part = SubView(source.View(), r);
    // The fast path needs one gray byte per pixel and exactly equal sizes. Everything else goes
    // pixel by pixel over the area both have, and target pixels beyond it keep their old content.
    if (!target.colour && target.bytesPerPixel == 1 && target.columns == part.width && target.rows == part.height) {
        RemapToDisplay(part, false, target.View(), mapping);
    } else {
        const int w = std::min(part.width, target.columns), h = std::min(part.height, target.rows);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::int64_t level = mapping.Map(LoadValue(part.At(x, y), part.bytesPerPixel));
                // A gray level is written to all three channels, so the result stays neutral.
                if (target.colour) {
                    std::uint8_t* p = target.pixels.data() + static_cast<std::size_t>(y) * target.rowBytes +
                                      static_cast<std::size_t>(x) * 3;
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
                } else {
                    target.SetPixel(y, x, level);
                }
            }
    }
    target.modified = true;
    return true;
}

// Fills target with the source pixels under a screen rectangle moved by dx and dy, then sets its
// map so that the whole copy fills the unmoved rectangle. The enlargement comes from that map: the
// copied pixels are not resampled.
bool Image::Magnify(Image& source, Image& target, const Rect& screenRect, double factor, int dx, int dy) {
    if (!source.HasPixels()) return false;
    Rect r = Normalised(source.map.ScreenRectToImage(
        {screenRect.left + dx, screenRect.top + dy, screenRect.right + dx, screenRect.bottom + dy}));
    ScaleRectAboutCenter(factor, r);
    // Multiples of 8, at least 8, but never more than the image has.
    const int w = std::min(std::max(kMagnifierGrid, r.Width() / kMagnifierGrid * kMagnifierGrid), source.columns);
    // A height of 45 gives 45 / 8 * 8 = 40, and a height of 5 gives 0, raised to 8. An image with
    // only 6 rows limits both to 6, which is then no multiple of 8.
    const int h = std::min(std::max(kMagnifierGrid, r.Height() / kMagnifierGrid * kMagnifierGrid), source.rows);
    // The buffer is reused while size, depth and colour stay the same, so moving the magnifier
    // does not allocate each time.
    if (target.columns != w || target.rows != h || target.maxValue != source.maxValue || target.colour != source.colour ||
        !target.HasPixels()) {
        if (!target.Allocate(w, h, BitsForMaxValue(source.maxValue), source.palette, source.colour)) return false;
    }
    target.CopyRegion(source, r.left, r.top);
    target.map.screen = screenRect;
    target.map.image = Rect{0, 0, w, h};
    // The ranges are copied on each call, even with a reused buffer, so that the copy follows
    // changes of the source's display range.
    target.cachedLow = source.cachedLow, target.cachedHigh = source.cachedHigh;
    target.displayLow = source.displayLow, target.displayHigh = source.displayHigh;
    target.baseLow = source.baseLow, target.baseHigh = source.baseHigh;
    target.frameState = 3;
    return true;
}

// Draws the text on a separate black canvas first and then carries over only the lit pixels, so
// the image shows through around the letters. The text starts 5 pixels from the left edge, with y
// as its top.
void Image::BurnText(const std::string& text, int y) {
    if (!HasPixels() || text.empty()) return;
    EnsureDisplayProbed();
    QImage canvas(columns, rows, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    const QFont font = Display().annotationFont;
    const QString qtext = QString::fromStdString(text);
    const QFontMetrics metrics(font);
    const QRect box(5, y, metrics.horizontalAdvance(qtext), metrics.height());
    {
        // The painter must be gone before the canvas is read, hence the block of its own.
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(kBurnTextColour));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, qtext);
    }
    SwapToDisk(true);
    // Text running over the edge is cut off here. QRect's right and bottom are inclusive, which is
    // why the loops use <=; for text wholly outside, the empty rectangle makes them run zero
    // times.
    const QRect inside = box.intersected(canvas.rect());
    for (int row = inside.top(); row <= inside.bottom(); ++row)
        for (int column = inside.left(); column <= inside.right(); ++column) {
            // The mask removes the alpha byte and leaves the 24-bit colour. Full green is
            // 0x00FF00, or 65280, and softened letter edges give smaller values.
            const std::int64_t value = canvas.pixel(column, row) & 0xFFFFFF;
            if (value > 1) SetPixel(row, column, value);
        }
}

// Averages how far this image's four corners lie from the other image's plane. The corners are the
// outer edges, so they use columns and rows, not one less. Absolute values keep a tilted plane
// from cancelling out: 2, -2, 4 and -4 give 3, not 0.
double Image::MeanCornerDistance(const Image& other) const {
    const double corners[4][2] = {{0, 0}, {static_cast<double>(columns), 0}, {0, static_cast<double>(rows)},
                                  {static_cast<double>(columns), static_cast<double>(rows)}};
    double sum = 0;
    for (const auto& c : corners) {
        double distance = 0;
        other.plane.PatientToPixel(plane.PixelToPatient(c[0], c[1]), &distance);
        sum += std::abs(distance);
    }
    return sum / 4;
}

// Works in three steps: pixels are converted to real units, the detector finds the corrections,
// and a share of these is added back to the pixels. Returns the detector's result, or 0 if it
// never ran. A slope near zero is refused because the last step divides by it.
double Image::RemoveStreaks(int columnsToScan, int rowsToScan) {
    if (std::abs(slope) < 1e-10 || !HasPixels()) return 0;
    BusyCursorScope busy;
    // The arguments act as last indices, so 99 scans 100 columns. Passing the full size, as
    // ApplyProcessingCode does, is cut back to the whole image.
    const int n = std::clamp(columnsToScan + 1, 1, columns), m = std::clamp(rowsToScan + 1, 1, rows);
    std::vector<std::int32_t> values;
    try {
        values.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    } catch (const std::exception&) {
        return 0;
    }
    for (int y = 0; y < m; ++y) {
        for (int x = 0; x < n; ++x)
            values[static_cast<std::size_t>(y) * n + x] =
                static_cast<std::int32_t>(std::lround(GetPixel(y, x) * slope + intercept));
        // Reading covers 0 to 50 percent and removal 55 to 100, reported every hundredth row. Row
        // 200 of 400 shows 25 here.
        if (y % 100 == 0) ImageHost().ShowStatusProgress(y * 50 / m, "Reading pixel data");
    }
    ImageHost().ShowStatusProgress(55, "Identifying streaks");
    // The detector works in place: afterwards values holds corrections in real units instead of
    // pixel values, with 0 where nothing is to change. It takes rows before columns.
    const double result = DetectLines(values.data(), m, n, shape == 1, kStreakLow, kStreakHigh);
    SwapToDisk(true);
    for (int y = 0; y < m; ++y) {
        for (int x = 0; x < n; ++x) {
            const std::int32_t c = values[static_cast<std::size_t>(y) * n + x];
            // A correction is a difference, so only the slope is undone and the intercept plays no
            // part. With a slope of 2, a correction of -40 becomes -40 * 0.75 / 2 = -15 in stored
            // values.
            if (c != 0) SetPixel(y, x, GetPixel(y, x) + std::lround(c * kStreakShare / slope));
        }
        if (y % 100 == 0) ImageHost().ShowStatusProgress(55 + y * 45 / m, "Removing streaks");
    }
    modified = true;
    ImageHost().ShowStatusProgress(0, "Ready");
    return result;
}

}  // namespace ws
