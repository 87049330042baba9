/*
 * Keeps a picture's pixels in a row-padded byte buffer, grey at 1 to 4 bytes a pixel or colour at
 * 3, together with its display range, zoom rectangles, scan plane and undo file. Allocate fixes
 * the layout and resets the state that the readers, setters and geometry methods rely on. Linear
 * pixel indexes ignore the row padding, and Offset turns them into byte positions. The pixel
 * setters raise modified. SwapToDisk(true) has to run before a change in place, because
 * SwapToDisk(false) reads that saved state back through Serialize.
 */
#include "ws/image/Image.h"

#include "ImageInternal.h"
#include "platform/Prompt.h"
#include "ws/foundation/ByteMask.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/image/ImageHost.h"
#include "ws/model/Display.h"
#include "ws/model/GrayPalette.h"
#include "ws/model/Numeric.h"
#include "ws/pixels/DisplayRemap.h"
#include "ws/studydb/DICOMDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ws {
namespace {

// The screen rectangle of a new image lies this far right of the view's
// left edge until the layout places it.
constexpr int kNewScreenOffset = 50;
// Map rectangles of an empty image.
constexpr Rect kEmptyRect{0, 0, 10, 10};
// Zoomed rectangles keep at least this many pixels a side (at most the
// image's own size).
constexpr int kSmallestZoomSide = 8;
// Bitmap file header offsets of the pixel data.
constexpr std::uint32_t kColourPixelOffset = 54;
constexpr std::uint32_t kGreyPixelOffset = 1078;
// The undo file's name: prefix and suffix around mkstemps' six letters.
constexpr char kUndoPrefix[] = "_pix";
// SwapToDisk passes the length of this suffix to mkstemps, which looks for the six X's directly
// before it.
constexpr char kUndoSuffix[] = ".tmp";
// Largest image the undo file is trusted to describe (pixels).
constexpr std::int64_t kLargestUndoPixels = std::int64_t{1} << 31;

// Writes the low byte first whatever the machine's own byte order: 1078 (0x436) becomes 36 04 00
// 00 in hex.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Meant for maxima of the form 2^n - 1, as Allocate makes them: 4095 gives log2(4095.01) + 0.9,
// about 12.9, cut to 12. The 0.9 rounds up without tipping a full range into the next bit count.
// CopyFrom and Serialize use it to get the storage depth back from maxValue.
int BitsForMaxValue(std::int64_t v) {
    if (v <= 0) return 0;
    return static_cast<int>(std::log2(static_cast<double>(v) + 0.01) + 0.9);
}

// One flag for the whole process, handed out by reference so that callers can set it. While it is
// set, GetValueAt takes the nearest pixel instead of blending four.
bool& InteractiveDrag() {
    static bool flag = false;
    return flag;
}

// Asks the operator directly, except on a thread with an open worker scope, where a prompt could
// wait for the user-interface thread while that thread waits for the worker.
void ShowImageMessage(const char* text) {
    if (WorkerImageScope::Current()) {
        ShowImageWarning(text);  // kept for the user-interface thread
        return;
    }
    platform::PromptRequest request;
    request.text = text;
    request.icon = platform::PromptIcon::Exclamation;
    platform::CurrentPrompt().Ask(request);
}

// tempFile has three states: the marker for no undo, the marker for undo allowed but not yet
// saved, and the path of a saved copy. SwapToDisk moves it from the second to the third.
Image::Image(bool swappable) : tempFile(swappable ? kUndoAllowed : kNoUndoFile) {
    // The rectangles are not zero-sized, so GetZoom gives 1 for an image that has not been
    // allocated.
    map.screen = kEmptyRect;
    map.image = kEmptyRect;
}

// The image owns its masks and its undo file. The marker test keeps unlink to real paths.
Image::~Image() {
    FreePixels();
    for (ByteMask* mask : masks) delete mask;
    masks.clear();
    if (!tempFile.empty() && tempFile != kUndoAllowed) ::unlink(tempFile.c_str());
}

// An empty buffer gives a view of 0 by 0, because columns and rows can outlive the pixels after
// FreePixels. The view borrows the buffer and must not be used after the next Allocate or
// FreePixels.
PixelView Image::View() {
    return PixelView{Pixels(), pixels.empty() ? 0 : columns, pixels.empty() ? 0 : rows, rowBytes, bytesPerPixel};
}

ConstPixelView Image::View() const {
    return ConstPixelView{Pixels(), pixels.empty() ? 0 : columns, pixels.empty() ? 0 : rows, rowBytes, bytesPerPixel};
}

// Splits the index into row and column because rows are padded. With 5 columns of 1 byte and rows
// of 8 bytes, index 7 is row 1, column 2, so byte 10. Columns must not be 0, and callers check for
// an empty image or clamp the index first.
std::size_t Image::Offset(std::int64_t index) const {
    const auto i = static_cast<std::uint64_t>(index);
    const auto c = static_cast<std::uint64_t>(columns);
    return static_cast<std::size_t>(i / c * rowBytes + i % c * static_cast<std::uint64_t>(bytesPerPixel));
}

// Reads colour, columns and rows, so Allocate calls it once those are set. The size field is
// filled for grey images and stays 0 for colour ones.
void Image::SetFileHeader() {
    fileHeader.fill(0);
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    if (colour) {
        PutLE32(&fileHeader[10], kColourPixelOffset);
    } else {
        // The grey bitmap's pixels are one byte each, rows padded to 4.
        const std::uint64_t size = kGreyPixelOffset + PaddedRowBytes(columns, 1) * static_cast<std::uint64_t>(rows);
        // The size field has 32 bits, so a larger size is capped instead of wrapping to a small
        // number.
        PutLE32(&fileHeader[2], static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
        PutLE32(&fileHeader[10], kGreyPixelOffset);
    }
}

// Leaves an empty image whose counts agree with its empty buffer, and returns false so that
// Allocate can pass the result straight on.
bool Image::AllocateFailed() {
    FreePixels();
    rows = columns = 0;
    pixelCount = byteCount = 0;
    rowBytes = 0;
    ShowImageMessage(kImageOutOfMemory);
    return false;
}

// Arguments out of range are refused before anything is freed, so the old image survives them; a
// failure after that leaves the image empty. A given palette is shared and stays the caller's. It
// must not be the palette this image owns, because FreePixels deletes that one before the new one
// is stored.
bool Image::Allocate(int newColumns, int newRows, int bitsStored, GrayPalette* givenPalette, bool wantColour) {
    if (newRows <= 0 || newColumns <= 0 || bitsStored < 1 || bitsStored > 32) return false;
    // Up to 8 bits are stored as 8, and deeper images round up to an even depth: 12 stays 12, and
    // 13 becomes 14.
    const int storageBits = bitsStored <= 8 ? 8 : (bitsStored + 1) / 2 * 2;
    FreePixels();
    EnsureDisplayProbed();
    // Colour needs 8-bit storage and display mode 0; otherwise the request quietly gives a grey
    // image, so callers must look at colour afterwards.
    colour = storageBits == 8 && wantColour && Display().mode == 0;
    bytesPerPixel = colour ? 3 : (storageBits + 7) / 8;
    // The maximum follows the storage depth, not the depth asked for: 12 bits give 4095, while 13
    // bits are stored as 14 and give 16383.
    maxValue = (std::int64_t{1} << storageBits) - 1;
    columns = newColumns;
    rows = newRows;
    rowBytes = PaddedRowBytes(columns, bytesPerPixel);
    // The product is taken in 128 bits so that it cannot wrap and slip under the limit.
    if (static_cast<unsigned __int128>(rowBytes) * static_cast<unsigned>(rows) > PTRDIFF_MAX) return AllocateFailed();
    pixelCount = static_cast<std::int64_t>(columns) * rows;
    byteCount = pixelCount * bytesPerPixel;
    map.image = Rect{0, 0, columns, rows};
    map.screen = Rect{kNewScreenOffset, 0, columns + kNewScreenOffset, rows};
    smooth = true;
    // A slope of 0 means that there is no rescale; the window, rescale and readout methods test
    // for it.
    intercept = slope = 0;
    zoom = 1.0;
    displayLow = cachedLow = baseLow = 0;
    displayHigh = cachedHigh = baseHigh = maxValue;
    SetFileHeader();
    try {
        // Zero-filled, padding included. Both a size the container refuses and a lack of memory
        // arrive as exceptions and end in AllocateFailed.
        pixels.assign(rowBytes * static_cast<std::size_t>(rows), 0);
    } catch (const std::exception&) {
        return AllocateFailed();
    }
    if (givenPalette) {
        palette = givenPalette;
        ownsPalette = false;
    } else {
        // The maximum is capped because a 32-bit image's 4294967295 does not fit an int. If this
        // allocation returns null the image still counts as allocated, so users of palette must
        // check it.
        palette = new (std::nothrow) GrayPalette(static_cast<int>(std::min<std::int64_t>(maxValue, INT_MAX)));
        ownsPalette = palette != nullptr;
    }
    // Picks the bytes per pixel of the display copy. 0 means that no such copy is written, as when
    // an 8-bit grey image has a valid palette and the mode is not 1, since there are at least 256
    // levels. A 12-bit image gets 1 byte at 256 levels and 2 bytes at 1024.
    const std::int64_t levels = DisplayLevels();
    if (colour) {
        displayBytesPerPixel = 3;
    } else if (levels >= maxValue + 1 && Display().mode != 1 && palette && palette->IsValid()) {
        displayBytesPerPixel = 0;
    } else if (levels <= 256) {
        displayBytesPerPixel = 1;
    } else if (levels <= 65536) {
        displayBytesPerPixel = 2;
    } else if (levels <= 16777216) {
        displayBytesPerPixel = 3;
    } else {
        displayBytesPerPixel = 4;
    }
    monitorDraw = MonitorDraw{};
    cursor = 0;
    modified = true;
    return true;
}

// May be called repeatedly. It leaves columns, rows and the counts as they were, which is why the
// accessors test pixels.empty(). A shared palette is only let go; an owned one is deleted.
void Image::FreePixels() {
    pixels = {};
    displayCache = {};
    zoomedBuffer = {};
    zoomedWidth = zoomedHeight = 0;
    if (surface) ReleaseSurface();
    if (ownsPalette) delete palette;
    palette = nullptr;
    ownsPalette = false;
    monitorDraw = MonitorDraw{};
    for (std::string& t : cornerTexts) t.clear();
    for (std::string& t : sideLabels) t.clear();
}

void Image::Clear() {
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
    modified = true;
}

// Without a driver the handle is just forgotten. modified is raised even when there was no
// surface.
void Image::ReleaseSurface() {
    if (surface) {
        if (IGreyDisplayDriver* driver = Display().driver) driver->ReleaseSurface(surface);
        surface = 0;
    }
    modified = true;
}

// An empty source is refused before this image is touched. The copy shares the source's palette
// without owning it, so that palette has to live as long as the copy uses it.
bool Image::CopyFrom(const Image& source) {
    if (&source == this) return true;
    if (!source.HasPixels()) return false;
    if (!Allocate(source.columns, source.rows, BitsForMaxValue(source.maxValue), source.palette, source.colour))
        return false;
    if (source.rowBytes == rowBytes && source.bytesPerPixel == bytesPerPixel) {
        std::memcpy(pixels.data(), source.pixels.data(), pixels.size());
    } else {
        // A colour source in a deep-grey mode became grey: its pixels are
        // taken as grey values.
        for (std::int64_t i = 0; i < pixelCount; ++i) SetPixelAt(i, source.GetGrayAt(i));
    }
    // This has to follow Allocate, which resets the rectangles, ranges, rescale and zoom and
    // clears the texts.
    map = source.map;
    intercept = source.intercept;
    slope = source.slope;
    cachedLow = source.cachedLow, cachedHigh = source.cachedHigh;
    displayLow = source.displayLow, displayHigh = source.displayHigh;
    baseLow = source.baseLow, baseHigh = source.baseHigh;
    zoom = source.zoom;
    monitorDraw = source.monitorDraw;
    record = source.record;
    plane.Assign(source.plane);
    imageIndex = source.imageIndex;
    seriesIndex = source.seriesIndex;
    cornerTexts = source.cornerTexts;
    sideLabels = source.sideLabels;
    // The copy takes over the permission to undo but not the file name: each destructor unlinks
    // its own file, so two images must not name the same one. A file this image already has is
    // kept.
    if (tempFile.empty() || tempFile == kUndoAllowed) tempFile = source.tempFile.empty() ? kNoUndoFile : kUndoAllowed;
    modified = true;
    return true;
}

// Mode 0 adds the record, mode 1 adds the file it names, and mode 2 deletes by the four keys and
// succeeds if at least one entry went. Other modes fail.
bool Image::StoreRecord(int mode, DICOMDatabase* database) {
    // The four keys set, none blank or a wildcard.
    if (!database || !record.HasAllKeys(false)) return false;
    switch (mode) {
        case 0: return database->AddRecord(record, true);
        case 1: return database->AddFile(record.GetField(rec::Filename), false);
        case 2: {
            DICOMRecord keys;
            for (int key : {rec::PatID, rec::StInstUID, rec::SerInstUID, rec::ImgSOPInstUID})
                keys.SetField(key, record.GetField(key));
            return database->Delete(keys) > 0;
        }
        default: return false;
    }
}

// One field sequence serves both directions, so the order of the calls is the file format. Loading
// goes into locals first, which leaves size, range and zoom untouched if the header cannot be
// read; record, however, is read in place.
bool Image::Serialize(std::FILE* file, bool load) {
    if (!file) return false;
    std::int32_t c = columns, r = rows, bits = BitsForMaxValue(maxValue);
    bool isColour = colour;
    // The ranges go as doubles: 32-bit images reach past an int.
    double low = static_cast<double>(displayLow), high = static_cast<double>(displayHigh);
    double z = zoom, b = intercept, m = slope;
    if (!SerializeInt(file, c, load) || !SerializeInt(file, r, load) || !SerializeInt(file, bits, load) ||
        !SerializeBool(file, isColour, load) || !SerializeDouble(file, low, load) || !SerializeDouble(file, high, load) ||
        !SerializeDouble(file, z, load) || !SerializeDouble(file, b, load) || !SerializeDouble(file, m, load) ||
        !record.Serialize(file, load))
        return false;
    const std::size_t rowData = static_cast<std::size_t>(c) * static_cast<std::size_t>(colour ? 3 : bytesPerPixel);
    if (!load) {
        // Rows are written without their padding, so the file does not depend on the row alignment
        // in memory.
        for (int y = 0; y < rows; ++y)
            if (std::fwrite(pixels.data() + static_cast<std::size_t>(y) * rowBytes, 1, rowData, file) != rowData)
                return false;
        // Flushing here brings out a write error, such as a full disk, while it can still be
        // returned.
        return std::fflush(file) == 0;
    }
    // Checked before the sizes are used for an allocation. The product is taken in 64 bits, so two
    // large ints cannot overflow it.
    if (c <= 0 || r <= 0 || bits < 1 || bits > 32 || static_cast<std::int64_t>(c) * r > kLargestUndoPixels) return false;
    // A matching layout reuses the buffer, which also keeps the palette and the corner and side
    // texts that Allocate would drop.
    if (c != columns || r != rows || bits != BitsForMaxValue(maxValue) || isColour != colour || !HasPixels()) {
        // Reallocation keeps the palette the image shares.
        GrayPalette* shared = ownsPalette ? nullptr : palette;
        if (!Allocate(c, r, bits, shared, isColour)) return false;
    }
    // Computed again from the members, because Allocate may just have changed them.
    const std::size_t bytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bytesPerPixel);
    for (int y = 0; y < rows; ++y)
        if (std::fread(pixels.data() + static_cast<std::size_t>(y) * rowBytes, 1, bytes, file) != bytes) return false;
    // Set after a possible Allocate, which resets these fields. A double holds integers exactly up
    // to 2^53, so 32-bit ranges come back unchanged.
    displayLow = static_cast<std::int64_t>(low);
    displayHigh = static_cast<std::int64_t>(high);
    zoom = z;
    intercept = b;
    slope = m;
    modified = true;
    return true;
}

// --- pixel access ---

int Image::GetPixelAt(std::int64_t index) const {
    if (pixelCount <= 0 || pixels.empty()) return 0;
    // The unsigned comparison catches negative indexes too, since they turn into huge numbers:
    // both -1 and an index past the end read the last pixel.
    if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(pixelCount)) index = pixelCount - 1;
    return LoadValue(pixels.data() + Offset(index), bytesPerPixel);
}

