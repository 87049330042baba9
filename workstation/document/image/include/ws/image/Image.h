#pragma once
// The workstation's in-memory picture: one frame of a series with its pixel
// buffer, its place on the screen, its display range (window/level), its
// rescale to real units, its curves and polygons, its image plane and its
// database record. A Series owns its images by value; the view, the tools,
// the drawing, the transforms, the filters, the export and the picture
// loaders work on it. No virtual functions and no base class.
//
// Storage: the image has its true size. Rows lie top row first in every
// display mode (the order of a QImage), each row padded to a multiple of 4
// bytes (rowBytes); padding bytes stay 0. Pixels are 1, 2, 3 or 4 bytes:
// 2 bytes unsigned little-endian, 3 bytes a colour pixel blue, green, red
// (reading as 0xRRGGBB), 4 bytes a signed 32-bit value. A linear pixel index
// counts pixels row by row from the top-left, padding left out.
//
// Every accessor clamps: positions past an edge read or write the last
// column or row, and an image without pixels reads 0 and ignores writes.
// Every routine that changes pixel values in place saves the undo copy first
// (SwapToDisk(true)) and sets `modified`.
//
// The members are split over several sources: Image.cpp (storage, access,
// display range, geometry, undo file), ImageTransforms.cpp, ImageMeasures.cpp,
// ImageExport.cpp, ImageLoad.cpp. User-interface thread only.

#include "ws/foundation/Array.h"
#include "ws/foundation/Point2D.h"
#include "ws/foundation/Vector3D.h"
#include "ws/model/DModule_CurveSeries.h"
#include "ws/model/DModule_ImagePlane.h"
#include "ws/model/MPolygon2D.h"
#include "ws/model/Rect.h"
#include "ws/model/RectMap.h"
#include "ws/pixels/Measures.h"
#include "ws/pixels/PixelView.h"
#include "ws/records/DICOMRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QPainter;

namespace ws {

class ByteMask;
class DICOMDatabase;
class DModule_Curve;
class GrayPalette;

// Messages the image code shows (exclamation icon).
inline constexpr char kImageOutOfMemory[] = "Image error: out of memory";
inline constexpr char kLowMemoryTransform[] = "Low memory, cannot transform";
inline constexpr char kLowMemoryRangeTransform[] = "Low memory, cannot perform this transform";
inline constexpr char kCannotScaleImage[] = "Cannot scale image";
inline constexpr char kCannotWriteFile[] = "Cannot write into file %s";
inline constexpr char kJpegCompressionFailed[] = "JPEG compression failed. File is not saved.";
inline constexpr char kImportNeedsRgb[] = "The imported image must be in RGB format!";

// tempFile values besides a path.
inline constexpr char kNoUndoFile[] = "";
inline constexpr char kUndoAllowed[] = "+";

// Geometric transform codes (as seen on the screen).
enum ImageTransformCode : int {
    kFlipTopBottom = 0,
    kFlipLeftRight = 1,
    kRotateCounterClockwise = 2,
    kRotate180 = 3,
    kRotateClockwise = 4,
};

// Export codes besides a JPEG quality of 1 or more.
inline constexpr int kExportPortableMap = -6;
inline constexpr int kExportVisibleJpeg = -10;
inline constexpr int kExportBitmap = 0;

// Region shapes of the statistics (the curve kinds of the tools).
inline constexpr int kRegionRectangle = kShapeRectangle;
inline constexpr int kRegionEllipse = kShapeEllipse;
inline constexpr int kRegionMask = kShapeMask;

// (int)(log2(v + 0.01) + 0.9); 0 for v <= 0.
int BitsForMaxValue(std::int64_t v);

class Image {
public:
    // The last drawing request, kept to draw once per monitor.
    struct MonitorDraw {
        bool pending = false;
        std::array<int, 10> values{};
    };

    // An empty image: no pixels, maxValue 255, display range 0..255, zoom
    // 1, both map rectangles (0, 0, 10, 10), indexes -1, tempFile "+" when
    // swappable, else "".
    explicit Image(bool swappable = false);
    // Frees the buffers, the masks and an owned palette; deletes the undo
    // file.
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // --- storage ---

