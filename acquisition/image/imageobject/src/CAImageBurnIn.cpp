// Stored geometry mapped into the current frame, the overlay of
// annotations and print texts, shutter regions, and the burned-in copies
// made from them.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QFont>
#include <QPainter>
#include <QPolygon>

#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/imageobject/ImageEnvironment.h"
#include "acq/models/AnnModels.h"
#include "acq/pixelpipe/DiPixelRepresentationTemplate.h"
#include "acq/pixelpipe/PixelPipeline.h"
#include "acq/records/CPatient.h"
#include "acq/records/CStudy.h"

namespace imageobject {

namespace {

// The overlay's background: every other pixel is overlay.
constexpr QRgb kOverlayBackground = 0xFF00FF00;
// Dots per metre of 96 dpi: point sizes of the texts become pixels as the
// annotation models expect.
constexpr int kDotsPerMetre96 = 3780;
// Burned in, the two greys end far apart: red 0xC0 (192) gives 4094 − 3072 = 1022 and red 0x40
// (64) gives 4094 − 1024 = 3070 on the 12-bit scale.
constexpr QRgb kTextLight = 0xFFC0C0C0;
constexpr QRgb kTextDark = 0xFF404040;
// Where the imager pixel spacing is missing, the margins are taken at a
// typical CR pitch of 0.1 mm.
constexpr double kFallbackSpacing = 0.1;
// The 12-bit burn values: white outside the shutter, 4094 − 16 × red for
// the overlay; scaled onto the stage's own value range.
constexpr int kBurnWhite12 = 4095;

// Built anew for each operation, so that it follows the settings current at that moment. The two
// folders of the environment replace those inside fileSettings.
dicomfiles::CLeadToolsUtil FileUtility() {
    const auto environment = CurrentImageEnvironment();
    dicomfiles::DicomFileSettings settings = environment->fileSettings;
    settings.imageStoragePath = environment->imageStoragePath;
    settings.spoolerFolder = environment->spoolerFolder;
    return dicomfiles::CLeadToolsUtil(settings, {environment->log, &ImagePrompt(), environment->uids,
                                                 environment->text});
}

// 255 inside the region, 0 outside, one byte per pixel. The mask is null when the size is empty or
// memory runs out, and BurnIn then burns without a shutter.
QImage RegionMask(const QRegion& region, int width, int height) {
    QImage mask(width, height, QImage::Format_Grayscale8);
    if (mask.isNull()) return mask;
    mask.fill(0);
    for (const QRect& rect : region) {
        // A region may reach past the image, such as a circle near the edge, and memset would then
        // write outside the row. A rectangle wholly outside becomes empty, with bottom below top,
        // and the loop does not run.
        const QRect clipped = rect.intersected(QRect(0, 0, width, height));
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            std::memset(mask.scanLine(y) + clipped.left(), 255, static_cast<std::size_t>(clipped.width()));
    }
    return mask;
}

// Writes the burn values into one stage of type T.
template <typename T>
void BurnSamples(T* samples, int width, int height, double low, double white, const QImage& overlay,
                 const QImage* mask) {
    // The caller must have limited white to the range of T: converting a floating-point value that
    // does not fit an integer type is undefined.
    const T whiteSample = static_cast<T>(white);
    for (int y = 0; y < height; ++y) {
        T* row = samples + static_cast<std::size_t>(y) * width;
        const std::uint8_t* inside = mask != nullptr ? mask->constScanLine(y) : nullptr;
        const std::uint8_t* rgb = !overlay.isNull() && y < overlay.height() ? overlay.constScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            // The shutter goes first: outside it the pixel becomes white and the overlay is not
            // looked at, so annotations are cut off at its edge.
            if (inside != nullptr && inside[x] == 0) {
                row[x] = whiteSample;
                continue;
            }
            if (rgb != nullptr && x < overlay.width()) {
                const std::uint8_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
                // Only pure green is background. An edge pixel blended from text and green counts
                // as overlay and gets its value from its red part alone.
                if (!(r == 0 && g == 255 && b == 0)) {
                    // Red 0 to 255 gives 4094 down to 14, so the value cannot turn negative. With
                    // low 0 and white 65535, red 192 gives 1022 and then 65535 × 1022 / 4095,
                    // stored as 16355.
                    const int value12 = kBurnWhite12 - 1 - 16 * r;
                    row[x] = static_cast<T>(low + (white - low) * value12 / kBurnWhite12);
                }
            }
            // Applies to untouched image samples too, so that none lies above the white of the
            // shutter.
            if (row[x] > whiteSample) row[x] = whiteSample;
        }
    }
}

}  // namespace

