// Drawing an image on a QPainter (a window, an image or a printer page): the
// display data through the display range, the magnified copy, the transfer
// and the decorations (frames, corner texts, orientation labels, ruler,
// polygons, curves, highlight).

#include "ws/image/Image.h"

#include "ImageInternal.h"
#include "ws/image/Overlay.h"
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"
#include "ws/model/Numeric.h"
#include "ws/pixels/DisplayRemap.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace ws {
namespace {

// Small range changes served in a row by moving the palette's ramp.
constexpr int kQuickRemapLimit = 6;
// Images up to this side are magnified smoothly at every interpolation
// option but "minimal".
constexpr int kLargestSmoothSide = 2046;
// A destination this much larger than the source is still drawn unscaled.
constexpr int kUnscaledSlack = 3;
// Corner texts, polygon numbers: only on destinations this large.
constexpr int kSmallestTextSide = 64;
// The ruler: only when both sides exceed this.
constexpr int kLargestRulerlessSide = 255;
// Added by PrintRect after scaling, so it stays 60 device units at every printer scale.
constexpr int kPrintDrop = 60;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;

// Red is in the lowest byte, the reverse of Qt's QRgb. These values go to the overlay functions,
// while direct painter calls use QColor.
constexpr int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int kTextColour = Rgb(60, 150, 60);
constexpr int kWhite = Rgb(255, 255, 255);
const QColor kFrameColour(20, 25, 20);
const QColor kPolygonColour(255, 100, 100);

// Built from a width and a height because QRect's own right and bottom are inclusive, whereas
// Rect's are exclusive.
QRect ToQRect(const Rect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

Rect Inflated(const Rect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

Rect Intersected(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would give reversed edges; they become the default Rect, so that
    // callers need only IsEmpty.
    return r.IsEmpty() ? Rect{} : r;
}

// A 1-pixel outline on the pixels of r (right and bottom exclusive).
void Outline(QPainter& dc, const Rect& r, const QColor& colour) {
    if (r.Width() < 1 || r.Height() < 1) return;
    dc.setPen(QPen(colour, 0));
    dc.setBrush(Qt::NoBrush);
    // A one-pixel pen on a QRect covers one pixel more than its width and height, hence the minus
    // one.
    dc.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

// The raised-outer, sunken-inner edge of a frame.
void BumpEdge(QPainter& dc, const Rect& r) {
    const QColor light(220, 220, 220), dark(90, 90, 90);
    // Draws one closed pixel ring in two colours. The bottom and right lines come second, so their
    // colour wins at the two corners the pairs share.
    const auto edge = [&](const Rect& e, const QColor& topLeft, const QColor& bottomRight) {
        dc.setPen(QPen(topLeft, 0));
        dc.drawLine(e.left, e.bottom - 1, e.left, e.top);
        dc.drawLine(e.left, e.top, e.right - 1, e.top);
        dc.setPen(QPen(bottomRight, 0));
        dc.drawLine(e.right - 1, e.top, e.right - 1, e.bottom - 1);
        dc.drawLine(e.right - 1, e.bottom - 1, e.left, e.bottom - 1);
    };
    // The second ring lies one pixel further in with the colours swapped, which gives the raised
    // and then sunken look.
    edge(r, light, dark);
    edge(Inflated(r, -1), dark, light);
}

// What the painter may paint, in its own coordinates.
QRect PaintableBox(QPainter& dc) {
    // The clip's bounding box is already in the painter's logical coordinates. Without a clip, the
    // device rectangle has to be taken back through the inverse transform, and it is used
    // unchanged if the transform has no inverse.
    if (dc.hasClipping()) return dc.clipBoundingRect().toAlignedRect().normalized();
    const QPaintDevice* device = dc.device();
    const QRect whole(0, 0, device->width(), device->height());
    bool invertible = false;
    const QTransform inverse = dc.deviceTransform().inverted(&invertible);
    return invertible ? inverse.mapRect(whole) : whole;
}

// Rows of `bytes` per pixel without padding, as the resampler reads them.
const std::uint8_t* CompactRows(const std::uint8_t* data, std::size_t stride, int width, int height, int bytes,
                                std::vector<std::uint8_t>& scratch) {
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes);
    // Rows already packed are returned in place without a copy. Otherwise the result points into
    // scratch, which must outlive its use.
    if (stride == row) return data;
    scratch.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(scratch.data() + row * static_cast<std::size_t>(y), data + stride * static_cast<std::size_t>(y),
                    row);
    return scratch.data();
}

// The source rectangle of 8-bit data sampled to width x height by the
// nearest pixel (pixel centres mapped) and coloured through the table, as
// an RGB32 image the painter copies without converting: only the shown
// pixels are coloured (a large plate shrunk into a pane costs the pane,
// not the plate), on this thread.
QImage ColouredNearest(const std::uint8_t* data, std::size_t stride, const Rect& source, int width, int height,
                       const QList<QRgb>& table) {
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull()) return out;
    QRgb colours[256];
    // Entries missing from a short table become black. The alpha byte is forced to opaque because
    // the rows are written as raw RGB32 values.
    for (int k = 0; k < 256; ++k) colours[k] = k < table.size() ? (table[k] | 0xFF000000u) : 0xFF000000u;
    // The source column of each output column is worked out once and reused for every row. With
    // 1000 source columns shown in 400, the step is 2.5: output 0 reads column 1 and output 399
    // reads column 998. The minimum keeps rounding from passing the last column.
    std::vector<int> columns(static_cast<std::size_t>(width));
    const double sx = static_cast<double>(source.Width()) / width, sy = static_cast<double>(source.Height()) / height;
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] =
            source.left + std::min(static_cast<int>((x + 0.5) * sx), source.Width() - 1);
    for (int y = 0; y < height; ++y) {
        const int row = source.top + std::min(static_cast<int>((y + 0.5) * sy), source.Height() - 1);
        const std::uint8_t* in = data + stride * static_cast<std::size_t>(row);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = colours[in[columns[static_cast<std::size_t>(x)]]];
    }
    return out;
}

}  // namespace

