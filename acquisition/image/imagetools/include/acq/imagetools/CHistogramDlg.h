#pragma once
// "Histogram": the plot of the whole image or of a region, its statistics,
// a read-out of the value and count under the mouse, a log-scale switch and
// a slider for the plot's scale. The box fills it with SetRoiMode, SetData,
// SetMeanStdDev, SetWindowRange and SetPhotometric, then shows it modally;
// the statistics and the slider are set up as it opens.

#include <QDialog>

#include "acq/imagetools/CHistogramCtrl.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace imagetools {

class CHistogramDlg : public QDialog {
public:
    explicit CHistogramDlg(QWidget* parent = nullptr);

    void SetRoiMode(bool roi);
    void SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue, IHistogramBox* box) {
        plot_->SetData(counts, entries, firstValue, box);
    }
    void SetWindowRange(int low, int high) { plot_->SetWindowRange(low, high); }
    void SetMeanStdDev(double mean, double deviation) { plot_->SetMeanStdDev(mean, deviation); }
    // Reversed grey bar for MONOCHROME1 shown uninverted, or another
    // interpretation shown inverted.
    void SetPhotometric(const QString& photometric, bool inverted);
    void SetReadout(const QString& text);

    bool IsRoiMode() const { return roi_; }
    CHistogramCtrl& Plot() { return *plot_; }
    QSlider& ScaleSlider() { return *slider_; }
    QCheckBox& LogScaleCheck() { return *logScale_; }
    QString Readout() const;
    // The texts after "Min:", "Max:", "Mean:" and "Std Dev:".
    QStringList StatisticsTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Initialise();
    void OnScaleChosen();
    void OnLogScale(bool on);

    bool roi_ = false;
    bool initialised_ = false;
    CHistogramCtrl* plot_;
    QLabel* minimum_;
    QLabel* maximum_;
    QLabel* mean_;
    QLabel* deviation_;
    QLabel* readout_;
    QCheckBox* logScale_;
    QSlider* slider_;
};

}  // namespace imagetools
