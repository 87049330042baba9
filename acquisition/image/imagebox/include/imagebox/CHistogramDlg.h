#pragma once
// "Histogram": the plot of the whole image or of a region, its statistics,
// a read-out of the value and count under the mouse, a log-scale switch and
// a slider for the plot's scale.

#include <QDialog>

#include "imagebox/CHistogramCtrl.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace imagebox {

class CHistogramDlg : public QDialog {
public:
    explicit CHistogramDlg(CImageBox* box);

    void SetRoiMode(bool roi);
    void SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue, CImageBox* box);
    void SetWindowRange(int low, int high) { plot_->SetWindowRange(low, high); }
    void SetMeanStdDev(double mean, double deviation) { plot_->SetMeanStdDev(mean, deviation); }
    // Reversed grey bar for MONOCHROME1 shown uninverted, or another
    // interpretation shown inverted.
    void SetPhotometric(const QString& photometric, bool inverted);
    void SetReadout(const QString& text);
    // The statistics and the slider, as the dialog opens.
    void Initialise();

    CHistogramCtrl& Plot() { return *plot_; }
    QString Readout() const;

private:
    void OnSliderReleased();
    void OnLogScale(bool on);

    bool roi_ = false;
    CHistogramCtrl* plot_;
    QLabel* minimum_;
    QLabel* maximum_;
    QLabel* mean_;
    QLabel* deviation_;
    QLabel* readout_;
    QCheckBox* logScale_;
    QSlider* slider_;
};

}  // namespace imagebox