// Mirrors along the file's horizontal axis first, then turns clockwise. Width and height are those
// of the frame after the turn: a 3000 × 2000 file at 90 degrees has width 2000 and height 3000,
// and (100, 200) goes to (1800, 100), or to (1800, 2900) when flipped. A result can equal width or
// height, one past the last pixel, so it suits drawing but not indexing samples.
annotation::POINT CAImage::MapPoint(int x, int y, int width, int height) const {
    const bool flip = CurrentAttributes.HorizontalFlip != 0;
    switch (CurrentAttributes.Rotation) {
        case 0: return flip ? annotation::POINT{width - x, y} : annotation::POINT{x, y};
        case 90: return flip ? annotation::POINT{width - y, height - x} : annotation::POINT{width - y, x};
        case 180: return flip ? annotation::POINT{x, height - y} : annotation::POINT{width - x, height - y};
        case 270: return flip ? annotation::POINT{y, x} : annotation::POINT{y, height - x};
        default: return {x, y};  // not mapped: such an image does not load
    }
}

// Draws on a background-coloured image of Columns × Rows and leaves the models holding the mapped
// points. The image is null when the frame is below the minimum size or cannot be allocated;
// BurnIn takes that as no overlay.
QImage CAImage::RenderOverlay(bool withText) {
    if (!IsMinimumSize()) return {};
    QImage overlay(Columns, Rows, QImage::Format_RGB888);
    if (overlay.isNull()) return overlay;
    overlay.fill(QColor::fromRgba(kOverlayBackground));
    overlay.setDotsPerMeterX(kDotsPerMetre96);
    overlay.setDotsPerMeterY(kDotsPerMetre96);
    QPainter painter(&overlay);

    records::CPatient* patient = GetPatient();
    records::CStudy* study = GetStudy();
    if (withText) {
        // Without a patient or study the overlay goes back as plain background: the annotations
        // further down are not drawn either.
        if (patient == nullptr || study == nullptr) return overlay;
        const auto environment = CurrentImageEnvironment();
        QFont font("Arial");
        // At 96 dpi these sizes are 32, 48 and 64 pixels high, so a 2500 pixel wide image gets 36
        // points, or 48 pixels.
        font.setPointSize(DisplayWidth < 2000 ? 24 : DisplayWidth < 3000 ? 36 : 48);
        painter.setFont(font);
        // A spacing from the file below a micrometre is no spacing.
        auto usable = [](double spacing) { return std::isfinite(spacing) && spacing > 1e-3 ? spacing : kFallbackSpacing; };
        const double spacingX = usable(ImagerPixelSpacing[0]);
        const double spacingY = usable(ImagerPixelSpacing[1]);
        // Millimetres to pixels, rounded by adding 0.5: a margin of 5 mm at a pitch of 0.15 mm is
        // 33.3, so 33 pixels.
        const int x = static_cast<int>(environment->printOffsetX / spacingX + 0.5);
        const int y = static_cast<int>(environment->printOffsetY / spacingY + 0.5);
        auto cut = [](const std::string& text, int most) { return QString::fromStdString(text).left(most); };
        const QString left = cut(patient->GetPatientID(), 64) + "\n" +
                             cut(patient->GetLastName() + ", " + patient->GetFirstName(), 128) + "\n" +
                             cut(patient->GetAge(), 8) + " " + cut(patient->GetSex(), 8);
        const QString right = cut(environment->facilityName, 64) + "\nEx: " + cut(study->GetStudyID(), 64) +
                              "\nAcc: " + cut(study->GetAccessionNumber(), 64) + "\n" +
                              cut(study->GetDisplayStudyDate(), 16) + "\n" + cut(study->GetDisplayStudyTime(), 16);
        const int tall = Rows;
        // Each text is drawn twice, dark and then light two pixels up and to the left, so that it
        // stays readable on both bright and dark image areas. The dark pass has to come first or
        // it would cover the light one.
        auto block = [&](const QString& text, QRect at, int alignment) {
            painter.setPen(QColor::fromRgba(kTextDark));
            painter.drawText(at, alignment, text);
            painter.setPen(QColor::fromRgba(kTextLight));
            painter.drawText(at.translated(-2, -2), alignment, text);
        };
        block(left, QRect(x, y, Columns, tall), Qt::AlignLeft | Qt::AlignTop);
        // The right edge is taken from DisplayWidth while the overlay is Columns wide, so the
        // block relies on zoom 1, which ExportBurnedIn sets beforehand.
        block(right, QRect(0, y, DisplayWidth - x, tall), Qt::AlignRight | Qt::AlignTop);
    }

    const annotation::RECT clip{0, 0, Columns, Rows};
    for (auto& model : CurrentAttributes.Annotations) {
        if (model == nullptr) continue;
        const int kind = model->m_nType;
        if (kind == annotation::kAnnMarker || kind == annotation::kAnnText) {
            // Markers and texts stay upright and keep their size: only the centre is mapped.
            // Bounds at (100, 200) of 80 × 40 have the centre (140, 220); turned by 90 degrees in
            // a frame 2000 wide it becomes (1780, 140), with corners (1740, 120) and (1820, 160).
            const annotation::Rect& b = model->m_rcBounds;
            const annotation::POINT centre = MapPoint(b.x + b.width / 2, b.y + b.height / 2, Columns, Rows);
            const annotation::POINT corners[2] = {{centre.x - b.width / 2, centre.y - b.height / 2},
                                                  {centre.x + b.width / 2, centre.y + b.height / 2}};
            model->SetPoints(corners, 2);
        } else {
            if (kind != annotation::kAnnLineMsr) model->SetClipRect(clip);
            if (kind == annotation::kAnnLineMsr || kind == annotation::kAnnTPLO) model->SetSpacing(ImagerPixelSpacing);
            std::vector<annotation::POINT> mapped;
            // Measurements are mapped point by point in their stored order, so they turn and
            // mirror with the image.
            for (const annotation::POINT& p : model->ImagePoints()) mapped.push_back(MapPoint(p.x, p.y, Columns, Rows));
            model->SetPoints(mapped.data(), static_cast<int>(mapped.size()));
        }
        model->Draw(painter);
    }
    return overlay;
}