    // columns x rows at bitsStored (1..32; stored in 8 bits up to 8, else in
    // the even number of bits at or above): false for a size of 0 or less,
    // bits outside 1..32 or no memory (then "Image error: out of memory"
    // and no pixels). Colour (3 bytes) only for 8 bits, wantColour and
    // display mode 0. Palette: the given one (shared) or a new one (owned).
    // Zeroed pixels, range 0..maxValue, no rescale, zoom 1, modified.
    bool Allocate(int columns, int rows, int bitsStored, GrayPalette* palette = nullptr, bool wantColour = false);
    // Frees pixels, display cache and magnified copy, the driver surface
    // and an owned palette; clears the eight texts.
    void FreePixels();
    // Zeroes the pixels; modified.
    void Clear();
    // Releases the display driver's surface (Display().driver); modified.
    void ReleaseSurface();
    // The source's geometry, bits, pixels, map, rescale, ranges, zoom,
    // record, plane, indexes and texts; its palette shared. tempFile "+"
    // when the source's is not empty.
    bool CopyFrom(const Image& source);
    // Mode 0 adds the record, 1 adds its file, 2 deletes the matching
    // records; false without a database or with a blank or wildcard key.
    bool StoreRecord(int mode, DICOMDatabase* database);
    // The undo file's form: geometry, bits, colour, display range, zoom,
    // rescale, record, then the pixel rows (padding left out). Loading
    // reallocates when geometry, bits or colour differ; false on any fault.
    bool Serialize(std::FILE* file, bool load);

    bool HasPixels() const { return !pixels.empty(); }
    std::uint8_t* Pixels() { return pixels.empty() ? nullptr : pixels.data(); }
    const std::uint8_t* Pixels() const { return pixels.empty() ? nullptr : pixels.data(); }
    PixelView View();
    ConstPixelView View() const;

    // --- pixel access (rows counted from the top, positions clamped) ---

    // The stored value at a linear index; an index at or past the pixel
    // count, or negative, reads the last pixel.
    int GetPixelAt(std::int64_t index) const;
    // A row or column at or past the last (or negative) reads the last.
    int GetPixel(int row, int column) const;
    // 0 for a negative row or column; colour: the integer mean of the three
    // bytes; else GetPixel.
    int GetGrayValue(int row, int column) const;
    // GetGrayValue with the column first.
    int GetGrayValueXY(int x, int y) const { return GetGrayValue(y, x); }
    // The default pixel measure of the region statistics: context is the
    // Image.
    static double GrayValueMeasure(int column, int row, void* image, int mode);
    // A new count x n matrix (AllocMatrix; free with FreeMatrix): entry
    // [k][i] the grey value at column x0 + k, row y0 + i, (x0, y0) the
    // origin truncated toward zero; 0 left of or above the image. Null
    // when the matrix cannot be made.
    double** GetGrayMatrix(const Point2D& origin, int count, int n) const;
    // The linear index of the clamped position.
    std::int64_t GetPixelIndex(int row, int column) const;
    // Colour: the mean of the three bytes; else GetPixelAt.
    int GetGrayAt(std::int64_t index) const;
    // x column, y row: 0 outside; nearest while InteractiveDrag is set,
    // else the bilinear blend of the four neighbours (colour per channel).
    double GetValueAt(double x, double y) const;

    // Clamps to 0..maxValue (colour: no upper clamp); modified.
    void SetPixelAt(std::int64_t index, std::int64_t value);
    void SetPixel(int row, int column, std::int64_t value);
    // Colour: all three bytes min(value, 255); else SetPixelAt.
    void SetGray(std::int64_t value, int row, int column);
    // Colour: bytes blue, green, red; grey: red << 16 | green << 8 | blue.
    void SetRGB(int red, int green, int blue, std::int64_t index);
    // The display cache entry at the linear index (negative values 0).
    void SetDisplayValue(std::int64_t value, std::int64_t index);
    // The sequential writer of the loaders: SeekRow places it, WriteNext
    // clamps like SetPixelAt, writes and advances (3-byte values high byte
    // first); nothing past the last pixel.
    std::uint8_t* SeekRow(int row, int column);
    void WriteNext(std::int64_t value);

