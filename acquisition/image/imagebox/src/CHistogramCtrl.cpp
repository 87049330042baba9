/*
 * Draws a histogram of pixel values above a grey ramp and lets the user drag two markers that set
 * the image's window. SetData copies the counts into a table indexed by pixel value and derives
 * the value range, the values per column and a first scale, which the painting, the markers and
 * the read-out then share. A mouse press picks a marker or the band between them, DragTo turns the
 * movement into a new low and high and hands centre and width to the image box, and the release
 * ends the drag. SetData clears mean and deviation, so SetMeanStdDev has to come after it.
 */
#include "imagebox/CHistogramCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "imagebox/CHistogramDlg.h"
#include "imagebox/CImageBox.h"

namespace imagebox {

namespace {
// The plot: 512 columns and a border on each side.
constexpr int kPlotWidth = 514;
constexpr int kGreyBarHeight = 20;
constexpr int kColumns = 512;
int Nearest(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

CHistogramCtrl::CHistogramCtrl(QWidget* parent) : QWidget(parent) {
    setMinimumSize(kPlotWidth + 2, 150);
    // Without tracking, move events arrive only while a button is held, and the read-out and the
    // hover cursors would not follow the mouse.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

// Without a box or an image only the statistics are reset; the counts, range and scale of the
// previous call stay.
void CHistogramCtrl::SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue,
                             CImageBox* box) {
    mean_ = deviation_ = 0;
    firstValue_ = lastValue_ = 0;
    if (box == nullptr || box->GetImage() == nullptr) return;
    box_ = box;
    // The limit keeps the table between 2 and 65536 entries; 12 bits give 4096.
    const int bits = std::clamp<int>(box->GetImage()->GetBitsStored(), 1, 16);
    if (bits != bits_ || counts_.empty()) counts_.assign(std::size_t{1} << bits, 0);
    bits_ = bits;
    entries_ = entries;
    firstValue_ = firstValue;
    lastValue_ = firstValue + static_cast<int>(entries) - 1;
    largest_ = smallest_ = secondLargest_ = 0;
    if (counts != nullptr && entries > 0) {
        const auto* values = reinterpret_cast<const std::uint32_t*>(counts);
        largest_ = *std::max_element(values, values + entries);
        smallest_ = *std::min_element(values, values + entries);
        // Starts from an entry other than the first when that one is the largest, since the loop
        // can only raise the value. For the counts 900, 5, 40 it starts at 5 and ends at 40.
        secondLargest_ = values[0] != largest_ || entries < 2 ? values[0] : values[1];
        for (std::uint32_t i = 0; i < entries; ++i)
            if (values[i] != largest_ && values[i] > secondLargest_) secondLargest_ = values[i];
    }
    rangeMinimum_ = 0;
    rangeMaximum_ = (1 << bits) - 1;
    std::fill(counts_.begin(), counts_.end(), 0u);
    for (std::uint32_t i = 0; counts != nullptr && i < entries; ++i) {
        // Values the bits cannot hold (a signed image's negative ones) have
        // no column.
        const std::int64_t v = std::int64_t{firstValue} + i;
        if (v >= 0 && v < static_cast<std::int64_t>(counts_.size()))
            counts_[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(counts[i]);
    }
    // The number of pixel values one column stands for: 4096 / 512 = 8 for 12 bits. For 8 bits the
    // division gives 0, so it is raised to 1 and only the first 256 columns are used.
    binWidth_ = std::max(1, (1 << bits) / kColumns);
    // Scaling to the second largest count keeps one dominant value from flattening all other
    // columns; its own column is cut off at the top in paintEvent.
    SetScale(secondLargest_ > 0 ? secondLargest_ : largest_);
    update();
}

void CHistogramCtrl::SetScale(std::uint32_t count) {
    scaleCount_ = count;
    // Only the whole part of the logarithm is kept, so a count of 5000 gives 3. Zero is handled
    // apart because it has no logarithm.
    logReference_ = count > 0 ? static_cast<int>(std::log10(static_cast<double>(count))) : 0;
    update();
}

// Stores and redraws without reporting to the image box, unlike DragTo.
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

QRect CHistogramCtrl::PlotRect() const { return QRect(0, 0, kPlotWidth, height() - kGreyBarHeight); }

// Maps a pixel value to an offset within the plot's inner 510 pixels. For 12 bits, 2048 gives 510
// * 2048 / 4095, rounded to 255. The span is at least 1 to avoid a division by zero.
int CHistogramCtrl::MarkerX(int value) const {
    const int plotWidth = PlotRect().width() - 2 - 2;
    const int span = std::max(1, rangeMaximum_ - rangeMinimum_);
    return Nearest(static_cast<double>(plotWidth) * (value - rangeMinimum_) / span);
}

// The area that grabs the marker is four pixels wide around the drawn line, which alone would be
// hard to hit.
QRect CHistogramCtrl::LowMarkerRect() const {
    const int x = 1 + MarkerX(low_);
    return QRect(x - 2, 0, 4, PlotRect().height());
}

QRect CHistogramCtrl::HighMarkerRect() const {
    const int x = 1 + MarkerX(high_);
    return QRect(std::max(x - 2, 0), 0, 4, PlotRect().height());
}

void CHistogramCtrl::paintEvent(QPaintEvent*) {
    // Qt double-buffers every widget: drawing here never flickers.
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    if (counts_.empty()) return;
    const QRect plot = PlotRect();
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(QColor(192, 192, 192));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    const QRect bar(plot.left(), plot.bottom() + 2, kPlotWidth, kGreyBarHeight - 1);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));

    painter.setPen(Qt::black);
    const int base = plot.bottom() - 1;
    const int h = base - plot.top() - 1;
    int x = plot.left() + 1;
    // A column shows the count of the first value it stands for, not a sum: with 8 values per
    // column, the second column shows value 8. The read-out in mouseMoveEvent uses the same
    // mapping, so both have to change together.
    for (int v = 0; v <= rangeMaximum_ && x < plot.right(); v += binWidth_, ++x) {
        const std::uint32_t count = counts_[static_cast<std::size_t>(v)];
        if (count == 0) continue;
        int height = 0;
        // With h = 127 and a reference of 3, a count of 100 gives 2 * 127 / 3 = 84 pixels. A count
        // of 1 has the logarithm 0 and draws nothing.
        if (logScale_) height = static_cast<int>(std::log10(static_cast<double>(count)) * h / std::max(logReference_, 1));
        else if (scaleCount_ > 0) height = static_cast<int>(static_cast<double>(count) * h / scaleCount_);
        // Counts above the scale would otherwise run out of the plot.
        height = std::min(height, h);
        if (height > 0) painter.drawLine(x, base, x, base - height);
    }

    const QRect steps = bar.adjusted(1, 1, -1, -1);
    // 256 greys of two pixels each fill the 512 pixels inside the bar's border.
    for (int i = 0; i < 256; ++i) {
        const int grey = reversedGreyBar_ == 1 ? 255 - i : i;
        painter.fillRect(QRect(steps.left() + 2 * i, steps.top(), 2, steps.height()), QColor(grey, grey, grey));
    }

    if (!readOnly_) {
        QPen dotted(Qt::black, 1, Qt::DotLine);
        painter.setPen(dotted);
        for (int value : {low_, high_}) {
            const int mx = plot.left() + 1 + MarkerX(value);
            painter.drawLine(mx, plot.top() + 1, mx, plot.bottom() - 1);
        }
    }
}

void CHistogramCtrl::mousePressEvent(QMouseEvent* event) {
    if (readOnly_ || dragging_ || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const QRect low = LowMarkerRect(), high = HighMarkerRect();
    // The band lies strictly between the two grab areas. When the markers are close together it
    // has no valid size, and only the markers can be dragged.
    const QRect band(low.right() + 2, 0, high.left() - 1 - (low.right() + 2), PlotRect().height());
    if (low.contains(p)) {
        dragItem_ = kDragLow;
        // Remembering where the marker was gripped keeps it from jumping to the cursor on the
        // first move.
        dragOffset_ = p.x() - low.center().x();
    } else if (high.contains(p)) {
        dragItem_ = kDragHigh;
        dragOffset_ = p.x() - high.center().x();
    } else if (band.isValid() && band.contains(p)) {
        dragItem_ = kDragBand;
        dragOffset_ = p.x() - band.center().x();
    } else {
        return;
    }
    dragging_ = true;
    // The grab keeps move events coming when the cursor leaves the plot; mouseReleaseEvent gives
    // it back.
    grabMouse();
}

void CHistogramCtrl::DragTo(int xPrime) {
    const int m = rangeMinimum_, M = rangeMaximum_;
    const double pw = std::max(1, PlotRect().width() - 4);
    int low = low_, high = high_;
    if (dragItem_ == kDragLow || dragItem_ == kDragHigh) {
        if (high - low > M + 1) return;
        if (dragItem_ == kDragLow) {
            low = static_cast<int>(m + (xPrime - 0.5) / pw * (M - m));
            // The other marker moves the opposite way, so the window's centre stays. With 1000 and
            // 3000, dragging low to 1200 puts high at 2800.
            high = low_ + high_ - low;
        } else {
            high = static_cast<int>(m + (xPrime - 1.5) / pw * (M - m));
            low = low_ + high_ - high;
        }
        if (high - low > M + 1) {
            // A window that is too wide is narrowed from both sides: a width of 4200 against 4096
            // has an excess of 104, so 52 come off each end.
            const int excess = (high - low) - (M + 1);
            low += excess / 2;
            high -= excess / 2;
        } else if (high - low < kMinimumWidth) {
            // An odd shortfall puts its extra unit on the high side: 5 lowers low by 2 and raises
            // high by 3.
            const int shortfall = kMinimumWidth - (high - low);
            low -= shortfall / 2;
            high += shortfall - shortfall / 2;
        }
    } else {
        const int width = high_ - low_;
        const double f = m + (xPrime - 1) / pw * (M - m);
        const int newLow = static_cast<int>(f - width / 2.0);
        const int centre = newLow + (static_cast<int>(f + width / 2.0) - newLow) / 2;
        const int oldCentre = low_ + width / 2;
        // Only the centre has to stay within the range; the window's ends may reach beyond it. A
        // move past an end puts the centre on that end, so a width of 400 at the minimum 0 gives
        // -200 to 200. If the centre was already outside, a further move outside is ignored.
        if (centre >= m && centre <= M) {
            low = newLow;
            high = static_cast<int>(newLow + width);
        } else if (centre < m && oldCentre >= m) {
            low = m - width / 2;
            high = low + width;
        } else if (centre > M && oldCentre <= M) {
            low = M - width / 2;
            high = low + width;
        } else {
            return;
        }
    }
    low_ = low;
    high_ = high;
    update();
    if (box_ != nullptr) box_->SetWindowLevel((low_ + high_) / 2, high_ - low_);
}

void CHistogramCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const QRect low = LowMarkerRect(), high = HighMarkerRect();
    if (!readOnly_ && (low.contains(p) || high.contains(p))) setCursor(Qt::SizeHorCursor);
    else if (!readOnly_ && p.x() > low.right() && p.x() < high.left() && PlotRect().contains(p))
        setCursor(Qt::SizeAllCursor);
    else setCursor(Qt::CrossCursor);
    if (dragging_) {
        DragTo(p.x() - dragOffset_);
        ShowReadout({});
        return;
    }
    const QRect inside = PlotRect().adjusted(1, 1, -1, -1);
    if (!inside.contains(p) || counts_.empty()) {
        ShowReadout({});
        return;
    }
    // The inverse of the column placement in paintEvent: x = 100 at 8 values per column gives 792.
    const int v = (p.x() - 1) * binWidth_;
    // With few bits the table ends before the plot does: for 8 bits, x = 300 would mean the value
    // 299, which has no entry.
    if (v < 0 || v >= static_cast<int>(counts_.size())) {
        ShowReadout({});
        return;
    }
    ShowReadout(QString::asprintf("Pixel Value: %u     Pixel Count: %u", static_cast<unsigned>(v),
                                  static_cast<unsigned>(counts_[static_cast<std::size_t>(v)])));
}

void CHistogramCtrl::mouseReleaseEvent(QMouseEvent*) {
    if (readOnly_ || !dragging_) return;
    dragging_ = false;
    releaseMouse();
    update();
}

// The read-out label belongs to the dialog, so the text is dropped when the plot sits in another
// kind of window.
void CHistogramCtrl::ShowReadout(const QString& text) {
    if (auto* dialog = dynamic_cast<CHistogramDlg*>(window())) dialog->SetReadout(text);
}

}  // namespace imagebox