// Returns 1 with a region in the current frame, or 0 with an empty one. Callers pass the result to
// BurnIn as shutterApplies, because an empty region taken as a shutter would turn the whole image
// white. The first shutter found wins; the others are not combined with it.
int CAImage::BuildShutterRegion(QRegion& region) const {
    region = QRegion();
    const CImgAttb& set = CurrentAttributes;
    if (set.Shutter.RectangleShutter) {
        const Rect& r = set.ShutterRect;
        // Mapping the centre avoids working out which corner becomes the top left. At a quarter
        // turn the sides change places: 400 × 600 becomes 600 × 400.
        const annotation::POINT centre = MapPoint(r.x + r.width / 2, r.y + r.height / 2, Columns, Rows);
        const bool quarter = set.Rotation == 90 || set.Rotation == 270;
        const int w = quarter ? r.height : r.width, h = quarter ? r.width : r.height;
        region = QRegion(centre.x - w / 2, centre.y - h / 2, w, h);
        return 1;
    }
    if (set.Shutter.CircularShutter) {
        const annotation::POINT centre = MapPoint(set.Shutter.CircleCentreX, set.Shutter.CircleCentreY, Columns, Rows);
        const int r = set.Shutter.CircleRadius;
        region = QRegion(centre.x - r, centre.y - r, 2 * r, 2 * r, QRegion::Ellipse);
        return 1;
    }
    // A vertex list counts even when the polygon flag is not set.
    if (set.Shutter.PolygonalShutter || set.Shutter.VertexCount > 0) {
        QPolygon polygon;
        // PolygonVertices has a fixed size, so the count is limited to it whatever the record
        // says.
        for (int i = 0; i < std::min(set.Shutter.VertexCount, kMaxShutterVertices); ++i) {
            const annotation::POINT p = MapPoint(set.PolygonVertices[i].x, set.PolygonVertices[i].y, Columns, Rows);
            polygon << QPoint(p.x, p.y);
        }
        // Fewer than three points enclose nothing; the image is then treated as having no shutter.
        if (polygon.size() >= 3) {
            region = QRegion(polygon, Qt::OddEvenFill);
            return 1;
        }
    }
    return 0;
}