    // --- display range and units ---

    // One signature for every caller: (low, high). low >= high collapses to
    // m - 1 .. m + 1 about m = (low + high + 1) / 2; then low is at most
    // maxValue - 2 and high at least low + 2 and 2. True when it changed.
    bool SetDisplayRange(std::int64_t low, std::int64_t high);
    // The window as the window/level presets hold it: a half width and a centre
    // in real units. False without rescale or palette.
    bool GetWindowLevel(int& halfWidth, int& centre) const;
    // Nothing without rescale.
    void SetWindowLevel(int halfWidth, int centre);
    bool GetRescale(double& interceptOut, double& slopeOut) const;
    bool HasRescale() const { return slope != 0; }
    // The data that matches the display range (ImageDraw.cpp). The palette
    // path: an 8-bit grey image on its palette keeps its pixels and moves
    // the palette's ramp. The quick path: up to 6 small range changes in a
    // row (each end within a tenth of the cached width, a fortieth for
    // colour) keep the cache and move the palette's ramp in display levels.
    // Otherwise a full remap of the stored values into the cache in fixed
    // point. Null without pixels or memory.
    const std::uint8_t* BuildDisplayData();
    // The display data magnified for a zoom above 1.01 (smoothing on, grey,
    // 1 or 2 bytes a pixel): at most 3 times in display mode 0 (5 with the
    // "strong" interpolation on images of at most 2046 pixels a side),
    // sides rounded to multiples of 4, by the bicubic resampler; reused
    // while within a tenth of the wanted size. Otherwise the display data
    // at the image's own size. Null without display data.
    const std::uint8_t* GetZoomedDisplay(int& width, int& height);
    // Bytes per row of the display cache (padded like the pixels).
    std::size_t DisplayRowBytes() const;
    // The display levels the cache maps to.
    static std::int64_t DisplayLevels();

    // --- geometry ---

    // Screen width over image width of the map.
    double GetZoom() const;
    // -1 shows the whole image; factors <= 0.01 refused; each side at least
    // 8 pixels (at most the image's own) and at most the image; false when
    // neither side changes by more than one pixel. Keeps the centre.
    bool SetZoom(double factor);
    // The screen rectangle in image coordinates, clipped to the image
    // rectangle; false when a side is 9 pixels or less or the zoom is at
    // most 0.01.
    bool ZoomToRect(const Rect& screenRect, double& zoomOut, Point2D& shift) const;

    // --- drawing (ImageDraw.cpp) ---

    // One drawing: the destination on the device (screen), the part of the
    // image drawn there (image pixels), the device origin of the scrolled
    // area (subtracted in the deep-grey modes), whether to clip to what the
    // painter may paint, and whether to draw once per monitor (one draw on
    // this platform: a painter covers every screen its device spans).
    struct DrawRequest {
        QPainter* dc = nullptr;
        Rect screen;
        Rect image;
        PointI offset;
        bool clip = true;
        bool perMonitor = false;
    };
    // With the image's own map, offset (0, 0) and clipping. withOverlays
    // false leaves the corner texts out for this call.
    bool Draw(QPainter& dc, bool perMonitor = false, bool withOverlays = true);
    // As Draw with the offset (dx, dy); unless keepState a hidden image
    // (frameState 1) is drawn shown for this call.
    bool DrawUnhidden(QPainter& dc, bool keepState, int dx, int dy);
    // The part under the screen rectangle (moved by dx, dy) shrunk about
    // its centre by the factor, into that rectangle: the magnifier.
    bool DrawZoomed(QPainter& dc, const Rect& screenRect, double factor, int dx, int dy);
    // The whole image rectangle into rect, without frame state and texts;
    // the image's own rectangle and flags are kept.
    bool DrawInRect(QPainter& dc, const Rect& rect);
    // The core of every drawing: false on a failure (no painter or pixels,
    // a failed transfer, or this image refused after kDrawFailureLimit
    // failures in a row); true when drawn, and when there was nothing to
    // draw (a side under 2 pixels, a destination empty or wholly above or
    // left of the origin, a hidden image).
    bool DrawTo(const DrawRequest& request);
    // "\nW/L: w / c\nHU range: [c - w; c + w]" (half width and centre in
    // real units), "" without rescale or palette.
    std::string GetWindowText() const;
    // FrameSizeText of the destination's size in millimetres (both negative
    // without pixel spacing).
    std::string GetFrameSizeText(const Rect& dest, double& widthMm, double& heightMm) const;
    // Failures of this image in a row: each is reported; after the limit
    // the image is drawn again only once its display range moves; a good
    // draw starts the count again.
    static constexpr int kDrawFailureLimit = 5;
    int drawFailures = 0;

