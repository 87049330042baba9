// Loading a CAImage into its pixel stages and carrying the display changes
// (zoom, fit, window, inversion, flip, rotation) into them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>

#include "acq/dicomkit/LDicomDS.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/imageobject/WindowLimits.h"
#include "acq/pixelpipe/PixelPipeline.h"

namespace imageobject {

namespace {

// The 0.5 % cut at each end of the histogram, the automatic window.
constexpr double kAutomaticWindowCut = 0.005;
// The zoom an image is first shown at.
constexpr double kInitialZoom = 0.5;
// The thumbnail's background: the button face of the thumbnail bar.
constexpr QRgb kButtonFace = 0xFFF0F0F0;

// Entry i is grey i, so the output stage's bytes can be copied into the indexed bitmap unchanged
// and show as their own grey level.
QVector<QRgb> GreyPalette() {
    QVector<QRgb> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
    return palette;
}

// Exchanges the values a and b and passes others through. Nested calls exchange two separate
// pairs: with 0/1 inside and 2/3 outside, 0 becomes 1 and 3 becomes 2.
std::uint16_t SwapCorner(std::uint16_t orientation, std::uint16_t a, std::uint16_t b) {
    if (orientation == a) return b;
    if (orientation == b) return a;
    return orientation;
}

}  // namespace

// The order matters: attributes size the stages, samples fill them, the window is chosen from the
// samples, and the presentation state then changes window and geometry before ScaleTo renders the
// display. Each failure returns early with Status telling how far it got; an empty file name
// returns without touching Status.
void CAImage::Load() {
    if (GetFileName().empty()) return;
    if (FromBareName) SetFile(GetFileName(), CurrentImageEnvironment()->imageStoragePath / GetFileName());
    DeriveSidecarPaths();
    dicomkit::LDicomDS file;
    if (const int result = file.LoadDS(GetFilePath()); result != dicomkit::kSuccess) {
        LogLoadFailure(result, GetFilePath());
        Status = kStatusUnreadable;
        return;
    }
    // Each load judges the file and its presentation state afresh: a refusal
    // of an earlier load (an unsupported rotation in a ".pre" since replaced)
    // is no verdict on this one.
    const bool loadedBefore = Status != kStatusNotLoaded || PixelsLoaded;
    // loadedBefore has to be read ahead of this line, which turns an earlier refusal into the very
    // status that test takes for a first load.
    if (Status == kStatusUnsupported) Status = kStatusNotLoaded;
    if (!ReadAttributesFrom(file) || Status == kStatusUnsupported) return;
    // ApplyStoredTransform toggles and adds to these three, while the samples come fresh from the
    // file. A flip bit left from the last load would be toggled off although the new samples had
    // just been flipped.
    AppliedRotation = 0;
    FlipState = 0;
    Orientation = 0;
    // The display is rendered again from the new samples, never kept from
    // the stages of the earlier load.
    if (loadedBefore) ReleaseStages();
    if (!LoadSamplesFrom(file)) return;
    // Runs before the presentation state is applied, so that OriginalCentre and OriginalWidth keep
    // the image's own window and not the stored one.
    ChooseLoadedWindow();
    const pixelpipe::SampleStatistics statistics = pixelpipe::ComputeSampleStatistics(*ModalityStage);
    MeanSample = statistics.mean;
    SampleDeviation = statistics.deviation;

    if (PresentationState.Load() == 1) {
        PresentationState.ApplyTo(StoredAttributes);
        // ApplyStoredTransform reads CurrentAttributes, so the copy has to come first.
        CurrentAttributes.CopyFrom(StoredAttributes);
        if (ApplyStoredTransform() == 0) {
            Status = kStatusUnsupported;
            return;
        }
    } else {
        StoredAttributes.Reset(OriginalCentre, OriginalWidth);
        CurrentAttributes.Reset(OriginalCentre, OriginalWidth);
    }
    // ScaleTo returns nothing; its outcome is read from Status.
    ScaleTo(kInitialZoom);
    if (Status != kStatusReady) return;
    DrawThumbnail();
    Status = kStatusReady;
}

bool CAImage::LoadSamplesFrom(const dicomkit::LDicomDS& file) {
    dicomkit::KitImage pixels;
    // Widened before multiplying: 65535 x 65535 does not fit a 32-bit int.
    const std::size_t count = std::size_t{Rows} * Columns;
    // 512 x 512 at 16 bits is 262144 samples and 524288 bytes. A depth of 12 would divide to one
    // byte per sample, but the check below admits 8 and 16 alone.
    const std::size_t bytes = count * (BitsAllocated / 8);
    // The stages are sized from the attributes: decoded pixels of another
    // geometry or depth, or shorter than the attributes say, are refused,
    // never copied past either end.
    if (file.GetImage(pixels) != dicomkit::kSuccess || (BitsAllocated != 8 && BitsAllocated != 16) || count == 0 ||
        pixels.rows != Rows || pixels.columns != Columns || pixels.bitsAllocated != BitsAllocated ||
        pixels.samplesPerPixel != 1 || pixels.samples.size() < bytes) {
        Status = kStatusUnreadable;
        return false;
    }
    return BuildModalityStage(pixels.samples.data(), bytes);
}

// Copies the raw samples into a temporary input stage, reduces them to their stored bits and
// derives the modality stage that the display, statistics and sample queries work from. The caller
// answers for `samples` holding `bytes` bytes and for the input stage having room for them.
bool CAImage::BuildModalityStage(const void* samples, std::size_t bytes) {
    const std::uint32_t count = std::uint32_t{Rows} * Columns;
    InputStage = pixelpipe::CreateInputStage(SampleType, BitsAllocated, BitsStored, HighBit, count);
    if (InputStage == nullptr || InputStage->GetSamples() == nullptr) {
        InputStage.reset();
        Status = kStatusNotBuilt;
        return false;
    }
    std::memcpy(InputStage->GetSamples(), samples, bytes);
    // Works in place on the copied samples, so it belongs between the copy and the making of the
    // modality stage.
    InputStage->ExtractStoredBits();
    PixelsLoaded = 1;
    ModalityStage = pixelpipe::CreateModalityStage(InputStage.get());
    // Dropped whether or not the modality stage was made; from here on the image works from the
    // modality stage alone.
    InputStage.reset();
    if (ModalityStage == nullptr || ModalityStage->GetSamples() == nullptr) {
        ModalityStage.reset();
        Status = kStatusNotBuilt;
        return false;
    }
    return true;
}

// Needs a modality stage. A width below 1 counts as no window and is replaced from the histogram;
// a usable one from the attributes stays. Either way the result is kept as the original window, to
// which Load resets the attributes when no presentation state applies.
void CAImage::ChooseLoadedWindow() {
    if (WindowWidth < 1) ModalityStage->HistogramWindow(kAutomaticWindowCut, WindowCentre, WindowWidth);
    OriginalCentre = WindowCentre;
    OriginalWidth = WindowWidth;
    double lowest = 0, highest = 0;
    ModalityStage->GetMinMax(lowest, highest);
    MinSample = static_cast<std::int32_t>(lowest);
    MaxSample = static_cast<std::int32_t>(highest);
}

// A bare pointer carries no length: the caller must supply Rows x Columns samples of two bytes
// each.
void CAImage::LoadFromBuffer(const std::uint16_t* samples) { LoadScannedSamples(samples); }

void CAImage::LoadFromBuffer(std::span<const std::uint8_t> samples) {
    // 1000 x 1000 needs 2000000 bytes. A longer buffer is accepted and its tail ignored.
    if (samples.size() < std::size_t{Rows} * Columns * 2) {
        Status = kStatusUnreadable;
        return;
    }
    LoadScannedSamples(samples.data());
}

// The counterpart of Load for samples in memory: size and bit depths must already be set on the
// image, and no presentation state is read.
void CAImage::LoadScannedSamples(const void* samples) {
    if (samples == nullptr || Rows == 0 || Columns == 0 || BitsAllocated == 0 || BitsStored == 0 ||
        BitsStored > BitsAllocated) {
        Status = kStatusUnreadable;
        return;
    }
    AppliedRotation = 0;
    FlipState = 0;
    Orientation = 0;
    // The scanned samples are unsigned 16-bit.
    SampleType = pixelpipe::kUnsigned16;
    if (!BuildModalityStage(samples, std::size_t{Rows} * Columns * 2)) return;
    ChooseLoadedWindow();
    ScaleTo(kInitialZoom);
    if (Status != kStatusReady) return;
    DrawThumbnail();
    Status = kStatusReady;
}

// Carries the stored settings into the modality stage alone, since Load renders the display
// afterwards. The flip comes before the rotation, an order RestoreStoredDisplay repeats; for
// quarter turns the reverse order gives a different picture. Returns 1 when applied, 0 for an
// angle that is no multiple of a quarter turn.
int CAImage::ApplyStoredTransform() {
    const CImgAttb& set = CurrentAttributes;
    WindowCentre = set.VoiCentre;
    Inverted = set.InvertLut;
    // A stored width of 0 becomes 1, the narrowest window used here.
    WindowWidth = std::max(set.VoiWidth, 1.0);
    if (set.HorizontalFlip) {
        pixelpipe::FlipStage(ModalityStage.get(), Columns, Rows, true, false);
        FlipState ^= kFlippedHorizontally;
        Orientation = SwapCorner(SwapCorner(Orientation, 0, 1), 2, 3);
    }
    const unsigned angle = set.Rotation;
    if (angle == 0) return 1;
    if (angle != 90 && angle != 180 && angle != 270) {
        Status = kStatusUnsupported;
        return 0;
    }
    // RotateStage takes the sizes from before the turn. For 800 columns by 600 rows turned by 90,
    // the members become 600 by 800 while the call still receives 800 and 600.
    const std::uint16_t oldColumns = Columns, oldRows = Rows;
    if (angle != 180) std::swap(Rows, Columns);
    pixelpipe::RotateStage(ModalityStage.get(), oldColumns, oldRows, static_cast<int>(angle));
    AppliedRotation = static_cast<std::uint16_t>((AppliedRotation + angle) % 360);
    // Counts quarter turns modulo 4: from 1, a turn of 270 gives (1 + 3) % 4 = 0.
    Orientation = static_cast<std::uint16_t>((Orientation + angle / 90) % 4);
    NormaliseOrientation();
    return 1;
}

// Rebuilds everything below the modality stage: scaled stage, output stage, bitmap. Each zoom
// starts from the full samples, so repeated zooming loses no detail. Success and failure are
// reported through Status.
void CAImage::ScaleTo(double zoom) {
    if (ModalityStage == nullptr) return;
    // The comparison is exact. ReplaceModalitySamples relies on that: it shifts Zoom slightly so
    // that the same zoom is rendered again from changed samples.
    if (zoom == Zoom && !DisplayBitmap.isNull() && DisplayBitmap.width() == DisplayWidth &&
        DisplayBitmap.height() == DisplayHeight)
        return;
    Zoom = zoom;
    const double width = Columns * zoom, height = Rows * zoom;
    // Fractions are cut off: 1001 columns at 0.5 give 500. A size below 1 or beyond 16 bits
    // becomes 0, which ends in kStatusNotBuilt at the latest when QImage turns out null.
    DisplayWidth = width >= 1 && width <= 65535 ? static_cast<std::uint16_t>(width) : 0;
    DisplayHeight = height >= 1 && height <= 65535 ? static_cast<std::uint16_t>(height) : 0;
    DisplayBitmap = QImage();
    ScaledStage.reset();
    // With the old output stage gone, ApplyWindow creates one of the new size instead of refilling
    // one of the old size.
    OutputStage.reset();
    ScaledStage = pixelpipe::CreateDisplayStage(ModalityStage.get(), Columns, Rows, DisplayWidth, DisplayHeight);
    ApplyWindow();
    // On this path the bitmap stays null, which RefreshBitmap and DrawThumbnail take as nothing to
    // draw.
    if (ScaledStage == nullptr || ScaledStage->GetSamples() == nullptr || OutputStage == nullptr ||
        OutputStage->GetOutput() == nullptr) {
        Status = kStatusNotBuilt;
        return;
    }
    DisplayBitmap = QImage(DisplayWidth, DisplayHeight, QImage::Format_Indexed8);
    if (DisplayBitmap.isNull()) {
        Status = kStatusNotBuilt;
        return;
    }
    DisplayBitmap.setColorTable(GreyPalette());
    RefreshBitmap();
    Status = kStatusReady;
}

// Picks the zoom of the tighter side. A 1000 x 500 box has aspect 2; a 2000 x 2000 image has
// aspect 1, so the height decides: 500 / 2000 = 0.25.
void CAImage::FitTo(unsigned width, unsigned height) {
    if (ModalityStage == nullptr || Columns == 0 || Rows == 0 || height == 0) return;
    const double boxAspect = static_cast<double>(width) / height;
    const double imageAspect = static_cast<double>(Columns) / Rows;
    double zoom = boxAspect < imageAspect ? static_cast<double>(width) / Columns : static_cast<double>(height) / Rows;
    // Fitting shrinks but does not enlarge: a small image in a large box stays at zoom 1.
    zoom = std::min(zoom, 1.0);
    if (zoom == Zoom) return;
    ScaleTo(zoom);
}

void CAImage::ZoomOrFit(unsigned width, unsigned height, bool useZoom, double zoom) {
    if (ModalityStage == nullptr) return;
    if (useZoom) ScaleTo(zoom);
    else FitTo(width, height);
}

std::uint8_t CAImage::LowOutput() const {
    // MONOCHROME1 shows its lowest value white; the user's inversion
    // exchanges that again.
    const bool inverse = (PhotometricCode == 1) != (Inverted != 0);
    // MONOCHROME1 without inversion gives 255, with inversion 0; other codes give the opposite.
    return inverse ? 255 : 0;
}

// Brings the output stage up to date with window and inversion, refilling an existing one or
// creating it. The bitmap is untouched, so a visible change also needs RefreshBitmap.
void CAImage::ApplyWindow() {
    if (ScaledStage == nullptr) return;
    const std::uint8_t low = LowOutput();
    const std::uint8_t high = static_cast<std::uint8_t>(255 - low);
    if (OutputStage != nullptr) {
        OutputStage->Rewindow(ScaledStage.get(), WindowCentre, WindowWidth, low, high, 0);
        return;
    }
    OutputStage = pixelpipe::CreateOutputStage(ModalityStage.get(), ScaledStage.get(), WindowCentre, WindowWidth, low,
                                               high, DisplayWidth, DisplayHeight);
}

// Copies the output into the bitmap and redraws a thumbnail that already exists. The first
// thumbnail is made by the load methods.
void CAImage::RefreshBitmap() {
    if (DisplayBitmap.isNull()) return;
    const std::uint8_t* output = OutputStage != nullptr ? OutputStage->GetOutput() : nullptr;
    if (output != nullptr && DisplayBitmap.width() == DisplayWidth && DisplayBitmap.height() == DisplayHeight) {
        // QImage aligns its lines to four bytes while the output is packed, hence the copy line by
        // line: at width 750 the stride is 752 and two bytes are zeroed.
        const int stride = static_cast<int>(DisplayBitmap.bytesPerLine());
        for (int y = 0; y < DisplayHeight; ++y) {
            std::uint8_t* line = DisplayBitmap.scanLine(y);
            std::memcpy(line, output + static_cast<std::size_t>(y) * DisplayWidth, DisplayWidth);
            std::memset(line + DisplayWidth, 0, static_cast<std::size_t>(stride - DisplayWidth));
        }
    }
    if (!ThumbnailBitmap.isNull()) DrawThumbnail();
}

// Drawn from the display bitmap, so it carries the current window, inversion and orientation. The
// aspect here is height over width, the reverse of FitTo: 2000 rows by 1000 columns give 2, a
// picture half the box wide and centred.
void CAImage::DrawThumbnail() {
    if (DisplayBitmap.isNull() || Rows == 0 || Columns == 0) return;
    // QPainter cannot paint on an indexed image, so the thumbnail is RGB although its source is
    // grey.
    ThumbnailBitmap = QImage(kThumbnailSize, kThumbnailSize, QImage::Format_RGB32);
    ThumbnailBitmap.fill(kButtonFace);
    const float imageAspect = static_cast<float>(Rows) / Columns;
    const float boxAspect = 1.0f;
    QRect target;
    if (boxAspect < imageAspect) {
        const int width = static_cast<int>(kThumbnailSize / imageAspect);
        target = QRect((kThumbnailSize - width) / 2, 0, width, kThumbnailSize);
    } else {
        const int height = static_cast<int>(kThumbnailSize * imageAspect);
        target = QRect(0, (kThumbnailSize - height) / 2, kThumbnailSize, height);
    }
    QPainter painter(&ThumbnailBitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, DisplayBitmap);
}

// The samples stay as they are; inversion merely exchanges the output's two ends through
// LowOutput.
void CAImage::ToggleInvert(bool refresh) {
    Inverted = Inverted ? 0 : 1;
    ApplyWindow();
    if (refresh) RefreshBitmap();
}

void CAImage::ChangeWindow(double centreDelta, double widthDelta) {
    if (Status != kStatusReady || (centreDelta == 0 && widthDelta == 0)) return;
    WindowCentre += centreDelta;
    // Narrowing a width of 30 by 50 gives 1, not -20.
    WindowWidth = std::max(WindowWidth + widthDelta, 1.0);
    ClampWindow(WindowCentre, WindowWidth);
    ApplyWindow();
    RefreshBitmap();
}

void CAImage::SetWindow(double centre, double width) {
    // Written as a negation so that a NaN width is refused too. Widths between 0 and 1 pass and
    // are raised to 1.
    if (Status != kStatusReady || !(width > 0) || !std::isfinite(centre)) return;
    WindowCentre = centre;
    WindowWidth = std::max(width, 1.0);
    ClampWindow(WindowCentre, WindowWidth);
    ApplyWindow();
    RefreshBitmap();
}

// Both stages are flipped so that the full and the scaled samples stay in the same orientation
// without scaling again.
void CAImage::FlipStages(bool horizontal, bool vertical) {
    pixelpipe::FlipStage(ModalityStage.get(), Columns, Rows, horizontal, vertical);
    pixelpipe::FlipStage(ScaledStage.get(), DisplayWidth, DisplayHeight, horizontal, vertical);
}

// The output stage is not flipped itself: ApplyWindow refills it from the flipped scaled stage.
// Without `refresh` the bitmap keeps the old picture, which lets a caller chain several changes
// and redraw once.
void CAImage::Flip(bool horizontal, bool vertical, bool refresh) {
    FlipStages(horizontal, vertical);
    if (horizontal) {
        FlipState ^= kFlippedHorizontally;
        Orientation = SwapCorner(SwapCorner(Orientation, 0, 1), 2, 3);
    }
    if (vertical) {
        FlipState ^= kFlippedVertically;
        // A vertical flip exchanges 0 with 3 and 1 with 2; the horizontal one above exchanges 0
        // with 1 and 2 with 3.
        Orientation = SwapCorner(SwapCorner(Orientation, 0, 3), 1, 2);
    }
    NormaliseOrientation();
    ApplyWindow();
    if (refresh) RefreshBitmap();
}

void CAImage::RotateStages(unsigned angle) {
    // Called with the sizes already exchanged for a quarter turn: the old
    // sizes are the new ones swapped.
    const bool quarter = angle == 90 || angle == 270;
    // An image of 800 columns by 600 rows arrives here as 600 by 800, so oldColumns is taken from
    // Rows, 800.
    const std::uint16_t oldColumns = quarter ? Rows : Columns, oldRows = quarter ? Columns : Rows;
    const std::uint16_t oldWidth = quarter ? DisplayHeight : DisplayWidth;
    const std::uint16_t oldHeight = quarter ? DisplayWidth : DisplayHeight;
    pixelpipe::RotateStage(ModalityStage.get(), oldColumns, oldRows, static_cast<int>(angle));
    pixelpipe::RotateStage(ScaledStage.get(), oldWidth, oldHeight, static_cast<int>(angle));
}

// Turns the existing display instead of scaling again. Angles other than 90, 180 and 270 are
// ignored.
void CAImage::Rotate(unsigned angle, bool refresh) {
    if (angle == 0 || (angle != 90 && angle != 180 && angle != 270)) return;
    if (angle != 180) {
        std::swap(DisplayWidth, DisplayHeight);
        std::swap(Rows, Columns);
    }
    if (!DisplayBitmap.isNull()) {
        // The bitmap must turn along with DisplayWidth and DisplayHeight: RefreshBitmap skips its
        // copy, and ScaleTo renders again, when the sizes disagree.
        QImage turned = DisplayBitmap.transformed(QTransform().rotate(angle));
        // RefreshBitmap writes one byte per pixel, so the turned image has to be indexed again if
        // Qt chose another format.
        if (turned.format() != QImage::Format_Indexed8)
            turned = turned.convertToFormat(QImage::Format_Indexed8, GreyPalette());
        DisplayBitmap = turned;
    }
    if (DisplayWidth > 1 && DisplayHeight > 1) RotateStages(angle);
    AppliedRotation = static_cast<std::uint16_t>((AppliedRotation + angle) % 360);
    Orientation = static_cast<std::uint16_t>(Orientation + angle / 90);
    // One subtraction is enough: the largest sum is 3 + 3 = 6, which becomes 2.
    if (Orientation > 3) Orientation = static_cast<std::uint16_t>(Orientation - 4);
    NormaliseOrientation();
    ApplyWindow();
    if (refresh) RefreshBitmap();
}

// Rewrites the record of flips and rotation, not the samples, to agree with Orientation. At most
// one rule applies: no flip, rotation 0 and Orientation 2 becomes rotation 180.
void CAImage::NormaliseOrientation() {
    struct Rule {
        std::uint16_t flips, rotation, orientation;
        bool setRotation;
        std::uint16_t value;
    };
    static constexpr Rule kRules[] = {
        {0, 0, 2, true, 180},  {0, 90, 3, true, 270}, {0, 270, 1, true, 90}, {0, 180, 0, true, 0},
        {1, 0, 1, true, 180},  {1, 180, 3, true, 0},  {2, 180, 1, true, 0},  {2, 0, 3, true, 180},
        {3, 270, 3, false, 0}, {3, 90, 1, false, 0},
    };
    for (const Rule& rule : kRules) {
        if (FlipState == rule.flips && AppliedRotation == rule.rotation && Orientation == rule.orientation) {
            if (rule.setRotation) AppliedRotation = rule.value;
            else FlipState = rule.value;
            break;
        }
    }
    // Both flips and a half turn cancel out. Flipping both ways takes Orientation from 0 to 2, a
    // turn of 180 brings it back to 0, and the record is cleared.
    if (FlipState == 3 && AppliedRotation == 180 && Orientation == 0) {
        FlipState = 0;
        AppliedRotation = 0;
    }
}

// Returns to the stored display from the flip and angle the caller says are in force. The steps
// run without refresh, and the bitmap is redrawn at the end.
void CAImage::RestoreStoredDisplay(unsigned width, unsigned height, int currentFlip, unsigned currentAngle) {
    CurrentAttributes.CopyFrom(StoredAttributes);
    const CImgAttb& set = CurrentAttributes;
    // The rotation lies on top of the flip, so it is undone first: a current 90 is completed by
    // 270. The flip is then corrected and the stored rotation applied.
    if (currentAngle != 0) Rotate(360 - currentAngle, false);
    if ((currentFlip != 0) != (set.HorizontalFlip != 0)) Flip(true, false, false);
    if (set.Rotation != 0) Rotate(set.Rotation, false);
    NormaliseOrientation();
    if ((Inverted != 0) != (set.InvertLut != 0)) ToggleInvert(false);
    // The window is left alone just when the loaded, stored and current ones all agree.
    if (OriginalCentre != set.VoiCentre || OriginalWidth != set.VoiWidth || WindowCentre != OriginalCentre ||
        WindowWidth != OriginalWidth) {
        WindowCentre = set.VoiCentre;
        WindowWidth = std::max(set.VoiWidth, 1.0);
    }
    // A displayed area without a magnification is fitted rather than shown
    // at zoom 0.
    if (set.DisplayedArea.PresentationSizeMode == kScaleToFit || !(set.DisplayedArea.Magnification > 0))
        FitTo(width, height);
    else
        ScaleTo(set.DisplayedArea.Magnification);
    // Needed even after ScaleTo or FitTo: both return early at an unchanged zoom, and the new
    // window would then not reach the bitmap.
    ApplyWindow();
    RefreshBitmap();
}

// Coordinates follow the image as currently flipped and turned. Outside it the result is 0, which
// a real sample may also be. Samples lie row by row: column 5 of row 2 in a 100-column image is
// index 205.
std::int32_t CAImage::GetModalitySample(int column, int row) const {
    if (ModalityStage == nullptr || column < 0 || row < 0 || column >= Columns || row >= Rows) return 0;
    return pixelpipe::SampleAt(*ModalityStage, static_cast<std::uint32_t>(row) * Columns + column);
}

// Takes display pixels, not image pixels: the same position means another sample at another zoom.
std::int32_t CAImage::GetScaledSample(int column, int row) const {
    if (ScaledStage == nullptr || column < 0 || row < 0 || column >= DisplayWidth || row >= DisplayHeight) return 0;
    return pixelpipe::SampleAt(*ScaledStage, static_cast<std::uint32_t>(row) * DisplayWidth + column);
}

// Without a modality stage it returns 0 and leaves both outputs untouched.
int CAImage::GetHistogram(std::unique_ptr<std::int32_t[]>& counts, std::uint32_t& length) const {
    return ModalityStage != nullptr ? ModalityStage->Histogram(counts, length) : 0;
}

// Coordinates count in full-size image samples, whatever the zoom. Without a modality stage it
// returns false and `result` stays as it was.
bool CAImage::GetRegionStatistics(int left, int top, int right, int bottom, RegionStatistics& result) const {
    return ModalityStage != nullptr &&
           pixelpipe::ComputeRegionStatistics(*ModalityStage, Columns, left, top, right, bottom, result);
}

}  // namespace imageobject