// Returned by reference, so callers change the setting through it. In GetZoomedDisplay, 0 turns
// smooth magnification off and 2 also allows it for images over kLargestSmoothSide.
int& ImageInterpolation() {
    static int option = 1;
    return option;
}

double& PrinterScale() {
    static double scale = 1.0;
    return scale;
}

// Scales about the origin, cutting fractions, then moves the result down. At scale 2 a top of 10
// becomes 20 + 60 = 80.
Rect PrintRect(const Rect& rect) {
    const double s = PrinterScale();
    return {static_cast<int>(rect.left * s), static_cast<int>(rect.top * s) + kPrintDrop, static_cast<int>(rect.right * s),
            static_cast<int>(rect.bottom * s) + kPrintDrop};
}

// The smaller side picks the number of decimals for both: 8.5 by 120 gives "8.5 x 120.0 mm". The
// text starts with a line feed so that it can be appended to other lines, and it is empty if
// either side is not positive.
std::string FrameSizeText(double widthMm, double heightMm) {
    const double m = std::min(widthMm, heightMm);
    if (m <= 0) return {};
    const char* format = m > 10    ? "\n%s: %.f x %.f mm"
                         : m > 1    ? "\n%s: %.1f x %.1f mm"
                         : m > 0.1  ? "\n%s: %.2f x %.2f mm"
                         : m > 0.01 ? "\n%s: %.3f x %.3f mm"
                                    : "\n%s: %f x %f mm";
    char text[160];
    std::snprintf(text, sizeof text, format, "Frame size", widthMm, heightMm);
    return text;
}

// Picks a round length near 70% of the height. For 300 mm, 210 splits into 2.1 times 100, giving
// 100, which the exception below halves to 50. On a 600 pixel high rectangle that is 100 pixels,
// labelled "5 cm".
RulerShape ComputeRuler(const Rect& dest, double heightMm, int unit) {
    RulerShape ruler;
    if (heightMm <= 0 || dest.Height() <= 0) return ruler;
    double g = heightMm * 0.7, power = 1;
    while (g >= 10) g /= 10, power *= 10;
    while (g < 1) g *= 10, power /= 10;
    // A leading figure below 4 goes down to 1, anything else to 5. A figure of exactly 4 is thus
    // rounded up, and the ruler then takes 87.5% of the height, which still fits.
    double length = power * (g < 4 ? 1 : 5);
    // The power comes from repeated multiplying or dividing, so the length is compared with a
    // small tolerance.
    if (std::abs(length - 100) < 1e-9) length = 50;
    ruler.pixels = static_cast<int>(std::lround(dest.Height() * length / heightMm));
    ruler.x = dest.right - 2 * unit;
    // The ruler is centred on the middle of the rectangle's height.
    ruler.top = (dest.top + dest.bottom) / 2 - ruler.pixels / 2;
    const double c = length / 10;
    // The bounds are strict, so a length of exactly 1 cm is written "1.00 cm", while 5 cm is
    // written without decimals.
    const char* format = c > 2 ? "%.f cm" : c > 1 ? "%.1f cm" : c > 0.1 ? "%.2f cm" : c > 0.01 ? "%.3f cm" : "%f cm";
    char text[64];
    std::snprintf(text, sizeof text, format, c);
    ruler.label = text;
    return ruler;
}

// --- display data ---

