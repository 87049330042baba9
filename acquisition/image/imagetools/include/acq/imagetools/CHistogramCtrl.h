#pragma once
// The histogram plot: one column per bin of the stored sample values (bin
// width 2^bits / 512), linear or logarithmic, a grey bar below in the
// image's polarity, and for the whole image two markers for the display
// window that the user drags; every drag sets the box's window at once.
// A region's histogram is read-only: no markers, no drag, only the read-out.

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "acq/imagetools/IHistogramBox.h"

namespace imagetools {

class CHistogramCtrl : public QWidget {
public:
    // Drag items.
    static constexpr int kDragLow = 0;
    static constexpr int kDragHigh = 1;
    static constexpr int kDragBand = 2;
    // The narrowest window the marker drags make.
    static constexpr int kMinimumWidth = 50;
    // The plot's frame is 514 pixels wide: 512 columns between its edges.
    static constexpr int kPlotWidth = 514;
    // The grey bar below the plot.
    static constexpr int kGreyBarHeight = 20;
    // SetGreyBar values.
    static constexpr int kGreyBarReversed = 1;  // white to black
    static constexpr int kGreyBarNormal = 2;    // black to white

    explicit CHistogramCtrl(QWidget* parent = nullptr);

    // counts[i] is the number of samples of value firstValue + i. Clears
    // the statistics; without a box (or a box without image) nothing else.
    void SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue, IHistogramBox* box);
    void SetWindowRange(int low, int high);
    void SetGreyBar(int reversed);
    void SetMeanStdDev(double mean, double deviation);
    void GetStatistics(int& first, int& last, double& mean, double& deviation) const;
    void SetReadOnly(bool readOnly);
    void SetLogScale(bool on);
    // The count that gives a full-height bar; in log mode its log10 does.
    void SetScale(std::uint32_t count);

    bool IsReadOnly() const { return readOnly_; }
    bool IsLogScale() const { return logScale_; }
    int GetBinWidth() const { return binWidth_; }
    // Plot columns with a bar: the bins from 0 to 2^bits − 1.
    int GetColumnCount() const { return rangeMaximum_ / binWidth_ + 1; }
    int GetLow() const { return low_; }
    int GetHigh() const { return high_; }
    int GetGreyBar() const { return reversedGreyBar_; }
    std::uint32_t GetScaleCount() const { return scaleCount_; }
    int GetLogReference() const { return logReference_; }
    std::uint32_t GetLargestCount() const { return largest_; }
    std::uint32_t GetSmallestCount() const { return smallest_; }
    std::uint32_t GetSecondLargestCount() const { return secondLargest_; }
    // The count of a sample value (0 outside the histogram).
    std::uint32_t GetCount(int value) const;
    // The client x of the marker line for a window bound.
    int MarkerX(int value) const;
    // The bar height of the column for a sample value, in pixels.
    int BarHeight(int value) const;
    // The plot's frame and the hit areas of the two markers.
    QRect PlotRect() const;
    QRect LowMarkerRect() const;
    QRect HighMarkerRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect BandRect() const;
    void DrawBars(class QPainter& painter) const;
    void DrawGreyBar(QPainter& painter) const;
    void DrawMarkers(QPainter& painter) const;
    void SetDragCursor(QPoint p);
    void DragTo(int x);
    void DragMarker(int x);
    void DragBand(int x);
    void ShowReadout(const QString& text);

    bool logScale_ = false;
    bool readOnly_ = false;
    int logReference_ = 0;
    std::uint32_t scaleCount_ = 0;
    std::uint32_t secondLargest_ = 0;
    IHistogramBox* box_ = nullptr;
    std::vector<std::uint32_t> counts_;  // 2^bits entries, index = sample value
    std::uint32_t entries_ = 0;
    std::uint32_t largest_ = 0, smallest_ = 0;
    int binWidth_ = 1;
    int rangeMinimum_ = 0, rangeMaximum_ = 0;
    int low_ = 0, high_ = 0;
    int bits_ = 0;
    int reversedGreyBar_ = kGreyBarNormal;
    double mean_ = 0, deviation_ = 0;
    int firstValue_ = 0, lastValue_ = 0;  // of the histogram given
    bool dragging_ = false;
    int dragItem_ = kDragLow;
    int dragOffset_ = 0;
};

}  // namespace imagetools
