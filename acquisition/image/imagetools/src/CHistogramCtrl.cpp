#include "acq/imagetools/CHistogramCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "acq/imagetools/CHistogramDlg.h"

namespace imagetools {

namespace {
// One plot column per bin: 2^bits / 512 values each.
constexpr int kColumns = 512;
// The control's size: the dialog template's 344 × 81 dialog units at the
// usual 8-point dialog font.
constexpr QSize kControlSize(516, 132);
// Bars start two pixels above the plot's bottom edge, inside its frame.
constexpr int kBarBaseAboveBottom = 22;
// The marker scale starts one pixel in from the frame.
constexpr int kMarkerPlotLeft = 1;
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

CHistogramCtrl::CHistogramCtrl(QWidget* parent) : QWidget(parent) {
    setFixedSize(kControlSize);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void CHistogramCtrl::SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue,
                             IHistogramBox* box) {
    mean_ = deviation_ = 0;
    firstValue_ = lastValue_ = 0;
    if (box == nullptr || box->GetBitsStored() <= 0) return;
    box_ = box;
    const int bits = std::min(box->GetBitsStored(), 16);
    if (bits != bits_ || counts_.empty()) counts_.assign(std::size_t{1} << bits, 0);
    bits_ = bits;
    entries_ = counts != nullptr ? entries : 0;

    largest_ = smallest_ = secondLargest_ = 0;
    if (entries_ > 0) {
        const auto value = [counts](std::uint32_t i) { return static_cast<std::uint32_t>(counts[i]); };
        largest_ = smallest_ = value(0);
        for (std::uint32_t i = 1; i < entries_; ++i) {
            largest_ = std::max(largest_, value(i));
            smallest_ = std::min(smallest_, value(i));
        }
        // The largest count that differs from the largest, starting from the
        // first entry, or from the second when the first is the largest.
        secondLargest_ = value(0) != largest_ || entries_ < 2 ? value(0) : value(1);
        for (std::uint32_t i = 0; i < entries_; ++i)
            if (value(i) != largest_ && value(i) > secondLargest_) secondLargest_ = value(i);
    }
    firstValue_ = firstValue;
    lastValue_ = firstValue + static_cast<int>(entries_) - 1;
    rangeMinimum_ = 0;
    rangeMaximum_ = (1 << bits) - 1;
    std::fill(counts_.begin(), counts_.end(), 0u);
    for (std::uint32_t i = 0; i < entries_; ++i) {
        // Values the bits cannot hold (a signed image's negative ones) have
        // no column.
        const std::int64_t v = std::int64_t{firstValue} + i;
        if (v >= 0 && v < static_cast<std::int64_t>(counts_.size()))
            counts_[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(counts[i]);
    }
    binWidth_ = std::max(1, (1 << bits) / kColumns);
    update();
}

void CHistogramCtrl::SetScale(std::uint32_t count) {
    scaleCount_ = count;
    logReference_ = count > 0 ? static_cast<int>(std::log10(static_cast<double>(count))) : 0;
    update();
}

void CHistogramCtrl::SetWindowRange(int low, int high) {
    low_ = low;
    high_ = high;
    update();
}

void CHistogramCtrl::SetGreyBar(int reversed) {
    reversedGreyBar_ = reversed;
    update();
}

void CHistogramCtrl::SetMeanStdDev(double mean, double deviation) {
    mean_ = mean;
    deviation_ = deviation;
}

void CHistogramCtrl::GetStatistics(int& first, int& last, double& mean, double& deviation) const {
    first = firstValue_;
    last = lastValue_;
    mean = mean_;
    deviation = deviation_;
}

void CHistogramCtrl::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    update();
}

void CHistogramCtrl::SetLogScale(bool on) {
    logScale_ = on;
    update();
}

std::uint32_t CHistogramCtrl::GetCount(int value) const {
    if (value < 0 || value >= static_cast<int>(counts_.size())) return 0;
    return counts_[static_cast<std::size_t>(value)];
}

// -- Geometry -------------------------------------------------------------

QRect CHistogramCtrl::PlotRect() const { return QRect(0, 0, kPlotWidth, height() - kGreyBarHeight); }

int CHistogramCtrl::MarkerX(int value) const {
    const int markerPlotWidth = PlotRect().width() - 2 - 2;
    const int span = std::max(1, rangeMaximum_ - rangeMinimum_);
    return kMarkerPlotLeft + Nearest(static_cast<double>(markerPlotWidth) * (value - rangeMinimum_) / span);
}

QRect CHistogramCtrl::LowMarkerRect() const {
    return QRect(MarkerX(low_) - 2, 0, 4, PlotRect().height());
}

QRect CHistogramCtrl::HighMarkerRect() const {
    return QRect(std::max(MarkerX(high_) - 2, 0), 0, 4, PlotRect().height());
}

QRect CHistogramCtrl::BandRect() const {
    // Between the two hit areas, one pixel clear of each.
    const int left = LowMarkerRect().x() + 4 + 1;
    const int right = HighMarkerRect().x() - 1;
    return QRect(left, 0, std::max(0, right - left), PlotRect().height());
}

int CHistogramCtrl::BarHeight(int value) const {
    // From the base up to the frame's top edge.
    const int h = height() - kBarBaseAboveBottom - PlotRect().top();
    const std::uint32_t count = GetCount(value);
    if (count == 0) return 0;
    std::int64_t bar = 0;
    if (logScale_) {
        // Below a scale of 10 the reference would be 0: it counts as 1.
        bar = static_cast<std::int64_t>(std::log10(static_cast<double>(count)) * h / std::max(logReference_, 1));
    } else if (scaleCount_ > 0) {
        bar = std::int64_t{count} * h / scaleCount_;
    }
    // Counts above the scale stop at the frame.
    return static_cast<int>(std::clamp<std::int64_t>(bar, 0, h));
}

// -- Painting -------------------------------------------------------------
// Qt composes every widget in the window's back buffer and puts it on the
// screen in one go, so the plot is drawn straight through the painter.

void CHistogramCtrl::paintEvent(QPaintEvent*) {
    if (counts_.empty()) return;
    QPainter painter(this);
    const QRect plot = PlotRect();
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(QColor(192, 192, 192));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    painter.drawRect(QRect(plot.left(), height() - kGreyBarHeight + 1, kPlotWidth, kGreyBarHeight - 1).adjusted(0, 0, -1, -1));
    DrawBars(painter);
    DrawGreyBar(painter);
    if (!readOnly_) DrawMarkers(painter);
}

void CHistogramCtrl::DrawBars(QPainter& painter) const {
    painter.setPen(Qt::black);
    const int base = height() - kBarBaseAboveBottom;
    // Only the count of each bin's first value is drawn.
    int x = PlotRect().left() + 1;
    for (int v = 0; v <= rangeMaximum_; v += binWidth_, ++x) {
        const int bar = BarHeight(v);
        if (bar > 0) painter.drawLine(x, base, x, base - bar + 1);
    }
}

void CHistogramCtrl::DrawGreyBar(QPainter& painter) const {
    const QRect steps =
        QRect(PlotRect().left(), height() - kGreyBarHeight + 1, kPlotWidth, kGreyBarHeight - 1).adjusted(1, 1, -1, -1);
    for (int i = 0; i < 256; ++i) {
        const int grey = reversedGreyBar_ == kGreyBarReversed ? 255 - i : i;
        painter.fillRect(QRect(steps.left() + 2 * i, steps.top(), 2, steps.height()), QColor(grey, grey, grey));
    }
}

void CHistogramCtrl::DrawMarkers(QPainter& painter) const {
    // Inverted dots: visible over the bars and over the empty plot alike.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    const QRect inside = PlotRect().adjusted(1, 1, -1, -1);
    for (int value : {low_, high_}) {
        const int x = MarkerX(value);
        painter.drawLine(x, inside.top(), x, inside.bottom());
    }
    painter.restore();
}

// -- Mouse ----------------------------------------------------------------

void CHistogramCtrl::mousePressEvent(QMouseEvent* event) {
    if (readOnly_ || dragging_ || event->button() != Qt::LeftButton || counts_.empty()) return;
    setCursor(Qt::CrossCursor);
    const QPoint p = event->position().toPoint();
    // Offsets are taken from the marker line, the centre of its hit area.
    if (LowMarkerRect().contains(p)) {
        dragItem_ = kDragLow;
        dragOffset_ = p.x() - MarkerX(low_);
    } else if (HighMarkerRect().contains(p)) {
        dragItem_ = kDragHigh;
        dragOffset_ = p.x() - MarkerX(high_);
    } else if (BandRect().contains(p)) {
        const QRect band = BandRect();
        dragItem_ = kDragBand;
        dragOffset_ = p.x() - (band.left() + band.width() / 2);
    } else {
        return;
    }
    dragging_ = true;
    grabMouse();
}

void CHistogramCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    SetDragCursor(p);
    if (dragging_) {
        DragTo(p.x() - dragOffset_);
        ShowReadout({});
        return;
    }
    const QRect inside = PlotRect().adjusted(1, 1, -1, -1);
    const int v = (p.x() - 1) * binWidth_;
    // Past the last column (fewer than 512 bins) there is nothing to read.
    if (counts_.empty() || !inside.contains(p) || v > rangeMaximum_) {
        ShowReadout({});
        return;
    }
    ShowReadout(QString::asprintf("Pixel Value: %u     Pixel Count: %u", static_cast<unsigned>(v),
                                  static_cast<unsigned>(GetCount(v))));
}

void CHistogramCtrl::mouseReleaseEvent(QMouseEvent*) {
    if (readOnly_ || !dragging_) return;
    dragging_ = false;
    releaseMouse();
    update();
}

void CHistogramCtrl::SetDragCursor(QPoint p) {
    if (readOnly_ || counts_.empty()) setCursor(Qt::CrossCursor);
    else if (LowMarkerRect().contains(p) || HighMarkerRect().contains(p)) setCursor(Qt::SizeHorCursor);
    else if (BandRect().contains(p)) setCursor(Qt::SizeAllCursor);
    else setCursor(Qt::CrossCursor);
}

void CHistogramCtrl::DragTo(int x) {
    const int oldLow = low_, oldHigh = high_;
    if (dragItem_ == kDragBand) DragBand(x);
    else DragMarker(x);
    if (low_ == oldLow && high_ == oldHigh) return;
    update();
    if (box_ != nullptr) box_->SetWindowLevel((low_ + high_) / 2, high_ - low_);
}

void CHistogramCtrl::DragMarker(int x) {
    // A marker moves one window bound; the other moves the opposite way, so
    // the window's centre stays and only its width changes.
    const int m = rangeMinimum_, M = rangeMaximum_;
    const double pw = std::max(1, PlotRect().width() - 4);
    if (high_ - low_ > M + 1) return;
    int low, high;
    if (dragItem_ == kDragLow) {
        low = static_cast<int>(m + (x - 0.5) / pw * (M - m));
        high = low_ + high_ - low;
    } else {
        high = static_cast<int>(m + (x - 1.5) / pw * (M - m));
        low = low_ + high_ - high;
    }
    if (high - low > M + 1) {
        const int excess = (high - low) - (M + 1);
        low += excess / 2;
        high -= excess - excess / 2;
    } else if (high - low < kMinimumWidth) {
        const int shortfall = kMinimumWidth - (high - low);
        low -= shortfall / 2;
        high += shortfall - shortfall / 2;
    }
    low_ = low;
    high_ = high;
}

void CHistogramCtrl::DragBand(int x) {
    // The band keeps its width; its centre stops at either end of the range.
    const int m = rangeMinimum_, M = rangeMaximum_;
    const double pw = std::max(1, PlotRect().width() - 4);
    const int width = high_ - low_;
    const double f = m + (x - 1) / pw * (M - m);
    const int newLow = static_cast<int>(f - width / 2);
    const int centre = newLow + (static_cast<int>(f + width / 2) - newLow) / 2;
    const int oldCentre = (low_ + high_) / 2;
    if (centre >= m && centre <= M) {
        low_ = newLow;
    } else if (centre < m && oldCentre >= m) {
        low_ = m - width / 2;
    } else if (centre > M && oldCentre <= M) {
        low_ = M - width / 2;
    } else {
        return;
    }
    high_ = low_ + width;
}

void CHistogramCtrl::ShowReadout(const QString& text) {
    if (auto* dialog = dynamic_cast<CHistogramDlg*>(parentWidget())) dialog->SetReadout(text);
}

}  // namespace imagetools
