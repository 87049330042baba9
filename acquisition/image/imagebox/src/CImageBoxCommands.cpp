// The box's image commands that are not mouse tools: the histogram dialog,
// the reprocessing of the image with another exam type, and the exam's
// protocol name.

#include <cmath>
#include <cstring>
#include <limits>

#include "BoxShutters.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/dicomkit/LDicomDS.h"
#include "acq/imagebox/CImageBox.h"
#include "acq/imagetools/CHistogramDlg.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "tools/BoxTools.h"

namespace imagebox {

namespace {

// Shows the histogram of the image or of a tracked region, has the stored image reprocessed under
// another exam type, and writes the protocol name to the series and the image's file. Both larger
// commands work across two grids: the stored image, and the current sample grid, which is turned
// and mirrored as displayed. Reprocess measures the shuttered area on both, asks the owner for a
// choice and for new pixels, pastes the answer into a copy of the samples and saves it.
// SetProtocolName serves that command before or after the save, depending on whether the instance
// has left the station. Dialogs go through one replaceable runner shared by the boxes.
std::function<int(QDialog&)>& DialogRunner() {
    static std::function<int(QDialog&)> runner = [](QDialog& dialog) { return dialog.exec(); };
    return runner;
}

// Adds a half and cuts toward zero: 2.5 becomes 3, while -2.5 becomes -2.
int Nearest(double v) { return static_cast<int>(v + 0.5); }

// What the histogram dialog shows.
struct Histogram {
    // Stays empty when the image yields no histogram, and ShowHistogram then opens no dialog.
    std::vector<std::int32_t> counts;
    // The region's lowest sample value, or the image's minimum for the whole image; it goes to the
    // dialog together with the counts.
    std::int32_t first = 0;
    double mean = 0, deviation = 0;
};

// The samples under the box rectangle `r` of an image rendered at
// `rendered` from `origin`.
Histogram RegionHistogram(imageobject::CAImage& image, const RECT& r, POINT origin, QSize rendered) {
    // Multiplies in 64 bits before dividing, so large offsets neither overflow nor lose precision.
    // An offset of 150 in a rendering 600 wide of 2400 columns gives 150 * 2400 / 600 = 600. A
    // rendered size of zero gives 0 instead of a division by zero.
    auto scale = [](std::int64_t v, std::int64_t size, std::int64_t renderedSize) {
        return renderedSize > 0 ? static_cast<int>(std::llround(static_cast<double>(v * size) / renderedSize)) : 0;
    };
    // Taking off the origin turns box coordinates into offsets within the rendered image, which is
    // what the scale expects.
    const int x1 = scale(r.left - origin.x, image.GetColumns(), rendered.width());
    const int x2 = scale(r.right - origin.x, image.GetColumns(), rendered.width());
    const int y1 = scale(r.top - origin.y, image.GetRows(), rendered.height());
    const int y2 = scale(r.bottom - origin.y, image.GetRows(), rendered.height());
    Histogram histogram;
    imageobject::RegionStatistics statistics;
    // On failure the histogram keeps its empty counts, which tells the caller that there is
    // nothing to show.
    if (image.GetRegionStatistics(x1, y1, x2, y2, statistics)) {
        histogram.counts = std::move(statistics.histogram);
        histogram.first = statistics.lowest;
        histogram.mean = statistics.mean;
        histogram.deviation = statistics.deviation;
    }
    return histogram;
}

// Needs no region: the counts come from the image's own histogram and the figures from its sample
// statistics. If GetHistogram does not return 1 the counts stay empty, though the figures are
// still filled in. The buffer belongs to the local pointer, so the counts are copied out before it
// is freed.
Histogram WholeHistogram(imageobject::CAImage& image) {
    Histogram histogram;
    std::unique_ptr<std::int32_t[]> whole;
    std::uint32_t length = 0;
    if (image.GetHistogram(whole, length) == 1) histogram.counts.assign(whole.get(), whole.get() + length);
    histogram.first = image.GetMinSample();
    histogram.mean = image.GetMeanSample();
    histogram.deviation = image.GetSampleDeviation();
    return histogram;
}

// The part of the stored image a reprocessing covers: under the shutters
// (image pixels, x, y, width, height) with where its top-left corner lies on
// the current sample grid; `shutter` false when there is no shutter.
struct ReprocessArea {
    Rect area{};
    POINT place{};
    bool shutter = true;
};

// Takes the first shutter present, in the order rectangle, circle, polygon. The area goes through
// the box's mapping, which undoes turn and mirror, and so lies on the stored grid. The place is
// divided by the zoom but not turned back, and so lies on the current grid. With origin (100, 50),
// zoom 0.5 and an unturned image, a rectangle at (300, 250) sized 400 × 200 gives place (400, 400)
// and area (400, 400, 800, 400).
ReprocessArea AreaUnderShutters(const CImageBox& box, const BoxShutters& shutters, const imageobject::CAImage& image) {
    const POINT origin = box.GetOrigin();
    const QSize displayed = box.GetDisplayedSize();
    // A zoom of zero counts as 1, since the places below are divided by it.
    const double z = shutters.zoom != 0 ? shutters.zoom : 1.0;
    ReprocessArea result;
    if (!shutters.rect.isEmpty()) {
        const QRect& r = shutters.rect;
        result.area = box.DisplayRectToImage({r.x() - origin.x, r.y() - origin.y, r.width(), r.height()});
        result.place = {Nearest((r.x() - origin.x) / z), Nearest((r.y() - origin.y) / z)};
    } else if (!shutters.circle.isEmpty()) {
        const QRect& c = shutters.circle;
        // The centre is mapped rather than a corner, because a turn or mirror makes another corner
        // the top-left one while the centre stays the centre. The circle is kept as its bounding
        // square, so the width serves for both axes.
        const POINT centre =
            box.DisplayToImage({c.x() - origin.x + c.width() / 2, c.y() - origin.y + c.width() / 2});
        // The diameter is brought to image pixels, then halved and cut: width 201 at zoom 0.5
        // gives 402.5 * 0.5 = 201.25, so 201.
        const int radius = static_cast<int>((c.width() / z + 0.5) * 0.5);
        result.area = {centre.x - radius, centre.y - radius, 2 * radius, 2 * radius};
        result.place = {Nearest((c.x() - origin.x) / z), Nearest((c.y() - origin.y) / z)};
    } else if (shutters.vertexCount > 0) {
        POINT low{image.GetColumns(), image.GetRows()}, high{0, 0};
        // Starts at the largest int so that the first vertex replaces it; the loop then keeps the
        // smallest x and y.
        result.place = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
        for (int i = 0; i < shutters.vertexCount; ++i) {
            const POINT& vertex = shutters.polygon[i];
            const POINT v = box.MapToImage({vertex.x - origin.x, vertex.y - origin.y}, displayed.width(),
                                           displayed.height(), z);
            low = {std::min(low.x, v.x), std::min(low.y, v.y)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y)};
            result.place = {std::min(result.place.x, Nearest((vertex.x - origin.x) / z)),
                            std::min(result.place.y, Nearest((vertex.y - origin.y) / z))};
        }
        result.area = {low.x, low.y, high.x - low.x, high.y - low.y};
    } else {
        result.shutter = false;
    }
    return result;
}

// Copies the processed block (w × h on the current grid) into the samples
// at `place`; what falls outside the image is dropped.
void PasteBlock(std::vector<std::uint16_t>& samples, const std::vector<std::uint16_t>& block, POINT place, int w,
                int h, int columns, int rows) {
    // The bottom and right limits end the loops, since what follows lies outside too. Rows above
    // and pixels to the left are skipped one by one, because later ones can still fall inside:
    // with place.x -2 and w 5, block columns 2 to 4 land in image columns 0 to 2.
    for (int y = 0; y < h && place.y + y < rows; ++y) {
        if (place.y + y < 0) continue;
        // The row is widened to size_t before it is multiplied by the width, so the index of a
        // large image is not computed in int.
        for (int x = 0; x < w && place.x + x < columns; ++x)
            if (place.x + x >= 0)
                samples[static_cast<std::size_t>(place.y + y) * columns + place.x + x] =
                    block[static_cast<std::size_t>(y) * w + x];
    }
}

}  // namespace