    // --- curves on the screen ---

    // Draw mode: every curve with its number and a legend line at the
    // bottom left, clipped to the screen rectangle less 6 pixels (none on
    // images of at most 127 x 127 pixels, nor on a printer). Hit-test mode:
    // the curve under the device point (x, y), which gets the hit vertex as
    // its anchor; onOutline when the point is on its outline rather than a
    // vertex, onLabel when it is on a text marker's legend. Device
    // positions are screen positions less the offset. Null when nothing is
    // hit or drawn.
    DModule_Curve* DrawCurves(QPainter* dc, PointI offset, bool& onLabel, bool drawMode, bool& onOutline, int x = 0,
                              int y = 0);
    // Both corners of this screen rectangle lie in the other's (true for
    // null).
    bool IsShownInside(const Image* other) const;
    // The read-out of the screen point: "" outside the image rectangle.
    std::string FormatPixelReadout(int x, int y) const;
    Vector3D PixelToPatient(double x, double y) const;
    void SetPlaneGeometry(const Vector3D& position, const Vector3D& rowDirection, const Vector3D& columnDirection);
    void TransformPlane(const Vector3D& angles, const Vector3D& centre, const Vector3D& shift);
    // The scout line of the other image's plane on this one into polygon
    // key; false when the planes are nearly parallel or do not cut.
    bool AddPlaneIntersection(const Image& other, std::uintptr_t key);
    // Seconds between the two acquisitions; 0 unless size, bytes per pixel
    // and plane match, or below 0.01 or above 1800 in magnitude.
    double TimeFrom(const Image& other) const;
    // The centre, four edge points and a grid are all <= 0 (grid <= 1).
    bool IsBlank() const;
    // With the flag set, for CR, DX, MG and US: both of the modality and
    // different file names.
    bool DiffersFromSameModality(const Image& other) const;
    static bool& CompareSameModality();
    // Sort callbacks of image lists.
    static int CompareByNumber(const Image* a, const Image* b);
    static int CompareByPosition(const Image* a, const Image* b);
    static int CompareByTime(const Image* a, const Image* b);
    // Rescale to p percent of both sides.
    bool ScaleByPercent(int percent);

    // --- undo copy ---

    // true: with tempFile "+", writes the pixels to a new owner-only file
    // of the private temp folder and keeps its path (nothing when tempFile
    // already names one). false: range 0..maxValue, then the saved pixels
    // read back. False when nothing could be written or read.
    bool SwapToDisk(bool save);

    // --- transforms (ImageTransforms.cpp) ---