// Overwrites the samples of the chosen stage in place, so whoever calls it on a shown image must
// restore or rebuild that stage. The overlay and region are not scaled here: they must already be
// in the pixels of that stage.
void CAImage::BurnIn(const QImage& overlay, bool shutterApplies, const QRegion& region, bool useScaledStage) {
    pixelpipe::DiMonoPixel* stage = useScaledStage ? ScaledStage.get() : ModalityStage.get();
    if (stage == nullptr || stage->GetSamples() == nullptr) return;
    const int width = useScaledStage ? DisplayWidth : Columns;
    const int height = useScaledStage ? DisplayHeight : Rows;
    // The loops in BurnSamples rely on width × height alone, so a stage of another size is left
    // unburned rather than overrun.
    if (stage->GetSampleCount() != static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height)) return;
    const QImage mask = shutterApplies ? RegionMask(region, width, height) : QImage();
    const QImage rgb = overlay.isNull() ? overlay : overlay.convertToFormat(QImage::Format_RGB888);
    // White is the top of the stage's value range (2^bits stored − 1), not
    // a fixed 12-bit 4095: a 16-bit image keeps its own scale.
    const double low = stage->GetRangeLow();
    const double white = stage->GetRangeHigh();
    void* samples = stage->GetSamples();
    const QImage* inside = shutterApplies && !mask.isNull() ? &mask : nullptr;
    // The range ends are doubles and may exceed the sample type, so they are limited before
    // BurnSamples converts them: a signed 16-bit stage with a range top of 65535 burns white as
    // 32767.
    switch (stage->RepresentationCode()) {
        case pixelpipe::kUnsigned8:
            BurnSamples(static_cast<std::uint8_t*>(samples), width, height, low, std::min(white, 255.0), rgb, inside);
            break;
        case pixelpipe::kSigned8:
            BurnSamples(static_cast<std::int8_t*>(samples), width, height, std::max(low, -128.0),
                        std::min(white, 127.0), rgb, inside);
            break;
        case pixelpipe::kUnsigned16:
            BurnSamples(static_cast<std::uint16_t*>(samples), width, height, low, std::min(white, 65535.0), rgb, inside);
            break;
        case pixelpipe::kSigned16:
            BurnSamples(static_cast<std::int16_t*>(samples), width, height, std::max(low, -32768.0),
                        std::min(white, 32767.0), rgb, inside);
            break;
        default: break;
    }
}

// Loads pixels just long enough to make a copy. On failure some state may already be set, so the
// caller runs ReleaseTemporaryLoad in either case.
bool CAImage::TemporaryLoad() {
    DeriveSidecarPaths();
    dicomkit::LDicomDS file;
    if (file.LoadDS(GetFilePath()) != dicomkit::kSuccess) {
        Status = kStatusUnreadable;
        return false;
    }
    if (Status != kStatusNotLoaded) ReleaseStages();
    // ReadAttributesFrom returns true for an unsupported pixel format, so Status has to be tested
    // too before samples are read.
    if (!ReadAttributesFrom(file) || Status == kStatusUnsupported) return false;
    if (!LoadSamplesFrom(file)) return false;
    // The window the image is shown with: a file without one gets the
    // automatic window, as at every load, and never hands its copy a width
    // of 0, which no viewer can apply.
    ChooseLoadedWindow();
    return true;
}

