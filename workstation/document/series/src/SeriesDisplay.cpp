// The display range, window/level and geometric transforms of a series as a
// group. The series' windowWidth is the DICOM Window Width (the full width
// in real units) on every path: read from the file, kept from the images,
// and written back; AutoWindow opens centre +- width / 2.

#include "ws/image/ImageHost.h"
#include "ws/series/Series.h"

#include <algorithm>
#include <climits>

namespace ws {

namespace {

constexpr char kTransforming[] = "Transforming...";
constexpr char kReady[] = "Ready";

// The operation on every image, or only on the selected ones; with more
// than one image in the series the progress after each image. False when
// any call failed.
template <typename F>
bool ForEachImage(Series& series, bool selectedOnly, F operation) {
    const int count = static_cast<int>(series.Count());
    bool ok = true;
    int index = 0;
    for (Series::Node* n = series.First(); n; n = n->next, ++index) {
        if (selectedOnly && !n->element.highlighted) continue;
        if (!operation(n->element)) ok = false;
        if (count > 1) ImageHost().ShowStatusProgress(((index + 1) * 100) / count, kTransforming);
    }
    ImageHost().ShowStatusProgress(0, kReady);
    return ok;
}

}  // namespace

void Series::AutoWindow(bool useWindow) {
    if (Count() == 0) return;
    std::int64_t low = LLONG_MAX, high = LLONG_MIN;
    for (Node* n = First(); n; n = n->next) {
        low = std::min(low, n->element.baseLow);
        high = std::max(high, n->element.baseHigh);
    }
    if (useWindow && rescaleSlope > 0 && windowWidth > 0) {
        const double half = windowWidth / 2;
        const auto g = static_cast<std::int64_t>((windowCenter - half - rescaleIntercept) / rescaleSlope + 0.5);
        const auto h = static_cast<std::int64_t>((windowCenter + half - rescaleIntercept) / rescaleSlope + 0.5);
        if (low < g && g < high - 20) low = g;
        if (low + 20 < h && h < high) high = h;
    }
    SetDisplayRange(low, high);
}

void Series::SetDisplayRange(std::int64_t low, std::int64_t high) {
    Image* current = SetCurrentImage(currentImage, false);
    if (!current) return;
    current->SetDisplayRange(low, high);
    // The selection does not count for the display range: every image follows.
    int halfWidth = 0, centre = 0;
    const bool realUnits = current->GetWindowLevel(halfWidth, centre);
    for (Node* n = First(); n; n = n->next) {
        Image& image = n->element;
        if (&image == current) continue;
        if (realUnits && image.HasRescale()) image.SetWindowLevel(halfWidth, centre);
        else image.SetDisplayRange(low, high);
    }
    UpdateWindowFromImage();
}

void Series::SetWindowLevel(int halfWidth, int centre) {
    const bool selection = SelectionActive();
    Image* lastDone = nullptr;
    int firstFailed = -1, index = 0;
    for (Node* n = First(); n; n = n->next, ++index) {
        Image& image = n->element;
        if (selection && !image.highlighted) continue;
        if (image.HasRescale()) {
            image.SetWindowLevel(halfWidth, centre);
            lastDone = &image;
        } else if (firstFailed < 0) {
            firstFailed = index;
        }
    }
    if (lastDone && firstFailed >= 0) {
        const std::int64_t low = lastDone->displayLow, high = lastDone->displayHigh;
        index = 0;
        for (Node* n = First(); n; n = n->next, ++index) {
            Image& image = n->element;
            if (index < firstFailed || (selection && !image.highlighted) || image.HasRescale()) continue;
            image.SetDisplayRange(low, high);
        }
    }
    UpdateWindowFromImage();
}

void Series::UpdateWindowFromImage() {
    if (Count() == 0) return;
    const Image& first = First()->element;
    int halfWidth = 0, centre = 0;
    if (first.GetWindowLevel(halfWidth, centre)) {
        windowWidth = 2.0 * halfWidth;
        windowCenter = centre;
        return;
    }
    windowWidth = static_cast<double>(first.displayHigh - first.displayLow);
    windowCenter = static_cast<double>((first.displayLow + first.displayHigh) / 2);
}

void Series::OrientImages(int type, bool showProgress) {
    if (linkedVolume && Count() == 1) {
        linkedVolume->OrientImages(type, showProgress);
        return;
    }
    const bool turns = type == kRotateCounterClockwise || type == kRotateClockwise;
    bool selected = HasSelectedImages();
    if (turns && Count() > 0 && First()->element.columns != First()->element.rows) selected = false;
    const int count = static_cast<int>(Count());
    int index = 0;
    bool first = true;
    for (Node* n = First(); n; n = n->next, ++index) {
        Image& image = n->element;
        if (selected && !image.highlighted) continue;
        image.Transform(type, showProgress && count <= 1);
        if (showProgress && count > 1) ImageHost().ShowStatusProgress(((index + 1) * 100) / count, kTransforming);
        if (turns && first) {
            columns = static_cast<std::uint16_t>(image.columns);
            rows = static_cast<std::uint16_t>(image.rows);
        }
        first = false;
    }
    ImageHost().ShowStatusProgress(0, kReady);
    if (turns) repaint = true;
}

}  // namespace ws

namespace ws {

void Series::InvertImages() {
    ForEachImage(*this, HasSelectedImages(), [](Image& image) {
        image.Negative();
        return true;
    });
    repaint = true;
}

bool Series::FilterImages(char code) {
    const bool oneImage = Count() < 2;
    const bool ok =
        ForEachImage(*this, HasSelectedImages(), [&](Image& image) { return image.ApplyProcessingCode(oneImage, code); });
    repaint = true;
    return ok;
}

bool Series::TransformImages(int code, double value) {
    // A refused transform ("Low memory, cannot transform") leaves its image
    // as it was; the series goes on with the others.
    ForEachImage(*this, HasSelectedImages(), [&](Image& image) {
        image.ToneCurve(code, value);
        return true;
    });
    repaint = true;
    return true;
}

}  // namespace ws