    // The ImageTransformCode; curves first. Quarter turns need a second
    // buffer (false, unchanged, without one), exchange rows and columns and
    // both map rectangles' sides.
    bool Transform(int code, bool showProgress = false);
    void SwapRedBlue();
    void Negative();
    void ApplyLookup(const std::int32_t* table, std::size_t size);
    // 0 gamma, 1 automatic window on the central field, 2 equalisation.
    bool ToneCurve(int mode, double gamma);
    // The range leaving p percent of the samples outside (0 < p <= 99).
    bool AutoDisplayRange(bool busyCursor, int p);
    // To newColumns x newRows, the content scaled to fit at the top-left.
    bool Rescale(int newColumns, int newRows);
    // 't' removes streaks; the filter letters are not there yet (false).
    bool ApplyProcessingCode(bool showProgress, char letter);
    // Covers the rectangle (screen coordinates with mapFlag) or, for shape
    // kind 3, its inscribed ellipse with the texture around it.
    void EraseRegion(bool mapFlag, int shapeKind, const Rect& rect);
    // An 8-bit grey image of the mask's size and bytes.
    bool SetFromMask(const ByteMask& mask);
    // This image receives the source's pixels from (x0, y0) of the source.
    void CopyRegion(const Image& source, int x0, int y0);
    // The source's visible part as 8-bit display levels (colour copied).
    static bool MakeDisplayCopy(Image& target, Image& source, bool allocate);
    // The magnifier's copy of the part under the screen rectangle.
    static bool Magnify(Image& source, Image& target, const Rect& screenRect, double factor, int dx, int dy);
    // Writes the text (overlay font, green on black) at (5, y).
    void BurnText(const std::string& text, int y);
    // Mean distance of this image's four corners from the other's plane.
    double MeanCornerDistance(const Image& other) const;
    // Removes the streaks of the first columns + 1 by rows + 1 pixels; the
    // detector's result, 0 without rescale.
    double RemoveStreaks(int columnsToScan, int rowsToScan);

    // --- export (ImageExport.cpp) and picture load (ImageLoad.cpp) ---

    // code >= 1: JPEG of that quality; -6 P3/P2 text; -10 JPEG of the
    // visible part at 98; other values below 1: BMP.
    bool Export(const std::string& path, int code);
    // A TIFF, JPEG or BMP file by its first bytes; bits: the stored depth
    // wanted for grey results (8..16). Sets record field 40 to the path.
    bool LoadImageFile(const std::string& path, int bits);
    // A packed device-independent bitmap (header, colour table, bits).
    bool LoadFromDIB(const std::uint8_t* dib, std::size_t size, int bits);

    // --- measurements (ImageMeasures.cpp) ---

    // The best match of the template rectangle elsewhere in the image
    // (mapping: the rectangle and the result in screen coordinates); -1
    // when none.
    double FindMatch(PointI& best, const RectMap* mapping, const Rect& templateRect);
    // -1313 for an invalid candidate, -1 for means more than 10 % apart or a
    // flat template or candidate, else -1..1.
    double MatchScore(const double* samples, int width, int height, double mean, int x, int y) const;
    // The area of the accepted pixels (mm² with plane geometry, else the
    // negated pixel count; the count with countOnly; 0 when none).
    double GetRegionStatistics(const Rect& rect, bool screen, int shape, const std::uint8_t* mask,
                               PixelMeasure measure, void* context, int mode, bool countOnly,
                               RegionStatistics& stats) const;
    double GetRectStatistics(const Rect& rect, bool screen, int shape, const std::uint8_t* mask, RegionStatistics& stats,
                             int& minOut, int& maxOut) const;
    void GetImageStatistics(int& minOut, int& maxOut) const;
    // The statistics of an annotation shape of the plane image, measured on
    // pixelImage (planeImage when null or when mode is 0).
    static double GetCurveStatistics(DModule_Curve& shape, const Image& planeImage, const Image* pixelImage, int mode,
                                     PixelMeasure measure, void* context, RegionStatistics& stats);
    // The two density ranges of the measure's modes 7 and 9: their total
    // area; the first's percentage and the mode-9 mean.
    double GetRangeFraction(const Rect& rect, bool screen, int shape, const std::uint8_t* mask, PixelMeasure measure,
                            void* context, double& percentage, double& mean, double& total) const;
    double GetMeanGray() const;
    int GetGridStatistics(int width, int height, int& mean, int& variance) const;
    // Millimetres (negated without plane geometry); -1 for a degenerate map.
    double GetScreenDistance(const PointI& a, const PointI& b) const;
    // Millimetres (negated without plane geometry); 0 under 2 points.
    double GetPolylineLength(const Point2D* points, int count) const;

    // --- fields ---