// Brings a temporarily loaded image to the look saved in its ".pre" file. Without such a file
// nothing is burned and both attribute sets go back to the original window, which still counts as
// success; false means the stored transform could not be applied.
bool CAImage::BurnStoredDisplay() {
    if (PresentationState.Load() != 1) {
        StoredAttributes.Reset(OriginalCentre, OriginalWidth);
        CurrentAttributes.Reset(OriginalCentre, OriginalWidth);
        return true;
    }
    PresentationState.ApplyTo(StoredAttributes);
    CurrentAttributes.CopyFrom(StoredAttributes);
    // Has to precede the region and the overlay: MapPoint expects Columns and Rows of the turned
    // frame.
    if (ApplyStoredTransform() == 0) return false;
    QRegion region;
    const int applies = BuildShutterRegion(region);
    BurnIn(RenderOverlay(false), applies != 0, region, false);
    return true;
}

// Unlike Unload, keeps the attributes read from the file, such as Rows and the window, and drops
// only pixels and display state.
void CAImage::ReleaseTemporaryLoad() {
    ReleaseStages();
    Status = kStatusNotLoaded;
    PresentationState.Reset();
    AppliedRotation = 0;
    FlipState = 0;
    PixelsLoaded = 0;
}

// An image that is not loaded is read, burned as its ".pre" file says, saved and released. A
// loaded one is burned with its working attributes, unsaved edits included, and then restored.
// Returns 0 when no copy could be made.
int CAImage::CreateBurnedInCopy(int flag) {
    DicomModelViews views;
    const std::string derivedUid = GetDerivedSOPInstanceUID();
    if (!PixelsLoaded) {
        if (!TemporaryLoad() || !BurnStoredDisplay()) {
            // ReleaseTemporaryLoad sets the status to not loaded, so the reason for the failure is
            // carried across it.
            const int status = Status;
            ReleaseTemporaryLoad();
            Status = status;
            return 0;
        }
        Status = kStatusReady;
        const int written = FileUtility().SaveDerivedImage(views.ImageView(*this), derivedUid, flag != 0);
        ReleaseTemporaryLoad();
        return written;
    }
    if (ModalityStage == nullptr || ModalityStage->GetSamples() == nullptr) return 0;
    // The shown image keeps its samples: they are burned for the copy and
    // put back afterwards.
    const std::size_t bytes = dicomfiles::PixelBuffer(views.ImageView(*this).GetInputPixels()).size();
    std::vector<std::uint8_t> kept;
    try {
        kept.assign(static_cast<const std::uint8_t*>(ModalityStage->GetSamples()),
                    static_cast<const std::uint8_t*>(ModalityStage->GetSamples()) + bytes);
    } catch (const std::bad_alloc&) {
        // Gives up before anything is burned, so the shown image is unchanged.
        return 0;
    }
    QRegion region;
    const int applies = BuildShutterRegion(region);
    BurnIn(RenderOverlay(false), applies != 0, region, false);
    const int written = FileUtility().SaveDerivedImage(views.ImageView(*this), derivedUid, flag != 0);
    // Runs whatever SaveDerivedImage returned. A return added between the burn and this line would
    // leave the marks in the image on screen.
    std::memcpy(ModalityStage->GetSamples(), kept.data(), bytes);
    return written;
}

// Writes the print copy into the spooler folder. It burns the scaled stage, patient texts
// included, so the modality stage stays untouched and no samples need to be kept aside.
int CAImage::ExportBurnedIn() {
    if (ModalityStage == nullptr) return 0;
    ExportPath = CurrentImageEnvironment()->spoolerFolder / GetFileName();
    const double remembered = Zoom;
    // Must come first: region and overlay are in Columns × Rows pixels, and BurnIn skips a scaled
    // stage whose sample count does not match the display size.
    ScaleTo(1.0);
    QRegion region;
    const int applies = BuildShutterRegion(region);
    BurnIn(RenderOverlay(true), applies != 0, region, true);
    DicomModelViews views;
    const int written = FileUtility().SaveImageAsDicom(views.ImageView(*this), true);
    // Rebuilt from the untouched modality stage, also when the image was
    // shown at zoom 1 already (then the zoom alone would not rebuild it).
    Zoom = 0;
    ScaleTo(remembered);
    return written;
}

}  // namespace imageobject