// An empty function brings back the plain exec(). The runner is a static, so a replacement applies
// to all boxes, not to one.
void CImageBox::SetDialogRunner(std::function<int(QDialog&)> runner) {
    DialogRunner() = runner ? std::move(runner) : [](QDialog& dialog) { return dialog.exec(); };
}

// -- Histogram -----------------------------------------------------------

void CImageBox::ShowHistogram(bool roi) {
    if (image_ == nullptr) return;
    setCursor(Qt::WaitCursor);
    const Histogram histogram =
        roi ? RegionHistogram(*image_, tools_->regionHistogram.tracker.m_rect, origin_,
                              QSize(renderedWidth_, renderedHeight_))
            : WholeHistogram(*image_);
    if (!histogram.counts.empty()) {
        // The window's edges lie at centre - 0.5 ± (width - 1) / 2, as in DICOM's linear window.
        // Centre 2048 and width 1024 give 1536 and 2559. The lower bound of 1 keeps the range from
        // collapsing for very narrow windows.
        const double w = std::max(image_->GetWindowWidth() - 1, 1.0);
        const int low = static_cast<int>(image_->GetWindowCentre() - 0.5 - w / 2);
        const int high = static_cast<int>(image_->GetWindowCentre() - 0.5 + w / 2);
        imagetools::CHistogramDlg dialog(this);
        dialog.SetRoiMode(roi);
        // The dialog gets a bare pointer into the counts; the histogram is declared outside this
        // block and so outlives the dialog.
        dialog.SetData(histogram.counts.data(), static_cast<std::uint32_t>(histogram.counts.size()), histogram.first,
                       this);
        dialog.SetMeanStdDev(histogram.mean, histogram.deviation);
        dialog.SetWindowRange(low, high);
        dialog.SetPhotometric(QString::fromStdString(image_->GetPhotometricInterpretation()), image_->IsInverted() != 0);
        DialogRunner()(dialog);
    }
    setCursor(Qt::ArrowCursor);
}