    std::int64_t maxValue = 255;  // (1 << storage bits) - 1, 64 bits for 32-bit images
    double zoom = 1.0;
    GrayPalette* palette = nullptr;  // owned when ownsPalette
    std::array<std::string, 4> cornerTexts;  // top-left, top-right, bottom-right, bottom-left
    std::array<std::string, 4> sideLabels;   // left, top, right, bottom
    RectMap map;
    DICOMRecord record;
    DModule_CurveSeries curves;
    std::vector<ByteMask*> masks;  // owned
    bool modified = false;
    // The pixels differ from the file's: set by every change in place (its
    // undo step), cleared when the saved pixels are read back. Such an
    // image is never written over its own file under its own identity.
    bool pixelsChanged = false;
    bool ownsPalette = false;
    bool showTexts = false;
    bool showCurves = true;
    bool smooth = true;
    bool highlighted = false;
    bool colour = false;
    std::uint8_t frameState = 0;     // 0 shown, 1 hidden, 2 raised edge, 3 magnified copy
    std::uint8_t lastTransform = 1;
    std::vector<std::uint8_t> pixels;
    std::size_t rowBytes = 0;           // bytes per stored row, a multiple of 4
    std::int64_t cursor = 0;            // linear index of the sequential writer
    std::vector<std::uint8_t> displayCache;
    std::vector<std::uint8_t> zoomedBuffer;
    int zoomedWidth = 0;
    int zoomedHeight = 0;
    int imageIndex = -1;
    int seriesIndex = -1;
    int rows = 0;
    int columns = 0;
    int bytesPerPixel = 1;
    int displayBytesPerPixel = 0;  // 0: the palette maps the pixels
    int shape = 0;                 // 1: round field of view
    int quickRemaps = 0;
    std::int64_t byteCount = 0;    // bytes of the stored pixels, padding left out
    std::int64_t pixelCount = 0;
    double intercept = 0;
    double slope = 0;
    std::int64_t cachedLow = 0, cachedHigh = 255;
    std::int64_t displayLow = 0, displayHigh = 255;
    std::int64_t baseLow = 0, baseHigh = 255;
    std::string tempFile;
    MPolygon2D polygons;
    std::uintptr_t surface = 0;
    std::array<std::uint8_t, 14> fileHeader{};
    DModule_ImagePlane plane;
    MonitorDraw monitorDraw;

private:
    std::size_t Offset(std::int64_t index) const;
    void SetFileHeader();
    bool AllocateFailed();
};

// Images of a list that does not own them (the perfusion sequences).
class ImageSequence : public Array<Image*> {
public:
    ImageSequence() : Array<Image*>(0) {}
    // The position of that image pointer; -1 when absent or null.
    int IndexOf(const Image* image) const;
};

// Set by the tools while a drag re-renders images: nearest instead of
// bilinear sampling, no magnified copy.
bool& InteractiveDrag();

// The image interpolation option: 0 "minimal (fast)", 1 "moderate
// (recommended)", 2 "strong (takes more time)".
int& ImageInterpolation();
// Printer device units per screen pixel, set by the series drawing when it
// draws on a printer.
double& PrinterScale();
// The screen rectangle on the printer page: each side scaled by the
// printer scale (truncated), top and bottom 60 units further down.
Rect PrintRect(const Rect& rect);
// "\nFrame size: W x H mm" with as many decimals as the smaller side needs;
// "" when it is not positive (no pixel spacing).
std::string FrameSizeText(double widthMm, double heightMm);
// The distance ruler at the right of a destination heightMm high: 1 or 5
// times a power of ten of 0.7 of the height (50 for 100) millimetres, its
// pixel length, x = right - 2 units, centred vertically; label in cm.
struct RulerShape {
    int x = 0;
    int top = 0;
    int pixels = 0;
    std::string label;
};
RulerShape ComputeRuler(const Rect& dest, double heightMm, int unit);
// The message of a failed image transfer.
inline constexpr char kGraphicDeviceError[] = "Fatal graphical device error\nPlease reboot your system";

}  // namespace ws