// Each coordinate outside the image goes to the last column or row, negative ones included: column
// -1 of 512 becomes 511, not 0.
std::int64_t Image::GetPixelIndex(int row, int column) const {
    if (columns <= 0 || rows <= 0) return 0;
    if (static_cast<unsigned>(column) >= static_cast<unsigned>(columns)) column = columns - 1;
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows)) row = rows - 1;
    return static_cast<std::int64_t>(row) * columns + column;
}

int Image::GetPixel(int row, int column) const {
    if (pixels.empty()) return 0;
    if (static_cast<unsigned>(column) >= static_cast<unsigned>(columns)) column = columns - 1;
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(rows)) row = rows - 1;
    return LoadValue(pixels.data() + static_cast<std::size_t>(row) * rowBytes +
                         static_cast<std::size_t>(column) * static_cast<std::size_t>(bytesPerPixel),
                     bytesPerPixel);
}

// Negative positions give 0, while those past the right or bottom edge take the nearest edge pixel
// through GetPixel or GetPixelIndex. Colour gives the mean of the three bytes, cut to a whole
// number: 10, 20 and 33 give 21.
int Image::GetGrayValue(int row, int column) const {
    if (row < 0 || column < 0) return 0;
    if (!colour) return GetPixel(row, column);
    if (pixels.empty()) return 0;
    const std::uint8_t* p = pixels.data() + Offset(GetPixelIndex(row, column));
    return (p[0] + p[1] + p[2]) / 3;
}

