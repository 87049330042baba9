#include "acq/app/ViewLayout.h"

#include "acq/appcore/GetResString.h"
#include "acq/imageobject/CAImage.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>

#include <cstdio>
#include <optional>

namespace app {

namespace {

constexpr int kThumbnail = 48;
constexpr int kLowestExposure = 1250, kExposureSpan = 1500;
// The five steps of the bar, light to dark (stored as 0x00BBGGRR of old).
constexpr QRgb kSteps[] = {0xE1E1E1, 0xC0C0C0, 0x808080, 0x606060, 0x404040};

}  // namespace

QRect CellRect(int k, int rows, int columns, const QSize& client) {
    if (rows <= 0 || columns <= 0) return {};
    const int width = client.width() / columns, height = client.height() / rows;
    return QRect((k % columns) * width, (k / columns) * height, width, height);
}

int ThumbnailWindowStart(int clicked, int cells) {
    const int first = clicked - cells + 1;
    return first < 0 ? 0 : first;
}

std::optional<int> ExposureMarkerCentre(int exposure, int left, int right) {
    if (exposure == -1) return std::nullopt;
    int centre = left + (exposure - kLowestExposure) * (right - left - 2) / kExposureSpan;
    if (centre < left) centre = left + 1;
    if (centre > right) centre = right - 1;
    return centre;
}

std::string ThumbnailToolTip(const imageobject::CAImage& image) {
    char text[512];
    const records::CSeries* series = image.GetSeries();
    const records::CStudy* study = image.GetStudy();
    if (series && study)
        std::snprintf(text, sizeof text, appcore::GetResString(strings::id::kThumbnailTip),
                      image.GetContentDateText().c_str(), image.GetContentTimeText().c_str(),
                      study->GetAccessionNumber().c_str(), series->GetSeriesNumber(),
                      image.GetInstanceNumber().c_str());
    else
        std::snprintf(text, sizeof text, appcore::GetResString(strings::id::kThumbnailTipDateOnly),
                      image.GetContentDateText().c_str(), image.GetContentTimeText().c_str());
    std::string tip = text;
    for (int i = 0; i < records::CImageRecord::kArchiveSlots; ++i) {
        const std::string node = image.GetArchiveDestination(i);
        if (node.empty()) continue;
        if (i == 0) tip += appcore::GetResString(strings::id::kArchivedOn);
        tip += node + "  ";
    }
    return tip;
}

QSize CThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(kThumbnail + 20, kThumbnail + 26);
}

void CThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect item = option.rect;
    const int w = item.width(), h = item.height();
    painter->save();
    painter->translate(item.topLeft());
    const QColor face = option.palette.color(QPalette::Button);
    painter->fillRect(QRect(0, 0, w, h), face);
    const QRect frame(0, 4, w, (h > 76 ? 72 : h - 4) - 4);
    if (option.state & QStyle::State_Selected) {
        QStyleOptionButton button;
        button.rect = frame;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &button, painter);
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const int x = w > kThumbnail ? (w - kThumbnail) / 2 : 0;
    icon.paint(painter, QRect(x, 8, kThumbnail, kThumbnail));

    // The exposure bar under the thumbnail.
    const QRect bar(4, 56, w - 8, std::min(68, h - 8) - 56);
    painter->setPen(Qt::black);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inner = bar.adjusted(1, 1, -1, -1);
    const int step = inner.width() / 5;
    for (int i = 0; i < 5; ++i) {
        const QRgb c = kSteps[i];
        const QColor grey(qRed(c), qGreen(c), qBlue(c));
        const int left = inner.left() + i * step;
        const int right = i == 4 ? inner.right() + 1 : left + step;
        painter->fillRect(QRect(left, inner.top(), right - left, inner.height()), grey);
    }
    const QVariant exposure = index.data(kExposureRole);
    if (const auto centre = ExposureMarkerCentre(exposure.isValid() ? exposure.toInt() : -1, bar.left(), bar.right())) {
        const int r = (bar.height() - 4) / 2;
        painter->setClipRect(inner);
        painter->setPen(Qt::black);
        painter->setBrush(QColor(0xFF, 0xD7, 0x00));
        painter->drawEllipse(QRect(*centre - r, bar.top() + 2, 2 * r, bar.height() - 4));
    }
    painter->restore();
}

}  // namespace app
