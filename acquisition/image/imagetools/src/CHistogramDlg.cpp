#include "acq/imagetools/CHistogramDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace imagetools {

CHistogramDlg::CHistogramDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Histogram"));
    plot_ = new CHistogramCtrl(this);
    // The scale runs from the smallest count at the top to the largest at
    // the bottom: pulling the handle up makes the bars taller.
    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setInvertedAppearance(true);
    slider_->setFixedHeight(plot_->height());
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
        statistics->addWidget(new QLabel(QString::fromLatin1(caption), this), 0, column++);
        value->setMinimumWidth(60);
        statistics->addWidget(value, 0, column++);
    }
    readout_ = new QLabel(this);
    readout_->setMinimumHeight(readout_->fontMetrics().height());
    logScale_ = new QCheckBox(QStringLiteral("Log Scale"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(logScale_);
    bottom->addStretch();
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addLayout(statistics);
    layout->addWidget(readout_);
    layout->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The scale follows the slider once the user lets go of its handle (a
    // click in the groove or a key moves it at once).
    connect(slider_, &QSlider::sliderReleased, this, &CHistogramDlg::OnScaleChosen);
    connect(slider_, &QSlider::valueChanged, this, &CHistogramDlg::OnScaleChosen);
    connect(logScale_, &QCheckBox::toggled, this, &CHistogramDlg::OnLogScale);
}

void CHistogramDlg::SetRoiMode(bool roi) {
    roi_ = roi;
    plot_->SetReadOnly(roi);
}

void CHistogramDlg::SetPhotometric(const QString& photometric, bool inverted) {
    const bool monochrome1 = photometric.compare(QLatin1String("MONOCHROME1"), Qt::CaseInsensitive) == 0;
    plot_->SetGreyBar(monochrome1 != inverted ? CHistogramCtrl::kGreyBarReversed : CHistogramCtrl::kGreyBarNormal);
}

void CHistogramDlg::SetReadout(const QString& text) { readout_->setText(text); }

QString CHistogramDlg::Readout() const { return readout_->text(); }

QStringList CHistogramDlg::StatisticsTexts() const {
    return {minimum_->text(), maximum_->text(), mean_->text(), deviation_->text()};
}

void CHistogramDlg::showEvent(QShowEvent* event) {
    if (!initialised_) Initialise();
    initialised_ = true;
    QDialog::showEvent(event);
}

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
    // A full-height bar for the second largest count, unless the largest is
    // not much above it: then for the largest.
    const std::uint32_t largest = plot_->GetLargestCount(), second = plot_->GetSecondLargestCount();
    const std::uint32_t position = second + second / 2 >= largest ? largest : second;
    const QSignalBlocker quiet(slider_);
    slider_->setRange(static_cast<int>(plot_->GetSmallestCount()) + 1, static_cast<int>(largest));
    slider_->setValue(static_cast<int>(position));
    // The slider keeps the position inside its range: never a scale of 0.
    plot_->SetScale(static_cast<std::uint32_t>(slider_->value()));
}

void CHistogramDlg::OnScaleChosen() {
    if (slider_->isSliderDown()) return;
    plot_->SetScale(static_cast<std::uint32_t>(slider_->value()));
}

void CHistogramDlg::OnLogScale(bool on) { plot_->SetLogScale(on); }

}  // namespace imagetools