const std::uint8_t* Image::BuildDisplayData() {
    // Returns the pixels to show at the image's own size: the stored ones if displayBytesPerPixel
    // is 0, otherwise displayCache, remapped only when needed. The pointer belongs to the image.
    // It is nullptr when there are no pixels or the cache cannot be allocated.
    if (pixels.empty()) return nullptr;
    if (displayHigh - displayLow <= 4) SetDisplayRange(displayLow, displayHigh);
    const DisplayState& display = Display();
    const bool sameRange = cachedLow == displayLow && cachedHigh == displayHigh;
    const bool paletteUsable = palette != nullptr && palette->IsValid();

    // The palette maps the stored values: only its ramp moves.
    if (displayBytesPerPixel == 0) {
        // The stored bytes are not touched here; the new range reaches the screen through the
        // palette alone. The cached pair records which range the ramp was last set for.
        if (!colour && paletteUsable && display.mode != 1 && !sameRange) {
            cachedLow = displayLow;
            cachedHigh = displayHigh;
            int low = static_cast<int>(displayLow), high = static_cast<int>(displayHigh);
            palette->SetWindow(low, high);
        }
        return pixels.data();
    }
    if (!modified && sameRange && !displayCache.empty()) {
        // A palette shared with another image may carry that image's ramp.
        if (!colour && paletteUsable) palette->Reset();
        return displayCache.data();
    }

    const std::int64_t levels = colour ? 256 : DisplayLevels();
    // A small change of range is served from the existing cache up to six times in a row, then a
    // full remap follows. The cached range is left as it was, so the drift is measured from the
    // last full remap and cannot add up unnoticed.
    if (display.mode != 1 && !modified && !displayCache.empty() && quickRemaps < kQuickRemapLimit &&
        (colour || paletteUsable)) {
        // Both ends may move by a tenth of the cached range for grey and a fortieth for colour.
        // With a grey cache of 0 to 1000, each end may move by 100.
        const double tolerance = static_cast<double>(std::abs(cachedHigh - cachedLow)) / (colour ? 40 : 10);
        if (std::abs(displayLow - cachedLow) <= tolerance && std::abs(displayHigh - cachedHigh) <= tolerance) {
            ++quickRemaps;
            if (!colour) {
                const std::int64_t span = std::max<std::int64_t>(1, cachedHigh - cachedLow);
                // The new range is expressed in cached levels. For a cache of 0 to 1000 at 256
                // levels, a range of 50 to 1050 gives a window of 12 to 267, so an end may lie
                // outside the levels.
                int low = static_cast<int>((displayLow - cachedLow) * (levels - 1) / span);
                int high = static_cast<int>((displayHigh - cachedLow) * (levels - 1) / span);
                palette->SetWindow(low, high);
            }
            return displayCache.data();
        }
    }

    const std::size_t bytes = DisplayRowBytes() * static_cast<std::size_t>(rows);
    if (displayCache.size() != bytes) {
        try {
            displayCache.assign(bytes, 0);
        } catch (const std::exception&) {
            // The cache is emptied so that a later call cannot take it for a finished one.
            displayCache = {};
            return nullptr;
        }
    }
    const PixelView cache{displayCache.data(), columns, rows, DisplayRowBytes(), displayBytesPerPixel};
    RemapToDisplay(View(), colour, cache, MakeDisplayMapping(displayLow, displayHigh, levels));
    // The cached levels now contain the range themselves, so the palette's ramp is reset; a window
    // left from quick remaps would apply the change twice.
    cachedLow = displayLow;
    cachedHigh = displayHigh;
    quickRemaps = 0;
    if (palette) palette->Reset();
    return displayCache.data();
}

// Gives the display data, magnified by the resampler when the image and the settings allow it. The
// width and height returned describe the buffer handed back, so callers must rescale source
// rectangles when they differ from columns and rows.
const std::uint8_t* Image::GetZoomedDisplay(int& width, int& height) {
    const std::uint8_t* data = BuildDisplayData();
    width = columns;
    height = rows;
    if (!data) return nullptr;
    const int bytes = displayBytesPerPixel == 0 ? bytesPerPixel : displayBytesPerPixel;
    const int option = ImageInterpolation();
    const bool small = columns <= kLargestSmoothSide && rows <= kLargestSmoothSide;
    // Colour data, a drag in progress and the large sizes at option 1 are left to plain scaling
    // when the image is drawn.
    const bool eligible =
        !colour && option != 0 && !InteractiveDrag() && (small || option == 2) && (bytes == 1 || bytes == 2);
    double z = GetZoom();
    const bool smoothOn = smooth || frameState == 3;
    if (eligible && smoothOn && z > 1.01) {
        // The buffer is magnified at most 3 or 5 times; DrawTo stretches the rest. At zoom 8 with
        // a cap of 3, an image 500 wide is resampled to 1500.
        const double cap = Display().mode == 0 && !(option == 2 && small) ? 3 : 5;
        z = std::min(z, cap);
        // Both sides are rounded to a multiple of four: 513 columns at zoom 1.5 are 769.5, which
        // becomes 768.
        const int w = static_cast<int>(std::lround(z * columns * 0.25)) * 4;
        const int h = static_cast<int>(std::lround(z * rows * 0.25)) * 4;
        if (!zoomedBuffer.empty() && cachedLow == displayLow && cachedHigh == displayHigh && !modified &&
            std::abs(zoomedWidth - w) < w / 10.0 && std::abs(zoomedHeight - h) < h / 10.0) {
            width = zoomedWidth;
            height = zoomedHeight;
            return zoomedBuffer.data();
        }
        const std::size_t need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * bytes + 10;
        // An existing buffer is kept while it is large enough and not more than one and a half
        // times too wide, which spares an allocation at each zoom step.
        if (zoomedWidth < w || zoomedHeight < h || zoomedWidth > w * 3 / 2 || zoomedBuffer.size() < need) {
            // The surface was made for the old buffer's size, so it is given up before that buffer
            // is replaced.
            if (surface) ReleaseSurface();
            try {
                zoomedBuffer.assign(need, 0);
            } catch (const std::exception&) {
                zoomedBuffer = {};
                zoomedWidth = zoomedHeight = 0;
                // Without memory for the magnified copy the plain data still serves; width and
                // height already hold its size.
                return data;
            }
        }
        const std::size_t stride = displayBytesPerPixel == 0 ? rowBytes : DisplayRowBytes();
        std::vector<std::uint8_t> scratch;
        const std::uint8_t* source = CompactRows(data, stride, columns, rows, bytes, scratch);
        ResampleImage(source, bytes == 1 ? kPixels8 : kPixels16, columns, rows, zoomedBuffer.data(), w, h, 0, 0);
        zoomedWidth = w;
        zoomedHeight = h;
        // Tells DrawTo that a driver surface must be loaded again from the new buffer.
        modified = true;
        width = w;
        height = h;
        return zoomedBuffer.data();
    }
    // Magnification no longer applies, so its memory is released. A surface still held was filled
    // from that buffer, hence the request to load it again.
    if (!zoomedBuffer.empty()) {
        zoomedBuffer = {};
        zoomedWidth = zoomedHeight = 0;
        if (surface) modified = true;
    }
    return data;
}

// --- texts ---

