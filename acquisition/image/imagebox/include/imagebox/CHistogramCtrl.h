#pragma once
// The histogram plot: one column per bin of the stored sample values (bin
// width 2^bits / 512), linear or logarithmic, a grey bar below in the
// image's polarity, and for the whole image two markers for the display
// window that the user drags; every drag sets the box's window at once.

#include <QWidget>

#include <cstdint>
#include <vector>

namespace imagebox {

class CImageBox;

class CHistogramCtrl : public QWidget {
public:
    // Drag items.
    static constexpr int kDragLow = 0;
    static constexpr int kDragHigh = 1;
    static constexpr int kDragBand = 2;
    // The narrowest window the markers make.
    static constexpr int kMinimumWidth = 50;

    explicit CHistogramCtrl(QWidget* parent = nullptr);

    // Without a box nothing but the statistics are cleared.
    void SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue, CImageBox* box);
    void SetWindowRange(int low, int high);
    void SetGreyBar(int reversed);  // 1 white to black, 2 black to white
    void SetMeanStdDev(double mean, double deviation);
    void GetStatistics(int& first, int& last, double& mean, double& deviation) const;
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    void SetLogScale(bool on) { logScale_ = on; }
    void SetScale(std::uint32_t count);

    int GetBinWidth() const { return binWidth_; }
    int GetColumnCount() const { return (rangeMaximum_ - rangeMinimum_) / binWidth_ + 1; }
    int GetLow() const { return low_; }
    int GetHigh() const { return high_; }
    std::uint32_t GetLargestCount() const { return largest_; }
    std::uint32_t GetSmallestCount() const { return smallest_; }
    std::uint32_t GetSecondLargestCount() const { return secondLargest_; }
    // The x of each marker in the plot (from its left edge).
    int MarkerX(int value) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect PlotRect() const;
    QRect LowMarkerRect() const;
    QRect HighMarkerRect() const;
    void DragTo(int x);
    void ShowReadout(const QString& text);

    bool logScale_ = false;
    bool readOnly_ = false;
    int logReference_ = 0;
    std::uint32_t scaleCount_ = 0;
    std::uint32_t secondLargest_ = 0;
    CImageBox* box_ = nullptr;
    std::vector<std::uint32_t> counts_;
    std::uint32_t entries_ = 0;
    std::uint32_t largest_ = 0, smallest_ = 0;
    int binWidth_ = 1;
    int firstValue_ = 0, lastValue_ = 0;
    int rangeMinimum_ = 0, rangeMaximum_ = 0;
    int low_ = 0, high_ = 0;
    int bits_ = 0;
    int reversedGreyBar_ = 2;
    double mean_ = 0, deviation_ = 0;
    bool dragging_ = false;
    int dragItem_ = kDragLow;
    int dragOffset_ = 0;
};

}  // namespace imagebox