// -- Reprocessing and the exam protocol -----------------------------------

void CImageBox::Reprocess() {
    if (!CanChangeGeometry() || owner_ == nullptr) return;
    ReprocessArea covered = AreaUnderShutters(*this, *shutters_, *image_);
    const int angle = GetOrientation().angle;
    // Columns and rows are those of the current orientation, so a quarter turn swaps them against
    // the stored image: 3000 × 2000 shown at 90 degrees is 2000 × 3000 stored.
    const bool quarter = angle == 90 || angle == 270;
    const int storedWidth = quarter ? image_->GetRows() : image_->GetColumns();
    const int storedHeight = quarter ? image_->GetColumns() : image_->GetRows();
    if (!covered.shutter) covered = {{0, 0, storedWidth, storedHeight}, {0, 0}, false};
    const std::string current = image_->GetSeries() != nullptr ? image_->GetSeries()->GetProtocolName() : std::string();
    const std::optional<ReprocessChoice> choice = owner_->AskReprocess(current, covered.shutter);
    // No choice means the question was cancelled; a choice of neither a new exam type nor the
    // shuttered area leaves nothing to do.
    if (!choice || (!choice->newExamType && !choice->shutteredArea)) return;

    setCursor(Qt::WaitCursor);
    SetAnnotationMode(false);
    // The exam's name goes into the new instance once there is one: an
    // instance that has left the station is never changed under its UID.
    bool renamed = false;
    // This rename comes before the controller is asked, so the name stays even if no usable pixels
    // come back.
    if (!image_->HasLeftStation()) {
        SetProtocolName(choice->examType);
        renamed = true;
    }
    // The shutter is there but was not chosen as the limit, so the whole stored image is sent and
    // pasted back at the corner.
    if (!choice->shutteredArea && covered.shutter) {
        covered.area = {0, 0, storedWidth, storedHeight};
        covered.place = {0, 0};
    }
    const Rect& area = covered.area;
    std::vector<std::uint8_t> result;
    const bool answered = owner_->ReprocessWithController(choice->examType, image_->GetSOPInstanceUID(), storedWidth,
                                                          storedHeight, area, result);
    // Two bytes make one sample. An 800 × 400 area must therefore bring 320000 samples, or 640000
    // bytes; another count is not pasted, as its rows would not line up.
    const std::size_t n = result.size() / 2;
    if (answered && area.width > 0 && area.height > 0 &&
        n == static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height)) {
        std::vector<std::uint16_t> block(n);
        std::memcpy(block.data(), result.data(), n * 2);
        const imageobject::DisplayOrientation o = GetOrientation();
        // The block is pasted into this local vector; the image takes it over after the save has
        // succeeded.
        std::vector<std::uint16_t> samples = image_->ModalitySamples();
        if (!samples.empty() &&
            image_->PrepareReprocessedPixels(area.width, area.height, block, o.mirror, static_cast<unsigned>(o.angle))) {
            // The pasted block is measured on the current grid, so a quarter turn swaps its sides:
            // an 800 × 400 area is pasted 400 wide and 800 high.
            const int w = quarter ? area.height : area.width, h = quarter ? area.width : area.height;
            PasteBlock(samples, block, covered.place, w, h, image_->GetColumns(), image_->GetRows());
            // Read before the save, so that the owner can be told which instance the image was
            // until then.
            const std::string previous = image_->GetSOPInstanceUID();
            if (image_->SaveReprocessedPixels(samples, o.mirror, static_cast<unsigned>(o.angle)) &&
                image_->ReplaceModalitySamples(samples)) {
                if (!renamed) SetProtocolName(choice->examType);
                TakeRenderedSize();
                modified_ = true;
                owner_->ImageReprocessed(*image_, previous);
            }
        }
        UpdateTexts();
        owner_->ShowStatusText("Image reprocessing done");
    }
    // Reached after a failure as well, so the text corner is repainted and the wait cursor taken
    // back either way.
    const QRect box = TextCornerBox();
    exposed_[0] = {box.x(), box.y(), box.width(), box.height()};
    erase_ = true;
    Repaint();
    setCursor(Qt::ArrowCursor);
}