// The untyped pointer must come from an Image; null gives 0. The column comes before the row here,
// unlike in GetGrayValue.
double Image::GrayValueMeasure(int column, int row, void* image, int /*mode*/) {
    return image ? static_cast<const Image*>(image)->GetGrayValueXY(column, row) : 0.0;
}

// Indexed as [column][row], with count columns and n rows from the truncated origin. Null means
// that the matrix could not be made; otherwise it is handed to the caller and not kept here.
double** Image::GetGrayMatrix(const Point2D& origin, int count, int n) const {
    double** m = AllocMatrix(count, n);
    if (!m) return nullptr;
    const int x0 = static_cast<int>(origin.x), y0 = static_cast<int>(origin.y);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < count; ++k) m[k][i] = GetGrayValue(y0 + i, x0 + k);
    return m;
}

int Image::GetGrayAt(std::int64_t index) const {
    if (!colour) return GetPixelAt(index);
    if (pixelCount <= 0 || pixels.empty()) return 0;
    if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(pixelCount)) index = pixelCount - 1;
    const std::uint8_t* p = pixels.data() + Offset(index);
    return (p[0] + p[1] + p[2]) / 3;
}

double Image::GetValueAt(double x, double y) const {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (pixels.empty() || x < 0 || y < 0 || ix >= columns || iy >= rows) return 0;
    const double fx = x - ix, fy = y - iy;
    const int ix1 = std::min(ix + 1, columns - 1), iy1 = std::min(iy + 1, rows - 1);
    if (InteractiveDrag()) return GetPixel(fy < 0.5 ? iy : iy1, fx < 0.5 ? ix : ix1);
    const double p00 = GetPixel(iy, ix), p10 = GetPixel(iy, ix1), p01 = GetPixel(iy1, ix), p11 = GetPixel(iy1, ix1);
    // A colour pixel is three channels packed in one number, so plain arithmetic would carry
    // between them; BlendColors mixes each pair instead, first along x and then along y.
    if (colour) {
        const auto c = [](double v) { return static_cast<std::uint32_t>(v); };
        const std::uint32_t top = BlendColors(c(p00), 1 - fx, c(p10), fx);
        const std::uint32_t bottom = BlendColors(c(p01), 1 - fx, c(p11), fx);
        return BlendColors(top, 1 - fy, bottom, fy);
    }
    return (p00 * (1 - fx) + p10 * fx) * (1 - fy) + (p01 * (1 - fx) + p11 * fx) * fy;
}