std::string Image::GetWindowText() const {
    // The range runs from c - w to c + w: with w = 200 and c = 40 it reads [-160; 240]. The
    // leading line feed lets the text follow others, and the text is empty when the image has no
    // window and level.
    int w = 0, c = 0;
    if (!GetWindowLevel(w, c)) return {};
    char text[160];
    std::snprintf(text, sizeof text, "\nW/L: %d / %d\nHU range: [%d; %d]", w, c, c - w, c + w);
    return text;
}

std::string Image::GetFrameSizeText(const Rect& dest, double& widthMm, double& heightMm) const {
    // Measured along the top edge and the left edge. The two lengths are handed back because the
    // ruler needs the numbers, not the text.
    widthMm = GetScreenDistance({dest.left, dest.top}, {dest.right, dest.top});
    heightMm = GetScreenDistance({dest.left, dest.top}, {dest.left, dest.bottom});
    return FrameSizeText(widthMm, heightMm);
}

namespace {

// The size in millimetres is taken from the unscaled rectangle, since the map works in screen
// coordinates and dest may already be enlarged for the printer.
void DrawCornerTexts(Image& image, QPainter& dc, const Rect& dest, const Rect& unscaled, bool printing) {
    double widthMm = 0, heightMm = 0;
    const std::string window = image.GetWindowText();
    const std::string size = image.GetFrameSizeText(unscaled, widthMm, heightMm);
    if (printing) {
        const auto field = [&](int f) {
            std::string v = image.record.GetField(f);
            // A field holding just "*" is printed as blank.
            return v == "*" ? std::string() : v;
        };
        std::string date;
        image.record.FormatStudyDate(date, false);
        std::string line = field(rec::PatName) + "       ID: " + field(rec::PatID);
        if (!date.empty()) line += "       Study date: " + date;
        const QString text = QString::fromStdString(line + window + size);
        dc.save();
        QFont font(kTextFontFamily);
        font.setPointSizeF(7.2);
        dc.setFont(font);
        dc.setPen(Qt::black);
        dc.setBackground(Qt::white);
        dc.setBackgroundMode(Qt::OpaqueMode);
        // On paper the text is one block at the top left of the page, not of the image. It leaves
        // out the image number and the corner texts, and the size limit below does not apply to
        // it.
        const QRect page(0, 0, dc.device()->width(), dc.device()->height());
        dc.drawText(page, Qt::AlignLeft | Qt::AlignTop, text);
        dc.restore();
        return;
    }
    if (dest.Width() < kSmallestTextSide || dest.Height() < kSmallestTextSide) return;
    std::string number;
    // Both indices count from 0 and are shown from 1; a negative one suppresses the whole line.
    if (image.imageIndex >= 0 && image.seriesIndex >= 0) {
        char text[200];
        std::snprintf(text, sizeof text, "%s: %s (%d) , %s: %d\n", "Img", image.record.GetField(rec::ImgNumber),
                      image.imageIndex + 1, "Ser", image.seriesIndex + 1);
        number = text;
    }
    const int halfWidth = dest.Width() / 2 - 2;
    // Corners run clockwise from the top left: 0, 1 top right, 2 bottom right, 3 bottom left. The
    // width used for placing is held to half the rectangle less 2, so 400 pixels allow 198.
    const auto corner = [&](const std::string& text, int which) {
        if (text.empty()) return;
        const QSize measured = MeasureText(text, dc);
        const int w = std::min(measured.width(), halfWidth), h = measured.height();
        PointI at{dest.left + 5, dest.top + 5};
        if (which == 1 || which == 2) at.x = dest.right - w - 5;
        if (which == 2 || which == 3) at.y = dest.bottom - h - 5;
        DrawOverlayText(text, at, dc, 0, true, kTextColour, &dest);
    };
    // The order matters: number ends with a line feed, while window and size begin with one, so
    // the first corner text falls between them without extra separators.
    const std::string topLeft = number + image.cornerTexts[0] + window + size;
    corner(topLeft, 0);
    for (int k = 1; k < 4; ++k) corner(image.cornerTexts[static_cast<std::size_t>(k)], k);
}

void DrawRuler(Image& image, QPainter& dc, const Rect& dest) {
    double widthMm = 0, heightMm = 0;
    // Called for the two lengths only; the text it returns is dropped.
    image.GetFrameSizeText(dest, widthMm, heightMm);
    if (std::min(widthMm, heightMm) <= 0) return;
    const int unit = 6 * GetScreenSizeClass();
    const RulerShape ruler = ComputeRuler(dest, heightMm, unit);
    if (ruler.pixels <= 0) return;
    const int x = ruler.x, y0 = ruler.top, n = ruler.pixels;
    DrawLine({x, y0 + n}, dc, {x, y0}, kWhite);
    for (int k = 0; k <= 5; ++k) {
        // Each mark is computed from the full length, so rounding does not add up. For 103 pixels
        // they fall at 0, 20, 41, 61, 82 and 103, the last exactly on the end. The two end marks
        // are twice as long.
        const int y = y0 + k * n / 5;
        DrawLine({x, y}, dc, {x - (k == 0 || k == 5 ? 2 : 1) * unit, y}, kWhite);
    }
    DrawOverlayText("0", {x - 2 * unit, y0 + 2}, dc, 0, false, kWhite, &dest);
    DrawOverlayText(ruler.label, {x - 4 * unit, y0 + n + 2}, dc, 0, false, kWhite, &dest);
}

void DrawSideLabels(Image& image, QPainter& dc, const Rect& dest) {
    // An empty first label suppresses all four. Their order is left, top, right, bottom, each at
    // the middle of its side.
    if (image.sideLabels[0].empty()) return;
    const int midX = (dest.left + dest.right) / 2, midY = (dest.top + dest.bottom) / 2;
    const PointI at[4] = {{dest.left + 5, midY}, {midX, dest.top + 5}, {dest.right - 8, midY}, {midX, dest.bottom - 8}};
    for (int k = 0; k < 4; ++k)
        DrawOverlayText(image.sideLabels[static_cast<std::size_t>(k)], at[k], dc, 0, false, kTextColour, &dest);
}

void DrawPolygons(Image& image, QPainter& dc, const Rect& dest) {
    if (image.polygons.Count() == 0) return;
    dc.save();
    ClipToImageRect(image.map, dc, {0, 0});
    static const Qt::PenStyle kStyles[5] = {Qt::SolidLine, Qt::DotLine, Qt::DashDotDotLine, Qt::DashDotLine,
                                            Qt::DashLine};
    // With a display mode other than 0 every polygon is solid; otherwise the line style tells them
    // apart and repeats after five.
    const bool deepGrey = Display().mode != 0;
    const bool numbered = dest.Width() >= kSmallestTextSide && dest.Height() >= kSmallestTextSide;
    int index = 0;
    for (auto* p = image.polygons.First(); p; p = p->next, ++index) {
        Polygon2D& polygon = p->element;
        // A polygon with fewer than two points is not drawn but still uses up its index, so the
        // numbers shown match the places in the list.
        if (polygon.Count() < 2) continue;
        std::vector<QPoint> points;
        // At most the first seven points are drawn.
        for (auto* q = polygon.First(); q && points.size() < 7; q = q->next) {
            PointI s = image.map.ImageToScreenRounded(q->element.x, q->element.y);
            // Points outside are pulled to the border, which keeps the outline visible but can
            // change its shape. The inner maximum keeps the upper bound from falling below the
            // lower one on a tiny rectangle, as std::clamp requires.
            s.x = std::clamp(s.x, dest.left + 1, std::max(dest.left + 1, dest.right - 2));
            s.y = std::clamp(s.y, dest.top + 1, std::max(dest.top + 1, dest.bottom - 2));
            points.emplace_back(s.x, s.y);
        }
        const QPen shadow(Qt::black, 0, Qt::SolidLine);
        const QPen pen(kPolygonColour, 0, deepGrey ? Qt::SolidLine : kStyles[index % 5]);
        for (std::size_t k = 0; k < points.size(); ++k) {
            // The modulo joins the last point to the first and so closes the outline.
            const QPoint a = points[k], b = points[(k + 1) % points.size()];
            // The black line, one pixel down and right, comes first so that the coloured one lies
            // over it.
            dc.setPen(shadow);
            dc.drawLine(a + QPoint(1, 1), b + QPoint(1, 1));
            dc.setPen(pen);
            dc.drawLine(a, b);
        }
        if (!numbered) continue;
        // The number goes to the topmost point, and to the leftmost of those at equal height.
        QPoint corner = points.front();
        for (const QPoint& q : points)
            if (q.y() < corner.y() || (q.y() == corner.y() && q.x() < corner.x())) corner = q;
        const QString label = QString::number(index + 1);
        dc.setFont(OverlayFont());
        const QFontMetrics metrics(dc.font(), dc.device());
        const int h = std::max(metrics.height(), 8);
        // Here y is the bottom of the number's box. Its lower bound of dest.top + h keeps the box
        // from rising above the rectangle.
        const int y = std::clamp(corner.y(), dest.top + h, std::max(dest.top + h, dest.bottom - 2));
        const QRect box(corner.x(), y - h, metrics.horizontalAdvance(label) + 2, h);
        dc.fillRect(box, Qt::white);
        dc.setPen(Qt::black);
        dc.drawText(box, Qt::AlignCenter, label);
    }
    dc.restore();
}

void DrawHighlight(QPainter& dc, const Rect& outer) {
    const int side = std::min(outer.Width(), outer.Height()) / 32;
    const int cls = 2 * GetScreenSizeClass();
    // The thickness is limited to a thirty-second of the shorter side, so a small picture is not
    // buried. With n = 2 the ring is 3 pixels wide.
    const int n = cls < side ? cls : side;
    const Rect inner = Inflated(outer, -(n + 1));
    const QRegion ring = QRegion(ToQRect(outer)).subtracted(QRegion(ToQRect(inner)));
    dc.save();
    // The ring is intersected with the clip already set, so a partial repaint stays within its
    // area, and the fills below leave the picture inside alone.
    dc.setClipRegion(ring, Qt::IntersectClip);
    dc.fillRect(ToQRect(outer), Qt::black);
    // The pattern brush paints only its white lines, so the black fill beneath shows between them.
    dc.fillRect(ToQRect(outer), QBrush(Qt::white, Qt::BDiagPattern));
    dc.restore();
}

// Frames and highlight (not on paper), labels, corner texts, ruler,
// curves and polygons.
void DrawDecorations(Image& image, QPainter& dc, const Rect& decorated, const Rect& unscaled, bool printing) {
    if (!printing) {
        // The three outlines lie 1 to 3 pixels outside the picture and cover none of it. The
        // highlight or the raised edge is then drawn over them, starting at the outermost ring.
        for (int k = 3; k >= 1; --k) Outline(dc, Inflated(decorated, k), kFrameColour);
        const Rect edge = Inflated(decorated, 3);
        if (image.highlighted) DrawHighlight(dc, edge);
        else if (image.frameState == 2 && image.smooth) BumpEdge(dc, edge);
    }
    DrawSideLabels(image, dc, decorated);
    if (image.showTexts || printing) DrawCornerTexts(image, dc, decorated, unscaled, printing);
    if (!printing && decorated.Width() > kLargestRulerlessSide && decorated.Height() > kLargestRulerlessSide)
        DrawRuler(image, dc, decorated);
    if (image.showCurves) {
        bool onLabel = false, onOutline = false;
        // Draw mode ignores the mouse position and returns no curve, so both flags are
        // placeholders.
        image.DrawCurves(&dc, {0, 0}, onLabel, true, onOutline);
    }
    if (!printing) DrawPolygons(image, dc, decorated);
}

// The source rectangle of the stored pixels (1 or 2 bytes) sampled by the
// nearest pixel to width x height, each value through the display mapping
// of the image's range into 256 grey levels.
// The pane-sized picture the direct path fills, kept between drawings
// (user-interface thread only): a new one each time would cost its pages.
QImage& PaneScratch(int width, int height) {
    static QImage scratch;
    // The picture is replaced only when the size changes. Its content lasts until the next call,
    // so a caller has to draw it before asking for another.
    if (scratch.width() != width || scratch.height() != height || scratch.format() != QImage::Format_RGB32)
        scratch = QImage(width, height, QImage::Format_RGB32);
    return scratch;
}

const QImage& StoredNearest(const Image& image, const Rect& source, int width, int height) {
    QImage& out = PaneScratch(width, height);
    if (out.isNull()) return out;
    // The levels of every storable value: 0 up to low, 255 from high, the
    // fixed-point ramp between (the products stay far inside 64 bits).
    const DisplayMapping mapping = MakeDisplayMapping(image.displayLow, image.displayHigh, 256);
    // One entry for each value from 0 to maxValue, so the ramp is computed once a value and not
    // once a pixel.
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(image.maxValue) + 1, 0);
    const std::int64_t last = static_cast<std::int64_t>(levels.size()) - 1;
    // With low 100, high 1100 and maxValue 4095, entries 0 to 100 stay 0, 101 to 1099 get the ramp
    // and 1100 to 4095 get the top level. Clamping keeps a range that reaches beyond the stored
    // values inside the table.
    const std::int64_t from = std::clamp<std::int64_t>(mapping.low + 1, 0, last + 1);
    const std::int64_t to = std::clamp<std::int64_t>(mapping.high, 0, last + 1);
    for (std::int64_t v = from; v < to; ++v)
        levels[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(((v - mapping.low) * mapping.multiplier) >> mapping.shift);
    std::fill(levels.begin() + to, levels.end(), static_cast<std::uint8_t>(mapping.top));
    // The multiplication copies the level into red, green and blue: 0x80 becomes 0x808080, with
    // opaque alpha.
    const auto grey = [](std::uint32_t level) { return 0xFF000000u | level * 0x010101u; };
    const std::uint8_t top = levels.back();
    std::vector<int> columns(static_cast<std::size_t>(width));
    const double sx = static_cast<double>(source.Width()) / width, sy = static_cast<double>(source.Height()) / height;
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] =
            source.left + std::min(static_cast<int>((x + 0.5) * sx), source.Width() - 1);
    const std::uint8_t* pixels = image.Pixels();
    for (int y = 0; y < height; ++y) {
        const int row = source.top + std::min(static_cast<int>((y + 0.5) * sy), source.Height() - 1);
        const std::uint8_t* in = pixels + image.rowBytes * static_cast<std::size_t>(row);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (image.bytesPerPixel == 1) {
            for (int x = 0; x < width; ++x) line[x] = grey(levels[in[columns[static_cast<std::size_t>(x)]]]);
            continue;
        }
        const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
        for (int x = 0; x < width; ++x) {
            const std::size_t v = in16[columns[static_cast<std::size_t>(x)]];
            // A 16-bit value above maxValue has no entry and takes the level of the last one.
            line[x] = grey(v < levels.size() ? levels[v] : top);
        }
    }
    return out;
}

}  // namespace