// Changes the series and study in memory first and the file last. Without a series neither is
// touched. The file is also left alone when the image has no path or has left the station.
void CImageBox::SetProtocolName(const std::string& name) {
    if (image_ == nullptr) return;
    records::CSeries* series = image_->GetSeries();
    if (series != nullptr) {
        series->SetProtocolName(name);
        // The body part is read back after the series has taken the new name, so the study gets
        // the value that goes with it.
        if (records::CStudy* study = series->GetStudy(); study != nullptr && study->GetSeriesCount() > 0)
            study->SetBodyPartExamined(series->GetBodyPartExamined());
        if (owner_ != nullptr) owner_->SeriesChanged(*series);
    }
    // An instance that has left the station keeps its file as it was sent.
    if (image_->GetFilePath().empty() || series == nullptr || image_->HasLeftStation()) return;
    dicomkit::LDicomDS file;
    if (file.LoadDS(image_->GetFilePath()) != dicomkit::kSuccess) return;
    using dicomfiles::CLeadToolsUtil;
    // Body part and view position are code strings in DICOM and go through AsCodeString; the
    // protocol name is ordinary text and is written as it stands.
    const std::pair<std::uint32_t, std::string> values[] = {
        {dicomkit::Tag(0x0018, 0x0015), CLeadToolsUtil::AsCodeString(series->GetBodyPartExamined())},
        {dicomkit::Tag(0x0018, 0x1030), series->GetProtocolName()},
        {dicomkit::Tag(0x0018, 0x5101), CLeadToolsUtil::AsCodeString(series->GetViewPosition())}};
    // An element already present is reused rather than inserted twice. A missing one is created
    // with the dictionary's value representation, and if that fails the other values are still
    // written.
    for (const auto& [tag, value] : values) {
        dicomkit::pDICOMELEMENT element = file.FindFirstElement(nullptr, tag, false);
        if (element == nullptr) element = file.InsertElement(nullptr, tag, dicomkit::LDicomDS::GetDictionaryVR(tag));
        if (element != nullptr) dicomfiles::CLeadToolsUtil::SetValue(file, element, value);
    }
    file.SaveDS(image_->GetFilePath());
}

}  // namespace imagebox
