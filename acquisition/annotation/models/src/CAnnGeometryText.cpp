// The text half of CAnnGeometry: measuring, fitting and drawing labels with Qt.
#include "acq/models/CAnnGeometry.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>

namespace annotation {

namespace {

// Marker fonts grow from here in steps of 3 points until the text covers its box.
constexpr int kFitStartSize = 16;
constexpr int kFitStep = 3;
// A box no text can cover (an empty text, a damaged stored box) must not
// keep the burn-in measuring for ever.
constexpr int kFitLargestSize = 1000;

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop;

}  // namespace

RectF CAnnGeometry::MeasureLabel(QPainter& graphics, const QString& text, const QFont& font) {
    return MeasureLabel(graphics.device(), text, font);
}

RectF CAnnGeometry::MeasureLabel(const QPaintDevice* device, const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font, device);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 0, 0), kTextFlags, text);
    return {0.0F, 0.0F, static_cast<float>(bounds.width()), static_cast<float>(bounds.height())};
}

void CAnnGeometry::DrawShadowedString(QPainter& graphics, const QString& text, PointF origin, LabelFormat format,
                                      const QFont& font) {
    const int flags = (format == LabelFormat::Centred ? Qt::AlignCenter : kTextFlags) | Qt::TextDontClip;
    graphics.save();
    graphics.setFont(font);
    graphics.setPen(QColor::fromRgba(kShadowColour));
    graphics.drawText(QRectF(origin.x, origin.y, 0, 0), flags, text);
    graphics.setPen(QColor::fromRgba(kTextColour));
    graphics.drawText(QRectF(origin.x - 1, origin.y - 1, 0, 0), flags, text);
    graphics.restore();
}

int CAnnGeometry::FitFontSize(QPainter& graphics, const QString& text, const Rect& box) {
    int size = kFitStartSize;
    RectF measured;
    do {
        size += kFitStep;
        QFont font(QStringLiteral("Verdana"));
        font.setPointSize(size);
        measured = MeasureLabel(graphics, text, font);
    } while ((measured.width < static_cast<float>(box.width) || measured.height < static_cast<float>(box.height)) &&
             size < kFitLargestSize);
    return size;
}

}  // namespace annotation