// --- the transfer ---

bool Image::DrawTo(const DrawRequest& request) {
    // The path is: check the request, place and clip the rectangles, transfer the pixels by one of
    // three ways (straight from the stored values, through a driver surface, or through a QImage),
    // then decorate. False means there was nothing to draw with or from, or the transfer failed.
    QPainter* dc = request.dc;
    if (!dc || !dc->isActive() || !dc->device() || pixels.empty()) return false;
    Rect dest = request.screen;
    // Nothing visible is not an error, so these cases return true. A frameState of 1 hides the
    // image; DrawUnhidden gets past this by changing the state first.
    if (columns < 2 || rows < 2 || dest.right < 0 || dest.bottom < 0 || dest.IsEmpty() || frameState == 1) return true;
    // After the limit an image is tried again only once its display range
    // moved, so a failing device does not report on every repaint.
    if (drawFailures >= kDrawFailureLimit && cachedLow == displayLow && cachedHigh == displayHigh) return false;

    const DisplayState& display = Display();
    const bool printing = IsPrinterDevice(*dc);
    // Shared ending of the failed transfers: it counts towards the limit above and tells the user.
    // A successful transfer sets the count back to 0.
    const auto fail = [&]() {
        ++drawFailures;
        ShowImageMessage(kGraphicDeviceError);
        return false;
    };
    Rect source = request.image;
    PointI offset = request.offset;
    bool clip = request.clip;
    // Kept from before the printer scaling, because the size in millimetres is measured in screen
    // coordinates.
    const Rect unscaled = dest;
    if (printing) {
        dest = PrintRect(dest);
        offset = {0, 0};
        clip = false;
    }
    // Taken before clipping, so frames, texts and ruler keep their places when only part of the
    // image is repainted.
    const Rect decorated = dest;

    dc->save();
    // Restores the painter on each of the many returns below, undoing the clip and the render
    // hint.
    struct Restore {
        QPainter* dc;
        ~Restore() { dc->restore(); }
    } restore{dc};
    // The ellipse stays in force until the function returns, so it also cuts the decorations.
    if (shape == 1) dc->setClipRegion(QRegion(ToQRect(dest), QRegion::Ellipse), Qt::IntersectClip);

    if (clip) {
        const QRect box = PaintableBox(*dc);
        if (box.isEmpty()) return true;
        // QRect's right and bottom are inclusive, hence the extra 1; the 4 is a margin around the
        // painted area. A box from 100 to 199 grows to 96 to 204.
        const Rect grown{box.left() - 4, box.top() - 4, box.right() + 1 + 4, box.bottom() + 1 + 4};
        const Rect visible = Intersected(grown, dest);
        if (visible.IsEmpty()) return true;
        if (!(visible == dest)) {
            // With only a part showing, the source is taken from the map for just that part, which
            // replaces the requested one.
            source = map.ScreenRectToImage(visible);
            // A mirrored image maps to reversed edges; they are put in order because the emptiness
            // test and the sampling expect left below right.
            if (source.right < source.left) std::swap(source.left, source.right);
            if (source.bottom < source.top) std::swap(source.top, source.bottom);
            dest = visible;
        }
        if (source.IsEmpty()) return true;
        if (display.mode != 0) dest = {dest.left - offset.x, dest.top - offset.y, dest.right - offset.x, dest.bottom - offset.y};
    }

    // The source stays inside the image.
    if (source.left < 0) source.right -= source.left, source.left = 0;
    // A rectangle that sticks out is shifted, not cut, so it keeps its size: 20 to 110 on 100
    // columns becomes 10 to 100.
    if (source.right > columns) source.left -= source.right - columns, source.right = columns;
    if (source.top < 0) source.bottom -= source.top, source.top = 0;
    if (source.bottom > rows) source.top -= source.bottom - rows, source.bottom = rows;
    // Only a source larger than the image is still outside after the shifts, and here it is cut.
    source.left = std::max(source.left, 0);
    source.top = std::max(source.top, 0);
    if (source.Width() <= 0 || source.Height() <= 0 || dest.Width() <= 0 || dest.Height() <= 0) return true;

    // A grey image shrunk into its destination without smoothing: each
    // shown pixel is coloured straight from its stored value through the
    // display mapping, the same levels a full remap gives, without
    // remapping the pixels nobody sees (a plate in a pane).
    const bool direct = display.mode == 0 && !colour && !printing && displayBytesPerPixel == 1 &&
                        DisplayLevels() == 256 && bytesPerPixel <= 2 && maxValue <= 65535 &&
                        dest.Width() < source.Width() && dest.Height() < source.Height() &&
                        !(smooth && (columns < 256 || rows < 256));
    if (direct) {
        // The result already has the destination's size, so it is drawn one to one. This way
        // builds neither the display cache nor the magnified copy.
        const QImage& shown = StoredNearest(*this, source, dest.Width(), dest.Height());
        if (shown.isNull()) return fail();
        dc->drawImage(QPoint(dest.left, dest.top), shown);
        DrawDecorations(*this, *dc, decorated, unscaled, printing);
        modified = false;
        drawFailures = 0;
        return true;
    }

    int dataWidth = 0, dataHeight = 0;
    const std::uint8_t* data = GetZoomedDisplay(dataWidth, dataHeight);
    if (!data) return false;
    // The buffer that came back decides the pixel size and the row length below: magnified rows
    // are packed, stored and cached rows have their own stride.
    const bool zoomed = data == zoomedBuffer.data() && !zoomedBuffer.empty();
    if (dataWidth != columns || dataHeight != rows) {
        const double sx = static_cast<double>(dataWidth) / columns, sy = static_cast<double>(dataHeight) / rows;
        // From image pixels to pixels of the magnified copy: with 500 columns magnified to 1500, a
        // left edge of 100 becomes 300.
        source = {static_cast<int>(std::lround(source.left * sx)), static_cast<int>(std::lround(source.top * sy)),
                  static_cast<int>(std::lround(source.right * sx)), static_cast<int>(std::lround(source.bottom * sy))};
    }
    const bool paletteUsable = !colour && palette && palette->IsValid();
    if (paletteUsable) palette->Realize(display.driver);

    const int bytes = zoomed ? (displayBytesPerPixel == 0 ? bytesPerPixel : displayBytesPerPixel)
                             : (data == pixels.data() ? bytesPerPixel : displayBytesPerPixel);
    const std::size_t stride = zoomed ? static_cast<std::size_t>(dataWidth) * bytes
                                      : (data == pixels.data() ? rowBytes : DisplayRowBytes());

    if (display.mode != 0) {
        IGreyDisplayDriver* driver = display.driver;
        // A missing surface holds no pixels, so it must be loaded even if the image has not
        // changed.
        if (!surface) modified = true;
        if (!driver) return fail();
        if (modified) {
            if (!surface) surface = driver->CreateSurface(dataWidth, dataHeight, 0);
            // In mode 2 the palette's first index is added to the device's own table offset.
            const int tableOffset = display.deviceTableOffset + (display.mode == 2 && palette ? palette->FirstIndex() : 0);
            if (!surface || !driver->LoadSurface(surface, tableOffset, data, dataWidth, dataHeight, static_cast<int>(stride),
                                                 bytes * 8, 0, 0, dataWidth, dataHeight, 0, 0))
                return fail();
        }
        const bool copied = driver->CopySurface(dest.left, dest.top, dest.Width(), dest.Height(), surface, source.left,
                                                source.top, source.Width(), source.Height(), kSourceCopy);
        // Released before the result is looked at, so a failed copy does not keep the surface
        // either.
        ReleaseSurface();
        if (!copied) return fail();
    } else {
        QImage picture;
        if (colour && bytes == 3) {
            // This QImage and the indexed one below use the image's buffer without copying it, so
            // the buffer must stay in place until the drawing is done.
            picture = QImage(data, dataWidth, dataHeight, static_cast<qsizetype>(stride), QImage::Format_BGR888);
        } else if (bytes == 1) {
            picture = QImage(data, dataWidth, dataHeight, static_cast<qsizetype>(stride), QImage::Format_Indexed8);
            picture.setColorTable(palette ? palette->ColorTable() : GrayPalette::GetBitmapInfo(nullptr, 1, 1)->ColorTable());
        } else if (bytes == 2) {
            // Deep tables on a standard screen: the levels folded to 8 bits.
            const std::int64_t top = std::max<std::int64_t>(DisplayLevels() - 1, 1);
            picture = QImage(dataWidth, dataHeight, QImage::Format_Grayscale8);
            for (int y = 0; y < dataHeight && !picture.isNull(); ++y) {
                const auto* in = reinterpret_cast<const std::uint16_t*>(data + stride * static_cast<std::size_t>(y));
                std::uint8_t* out = picture.scanLine(y);
                // With 1024 levels the top is 1023, and a value of 512 becomes 127. Larger values
                // are held to the top first, so the result fits a byte.
                for (int x = 0; x < dataWidth; ++x) out[x] = static_cast<std::uint8_t>(std::min<std::int64_t>(in[x], top) * 255 / top);
            }
        }
        // Also reached when the pixel size matches none of the branches above, since picture is
        // then still null.
        if (picture.isNull()) return fail();
        // Up to 3 pixels of difference in each side counts as unscaled if the source starts at the
        // origin: 512 pixels in a 514 wide rectangle are drawn as 512, without stretching.
        const bool scaled = std::abs(dest.Width() - source.Width()) > kUnscaledSlack ||
                            std::abs(dest.Height() - source.Height()) > kUnscaledSlack || source.left != 0 ||
                            source.top != 0;
        const bool smoothHint = smooth && (dataWidth < 256 || dataHeight < 256);
        // Grey 8-bit data is sampled here unless it has to be both scaled and smoothed, which is
        // left to the painter. On this way picture serves only for its colour table.
        if (bytes == 1 && !colour && (!scaled || !smoothHint)) {
            const int w = scaled ? dest.Width() : source.Width(), h = scaled ? dest.Height() : source.Height();
            const QImage shown = ColouredNearest(data, stride, source, w, h, picture.colorTable());
            if (shown.isNull()) return fail();
            dc->drawImage(QPoint(dest.left, dest.top), shown);
        } else if (scaled) {
            dc->setRenderHint(QPainter::SmoothPixmapTransform, smoothHint);
            dc->drawImage(ToQRect(dest), picture, ToQRect(source));
        } else {
            dc->drawImage(QPoint(dest.left, dest.top), picture, ToQRect(source));
        }
    }

    // Drawn after the pixels so that it lies on top, and still inside the painter state saved
    // above.
    DrawDecorations(*this, *dc, decorated, unscaled, printing);
    modified = false;
    drawFailures = 0;
    return true;
}