void Image::SetPixelAt(std::int64_t index, std::int64_t value) {
    modified = true;
    if (pixelCount <= 0 || pixels.empty()) return;
    if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(pixelCount)) index = pixelCount - 1;
    // The upper limit is skipped for colour, where maxValue is 255 but a packed pixel uses 24
    // bits.
    if (!colour && value > maxValue) value = maxValue;
    if (value < 0) value = 0;
    StoreValue(pixels.data() + Offset(index), bytesPerPixel, value);
}

void Image::SetPixel(int row, int column, std::int64_t value) { SetPixelAt(GetPixelIndex(row, column), value); }

void Image::SetGray(std::int64_t value, int row, int column) {
    if (!colour) return SetPixel(row, column, value);
    modified = true;
    if (pixels.empty()) return;
    std::uint8_t* p = pixels.data() + Offset(GetPixelIndex(row, column));
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// Colour pixels are stored blue, green, red. A grey image gets the packed number with red on top,
// which SetPixelAt then limits to maxValue.
void Image::SetRGB(int red, int green, int blue, std::int64_t index) {
    if (!colour) {
        SetPixelAt(index, static_cast<std::int64_t>(red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
        return;
    }
    modified = true;
    if (pixelCount <= 0 || pixels.empty()) return;
    if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(pixelCount)) index = pixelCount - 1;
    std::uint8_t* p = pixels.data() + Offset(index);
    p[0] = static_cast<std::uint8_t>(blue);
    p[1] = static_cast<std::uint8_t>(green);
    p[2] = static_cast<std::uint8_t>(red);
}

// Writes to the display copy, not to the pixels, and does nothing when there is no such copy. It
// leaves modified alone.
void Image::SetDisplayValue(std::int64_t value, std::int64_t index) {
    if (displayCache.empty() || displayBytesPerPixel <= 0 || pixelCount <= 0) return;
    if (static_cast<std::uint64_t>(index) >= static_cast<std::uint64_t>(pixelCount)) index = pixelCount - 1;
    const auto i = static_cast<std::size_t>(index), c = static_cast<std::size_t>(columns);
    StoreValue(displayCache.data() + i / c * DisplayRowBytes() + i % c * static_cast<std::size_t>(displayBytesPerPixel),
               displayBytesPerPixel, std::max<std::int64_t>(value, 0));
}

// Sets the start for a run of WriteNext calls. The position is clamped as in GetPixelIndex, and
// the pointer lasts until the buffer is replaced.
std::uint8_t* Image::SeekRow(int row, int column) {
    if (pixels.empty()) return nullptr;
    cursor = GetPixelIndex(row, column);
    return pixels.data() + Offset(cursor);
}

// The cursor counts pixels, so a run passes from one row to the next without regard to padding.
// Past the last pixel it writes nothing, whereas SetPixelAt would overwrite the last one.
void Image::WriteNext(std::int64_t value) {
    if (pixels.empty() || cursor < 0 || cursor >= pixelCount) return;
    if (!colour && value > maxValue) value = maxValue;
    if (value < 0) value = 0;
    std::uint8_t* p = pixels.data() + Offset(cursor);
    // The high byte is stored first, so a colour value here has blue on top and red lowest, the
    // reverse of the packing in SetRGB: 0x0000FF is pure red.
    if (bytesPerPixel == 3) {
        const auto u = static_cast<std::uint32_t>(value);
        p[0] = static_cast<std::uint8_t>(u >> 16);
        p[1] = static_cast<std::uint8_t>(u >> 8);
        p[2] = static_cast<std::uint8_t>(u);
    } else {
        StoreValue(p, bytesPerPixel, value);
    }
    ++cursor;
    modified = true;
}

// --- display range and units ---

bool Image::SetDisplayRange(std::int64_t low, std::int64_t high) {
    // An empty or reversed range becomes a narrow one around its middle: 100 to 100 gives 99 to
    // 101, and 200 to 100 gives 149 to 151.
    if (low >= high) {
        const std::int64_t m = (high + low + 1) / 2;
        low = m - 1;
        high = m + 1;
    }
    // Keeps the range at least 2 wide: with a maxValue of 255, a low of 255 drops to 253. high has
    // no upper limit and low may be negative.
    low = std::min(low, maxValue - 2);
    high = std::max({high, low + 2, std::int64_t{2}});
    const bool changed = low != displayLow || high != displayHigh;
    displayLow = low;
    displayHigh = high;
    // modified depends on the range the surface was cached with, while the return value compares
    // with the range before this call.
    if (surface && (low != cachedLow || high != cachedHigh)) modified = true;
    return changed;
}

// Turns the stored range into rescaled units, with half the width rather than the full one. With
// slope 1 and intercept 0, a range of 0 to 400 gives 200 and 199.5, rounded to 200. Without a
// rescale or a palette the outputs stay untouched.
bool Image::GetWindowLevel(int& halfWidth, int& centre) const {
    if (slope == 0 || !palette) return false;
    halfWidth = static_cast<int>(std::lround(static_cast<double>(displayHigh - displayLow) * slope * 0.5));
    centre = static_cast<int>(std::lround(static_cast<double>(displayLow + displayHigh - 1) * slope * 0.5 + intercept));
    return true;
}

// The inverse of GetWindowLevel: half-width 200 and centre 40 with slope 1 and intercept -1024
// give the stored range 864 to 1264. SetDisplayRange may still adjust it.
void Image::SetWindowLevel(int halfWidth, int centre) {
    if (slope == 0) return;
    const std::int64_t high = std::llround((centre + static_cast<double>(halfWidth) - intercept) / slope);
    const std::int64_t low = std::llround((centre - static_cast<double>(halfWidth) - intercept) / slope);
    SetDisplayRange(low, high);
}

// Both outputs are filled even when the result is false, which says that there is no rescale to
// apply.
bool Image::GetRescale(double& interceptOut, double& slopeOut) const {
    interceptOut = intercept;
    slopeOut = slope;
    return slope != 0;
}

std::int64_t Image::DisplayLevels() {
    EnsureDisplayProbed();
    return std::max(Display().paletteSize, 256);
}

std::size_t Image::DisplayRowBytes() const { return PaddedRowBytes(columns, std::max(displayBytesPerPixel, 1)); }

// --- geometry ---

double Image::GetZoom() const { return (map.screen.Width() + 0.0001) / (map.image.Width() + 0.0001); }

// Changes the part of the image that is shown, not the screen rectangle. -1 shows the whole image;
// other factors keep the centre. A screen width of 512 at factor 2 shows 256 columns, 128 to 384
// of 512.
bool Image::SetZoom(double factor) {
    if (factor == -1) {
        const Rect whole{0, 0, columns, rows};
        const bool changed = !(map.image == whole);
        map.image = whole;
        zoom = GetZoom();
        return changed;
    }
    if (factor <= 0.01 || columns <= 0 || rows <= 0) return false;
    const auto side = [](double wanted, int size) {
        // The floor is lowered for images smaller than 8 pixels, because clamp needs its lower
        // bound not to exceed the upper one.
        const int floor = std::min(kSmallestZoomSide, size);
        return std::clamp(static_cast<int>(wanted), floor, size);
    };
    const int w = side(map.screen.Width() / factor, columns);
    const int h = side(map.screen.Height() / factor, rows);
    // A change of at most one pixel each way is taken as rounding: nothing moves, and zoom keeps
    // its old value.
    if (std::abs(w - map.image.Width()) <= 1 && std::abs(h - map.image.Height()) <= 1) return false;
    const int cx = (map.image.left + map.image.right) / 2, cy = (map.image.top + map.image.bottom) / 2;
    // Near an edge the rectangle is pushed back inside the image, so the centre may shift.
    const int left = std::clamp(cx - w / 2, 0, columns - w), top = std::clamp(cy - h / 2, 0, rows - h);
    map.image = Rect{left, top, left + w, top + h};
    zoom = factor;
    return true;
}

// Only computes; the caller applies the result. The selection may be dragged in any direction, is
// cut to the part shown and must be at least 10 image pixels each way. The shift runs from the
// shown centre to the selection's: columns 100 to 200 within 0 to 500 give -100.
bool Image::ZoomToRect(const Rect& screenRect, double& zoomOut, Point2D& shift) const {
    Rect r = map.ScreenRectToImage(screenRect);
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.left = std::max(r.left, map.image.left), r.top = std::max(r.top, map.image.top);
    r.right = std::min(r.right, map.image.right), r.bottom = std::min(r.bottom, map.image.bottom);
    if (r.Width() <= 9 || r.Height() <= 9) return false;
    zoomOut = (map.screen.Width() + 0.0001) / (r.Width() + 0.0001);
    shift.x = (r.left + r.right) / 2.0 - (map.image.left + map.image.right) / 2.0;
    shift.y = (r.top + r.bottom) / 2.0 - (map.image.top + map.image.bottom) / 2.0;
    return zoomOut > 0.01;
}

// Two opposite corners are enough for upright rectangles, and touching edges count as inside. No
// other image counts as inside.
bool Image::IsShownInside(const Image* other) const {
    if (!other) return true;
    const Rect& o = other->map.screen;
    const auto inside = [&](int x, int y) { return x >= o.left && x <= o.right && y >= o.top && y <= o.bottom; };
    return inside(map.screen.left, map.screen.top) && inside(map.screen.right, map.screen.bottom);
}

// Empty outside the shown part. With a rescale the value is converted and labelled HU: 1064 with
// slope 1 and intercept -1024 reads 40. Millimetres appear only when both spacings are known.
std::string Image::FormatPixelReadout(int x, int y) const {
    const PointI p = map.ScreenToImage(x, y);
    if (!map.image.Contains(p)) return {};
    long value = GetGrayValue(p.y, p.x);
    const char* label = "I";
    if (slope != 0) {
        value = std::lround(value * slope + intercept);
        label = "HU";
    }
    char text[160];
    if (plane.spacingX > 0 && plane.spacingY > 0) {
        const Point2D mm = plane.PixelToMillimetres(p.x, p.y);
        std::snprintf(text, sizeof text, "pos=(%.2lf, %.2lf)mm = (%d, %d)pix, %s=%ld", mm.x, mm.y, p.x, p.y, label, value);
    } else {
        std::snprintf(text, sizeof text, "pos=(%d, %d)pix, %s=%ld", p.x, p.y, label, value);
    }
    return text;
}

Vector3D Image::PixelToPatient(double x, double y) const { return plane.PixelToPatient(x, y); }

void Image::SetPlaneGeometry(const Vector3D& position, const Vector3D& rowDirection, const Vector3D& columnDirection) {
    plane.SetPlane(position, rowDirection, columnDirection);
}

void Image::TransformPlane(const Vector3D& angles, const Vector3D& centre, const Vector3D& shift) {
    // Transform takes the shift first. The three arguments have the same type, so the compiler
    // would not notice a swap.
    plane.Transform(shift, angles, centre);
}

bool Image::AddPlaneIntersection(const Image& other, std::uintptr_t key) {
    // Nearly parallel planes cut far outside, if at all.
    if (std::abs(plane.NormalDot(other.plane)) > 0.9) return false;
    constexpr double kMargin = 7;
    Point2D p1, p2;
    if (!plane.ReferenceLine(other.plane, p1, p2, kMargin, kMargin, columns - kMargin, rows - kMargin)) return false;
    Polygon2D* line = polygons.GetOrAddForCurve(key);
    if (!line) return false;
    // The key's polygon is reused, so a repeated call replaces the line instead of adding points
    // to it.
    line->RemoveAll();
    line->Add(p1);
    line->Add(p2);
    return true;
}

// Seconds by which this image is later than the other. 0 also stands for images that cannot be
// compared because their size, depth or plane differs.
double Image::TimeFrom(const Image& other) const {
    if (bytesPerPixel != other.bytesPerPixel || columns != other.columns || rows != other.rows ||
        !plane.IsSamePlane(other.plane))
        return 0;
    double t;
    // A negative mid-scan time counts as unset, and one unset time sends both images to the
    // acquisition time, so the two clocks are never mixed.
    if (plane.midScanTime < 0 || other.plane.midScanTime < 0) {
        DateTime a = plane.acquired, b = other.plane.acquired;
        t = a.GetSeconds() - b.GetSeconds();
    } else {
        t = plane.midScanTime - other.plane.midScanTime;
    }
    // Differences below a hundredth of a second or above half an hour are reported as 0 too.
    if (std::abs(t) < 0.01 || std::abs(t) > 1800) return 0;
    return t;
}

// Tests samples, not every pixel: five probes first, which settle most filled images quickly, then
// a grid. For 512 by 512 the grid step is 256 / 8 = 32, so 256 samples. The probes accept only 0,
// while the grid also lets 1 pass.
bool Image::IsBlank() const {
    if (pixels.empty()) return true;
    const int cx = columns / 2, cy = rows / 2;
    const PointI probes[] = {{cx, cy}, {4, cy}, {columns - 1 - 4, cy}, {cx, 4}, {cx, rows - 1 - 4}};
    for (const PointI& p : probes)
        if (GetGrayValue(std::max(p.y, 0), std::max(p.x, 0)) > 0) return false;
    const int step = std::max(std::max(cx, cy) / 8, 8);
    for (int y = 0; y < rows; y += step)
        for (int x = 0; x < columns; x += step)
            if (GetGrayValue(y, x) > 1) return false;
    return true;
}

bool& Image::CompareSameModality() {
    static bool flag = false;
    return flag;
}

// Off until the flag is set. It compares file names, and only when both images match the same one
// of the four modalities; other pairs never differ here.
bool Image::DiffersFromSameModality(const Image& other) const {
    if (!CompareSameModality()) return false;
    for (const char* modality : {"CR", "DX", "MG", "US"})
        if (record.MatchesModality(modality) && other.record.MatchesModality(modality))
            return std::strcmp(record.GetField(rec::Filename), other.record.GetField(rec::Filename)) != 0;
    return false;
}

// Text that is not a number counts as 0. Subtracting the two comparisons gives the sign without
// the overflow that na - nb could have.
int Image::CompareByNumber(const Image* a, const Image* b) {
    const int na = std::atoi(a->record.GetField(rec::ImgNumber)), nb = std::atoi(b->record.GetField(rec::ImgNumber));
    return (na > nb) - (na < nb);
}

// Orders by the sign of the distance that b's plane reports for a's position, so the direction of
// the order comes from b's plane.
int Image::CompareByPosition(const Image* a, const Image* b) {
    double distance = 0;
    b->plane.PatientToPixel(a->plane.position, &distance);
    return (distance > 0) - (distance < 0);
}

// A tie may also mean that TimeFrom could not compare the two, so 0 does not prove equal times.
int Image::CompareByTime(const Image* a, const Image* b) {
    const double t = a->TimeFrom(*b);
    return (t > 0) - (t < 0);
}

// Multiplied in 64 bits and then cut to whole pixels: 513 columns at 50 percent become 256.
bool Image::ScaleByPercent(int percent) {
    if (percent <= 0) return false;
    return Rescale(static_cast<int>(static_cast<std::int64_t>(columns) * percent / 100),
                   static_cast<int>(static_cast<std::int64_t>(rows) * percent / 100));
}

// --- undo copy ---

bool Image::SwapToDisk(bool save) {
    if (!save) {
        // The full range is set even when there is no undo copy to read; a successful Serialize
        // then replaces it with the saved one.
        SetDisplayRange(0, maxValue);
        if (tempFile.empty() || tempFile == kUndoAllowed) return false;
        std::FILE* file = std::fopen(tempFile.c_str(), "rb");
        if (!file) return false;
        BusyCursorScope busy;
        const bool ok = Serialize(file, true);
        std::fclose(file);
        modified = true;
        // Cleared only after a complete read. The file stays, so the same copy can be restored
        // again after later changes.
        if (ok) pixelsChanged = false;
        return ok;
    }
    // Called before every change in place, whether or not an undo copy is kept.
    pixelsChanged = true;
    // Once a copy exists it is not written again, so undo goes back to the state before the first
    // change, not the latest one.
    if (tempFile != kUndoAllowed) return !tempFile.empty();
    if (!HasPixels()) return false;
    const std::string folder = ImageHost().TempFolder();
    if (folder.empty()) return false;
    BusyCursorScope busy;
    // Made exclusively (owner-only) in the program's private folder: no
    // other process can have placed or can read the patient's pixels.
    std::string name = folder + "/" + kUndoPrefix + "XXXXXX" + kUndoSuffix;
    const int fd = ::mkstemps(name.data(), static_cast<int>(std::strlen(kUndoSuffix)));
    if (fd < 0) return false;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    std::FILE* file = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed here; afterwards fclose does it.
    if (!file) {
        ::close(fd);
        ::unlink(name.c_str());
        return false;
    }
    const bool ok = Serialize(file, false);
    // fclose comes first in the condition so that the file is closed even when Serialize failed.
    // Its own result counts because buffered data may fail to be written only then.
    if (std::fclose(file) != 0 || !ok) {
        ::unlink(name.c_str());
        return false;
    }
    // Stored only after a complete write; after a failure the marker remains, and the next call
    // tries again.
    tempFile = name;
    return true;
}

// Compares addresses, not contents, and walks the list from the start. The result counts from 0,
// with -1 for null or an image not in the list.
int ImageSequence::IndexOf(const Image* image) const {
    if (!image) return -1;
    int i = 0;
    for (auto* n = First(); n; n = n->next, ++i)
        if (n->element == image) return i;
    return -1;
}

}  // namespace ws
