/*
 * Puts the histogram plot in a dialog with a vertical scale slider, the statistics, a read-out
 * line and a log scale switch. The counts and the statistics live in the plot; the dialog passes
 * data on to it and reads the results back. Initialise fills the labels and sets up the slider
 * from the plot's current values, so SetData has to run before it. The slider's value is the pixel
 * count at which a column reaches full height.
 */
#include "imagebox/CHistogramDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "imagebox/CImageBox.h"

namespace imagebox {

CHistogramDlg::CHistogramDlg(CImageBox* box) : QDialog(box) {
    setWindowTitle("Histogram");
    plot_ = new CHistogramCtrl(this);
    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setInvertedAppearance(false);
    auto* top = new QHBoxLayout;
    top->addWidget(plot_);
    top->addWidget(slider_);

    minimum_ = new QLabel(this);
    maximum_ = new QLabel(this);
    mean_ = new QLabel(this);
    deviation_ = new QLabel(this);
    auto* statistics = new QGridLayout;
    const std::pair<const char*, QLabel*> rows[] = {
        {"Min:", minimum_}, {"Max:", maximum_}, {"Mean:", mean_}, {"Std Dev:", deviation_}};
    int column = 0;
    for (const auto& [caption, value] : rows) {
        statistics->addWidget(new QLabel(caption, this), 0, column++);
        value->setMinimumWidth(60);
        statistics->addWidget(value, 0, column++);
    }
    readout_ = new QLabel(this);
    logScale_ = new QCheckBox("Log Scale", this);
    auto* close = new QPushButton("Close", this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(logScale_);
    bottom->addStretch();
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(statistics);
    layout->addWidget(readout_);
    layout->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Reacts to the user letting go of the slider, so setValue in Initialise does not trigger it
    // and has to be followed by its own SetScale.
    connect(slider_, &QSlider::sliderReleased, this, [this] { OnSliderReleased(); });
    connect(logScale_, &QCheckBox::toggled, this, [this](bool on) { OnLogScale(on); });
}

void CHistogramDlg::SetRoiMode(bool roi) {
    roi_ = roi;
    // A read-only plot draws no window markers and cannot be dragged, so the image's window stays
    // as it is.
    plot_->SetReadOnly(roi);
}

void CHistogramDlg::SetData(const std::int32_t* counts, std::uint32_t entries, std::int32_t firstValue,
                            CImageBox* box) {
    plot_->SetData(counts, entries, firstValue, box);
}

void CHistogramDlg::SetPhotometric(const QString& photometric, bool inverted) {
    // The lowest values of a MONOCHROME1 image are shown white, so its ramp runs backwards. An
    // inverted display turns that round once more: the ramp is reversed when exactly one of the
    // two holds.
    const bool monochrome1 = photometric.compare("MONOCHROME1", Qt::CaseInsensitive) == 0;
    plot_->SetGreyBar(monochrome1 != inverted ? 1 : 2);
}

void CHistogramDlg::SetReadout(const QString& text) { readout_->setText(text); }

QString CHistogramDlg::Readout() const { return readout_->text(); }

void CHistogramDlg::Initialise() {
    int first = 0, last = 0;
    double mean = 0, deviation = 0;
    plot_->GetStatistics(first, last, mean, deviation);
    minimum_->setText(QString::asprintf("%d", first));
    maximum_->setText(QString::asprintf("%d", last));
    mean_->setText(QString::asprintf("%d", static_cast<int>(mean)));
    deviation_->setText(QString::asprintf("%d", static_cast<int>(deviation)));
    readout_->clear();
    plot_->SetLogScale(logScale_->isChecked());
    const std::uint32_t largest = plot_->GetLargestCount(), second = plot_->GetSecondLargestCount();
    // Starting one above the smallest count keeps the scale at 1 or more.
    slider_->setRange(static_cast<int>(plot_->GetSmallestCount()) + 1, static_cast<int>(largest));
    // The largest count is used unless it stands out: with a largest of 1000, a second of 700
    // gives 1050 and selects 1000, while 400 gives only 600 and selects 400.
    const std::uint32_t position = second + second / 2 >= largest ? largest : second;
    slider_->setValue(static_cast<int>(position));
    // The slider keeps the position inside its range (a scale of 0 would
    // draw no bar at all).
    plot_->SetScale(static_cast<std::uint32_t>(slider_->value()));
}

void CHistogramDlg::OnSliderReleased() { plot_->SetScale(static_cast<std::uint32_t>(slider_->value())); }

void CHistogramDlg::OnLogScale(bool on) {
    plot_->SetLogScale(on);
    plot_->update();
}

}  // namespace imagebox