bool Image::Draw(QPainter& dc, bool perMonitor, bool withOverlays) {
    const bool texts = showTexts;
    // Only the corner texts are switched off, and on a printer they appear anyway; curves,
    // polygons and side labels are still drawn. The old setting is put back after the drawing.
    if (!withOverlays) showTexts = false;
    const bool drawn = DrawTo({&dc, map.screen, map.image, {0, 0}, true, perMonitor});
    showTexts = texts;
    return drawn;
}

bool Image::DrawUnhidden(QPainter& dc, bool keepState, int dx, int dy) {
    const std::uint8_t state = frameState;
    // State 0 gets past the check for hidden images in DrawTo. It also means no raised edge from
    // state 2 and no forced smoothing from state 3, unless keepState is set.
    if (!keepState) frameState = 0;
    const bool drawn = DrawTo({&dc, map.screen, map.image, {dx, dy}, true, false});
    frameState = state;
    return drawn;
}

bool Image::DrawZoomed(QPainter& dc, const Rect& screenRect, double factor, int dx, int dy) {
    // The shift moves the place the pixels are read from, not where they are drawn: the
    // destination stays screenRect.
    const Rect moved{screenRect.left + dx, screenRect.top + dy, screenRect.right + dx, screenRect.bottom + dy};
    Rect source = map.ScreenRectToImage(moved);
    ScaleRectAboutCenter(factor, source);
    // Drawn with clip off, since clipping could recompute the source from the map and lose the
    // factor and the shift.
    return DrawTo({&dc, screenRect, source, {0, 0}, false, false});
}

bool Image::DrawInRect(QPainter& dc, const Rect& rect) {
    const Rect screen = map.screen;
    const std::uint8_t state = frameState;
    const bool texts = showTexts;
    // The map itself has to point to the new rectangle, because clipping, curves and polygons all
    // convert through it. The rectangle, frame state and text setting are put back afterwards.
    map.screen = rect;
    frameState = 0;
    showTexts = false;
    DrawTo({&dc, rect, map.image, {0, 0}, true, false});
    map.screen = screen;
    frameState = state;
    showTexts = texts;
    return true;
}

}  // namespace ws
