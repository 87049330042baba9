#include "acq/app/CommandIcons.h"

#include "acq/app/Commands.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <utility>

namespace app {

namespace {

struct Glyph {
    int id;
    const char* text;  // drawn when no shape is drawn
    QColor tile;
};

const QColor kBlue(46, 94, 152), kGreen(48, 128, 80), kRed(168, 52, 44), kGrey(84, 92, 104), kAmber(176, 120, 32);

const Glyph kGlyphs[] = {
    {cmd::kStudyList, "", kBlue},        {cmd::kModalityWorklist, "MWL", kBlue},
    {cmd::kAcquireStudy, "", kGreen},    {cmd::kCloseStudy, "", kGreen},
    {cmd::kDeleteImage, "", kRed},       {cmd::kDicomPrint, "", kGrey},
    {cmd::kErasePlate, "", kAmber},      {cmd::kWindowLevel, "W/L", kGrey},
    {cmd::kZoom, "", kGrey},             {cmd::kPan, "", kGrey},
    {cmd::kMagnifier, "", kGrey},        {cmd::kPixelValue, "HU", kGrey},
    {cmd::kReset, "", kGrey},            {cmd::kInvert, "", kGrey},
    {cmd::kFlipHorizontal, "", kGrey},   {cmd::kFlipVertical, "", kGrey},
    {cmd::kRotateClockwise, "", kGrey},  {cmd::kRotateCounterClockwise, "", kGrey},
    {cmd::kFit, "FIT", kGrey},           {cmd::kFullResolution, "1:1", kGrey},
    {cmd::kHistogram, "", kGrey},        {cmd::kLayout, "", kBlue},
    {cmd::kShutter, "", kBlue},          {cmd::kMarker, "L R", kBlue},
    {cmd::kAnalyses, "", kBlue},         {cmd::kAnnotation, "A", kBlue},
    {cmd::kAnnotationMode, "", kBlue},   {cmd::kLogin, "", kGrey},
    {cmd::kLogout, "", kGrey},           {cmd::kHelpContents, "?", kGrey},
};

// The white shapes of the commands on their tiles: `r` the tile, `s` its
// side, `c` its centre; the pen is white and round, the brush empty.
using Shape = void (*)(QPainter& p, const QRectF& r, double s, QPointF c, int id);

void StudyListShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + s * (0.3 + 0.2 * i);
        p.drawLine(QPointF(r.left() + s * 0.25, y), QPointF(r.left() + s * 0.3, y));
        p.drawLine(QPointF(r.left() + s * 0.4, y), QPointF(r.right() - s * 0.22, y));
    }
}

// A plate going into the reader.
void AcquireShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawRect(QRectF(r.left() + s * 0.28, r.top() + s * 0.22, s * 0.44, s * 0.34));
    p.drawLine(QPointF(c.x(), r.top() + s * 0.6), QPointF(c.x(), r.bottom() - s * 0.18));
    p.drawLine(QPointF(c.x() - s * 0.1, r.bottom() - s * 0.28), QPointF(c.x(), r.bottom() - s * 0.18));
    p.drawLine(QPointF(c.x() + s * 0.1, r.bottom() - s * 0.28), QPointF(c.x(), r.bottom() - s * 0.18));
}

// A tick.
void TickShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.25, c.y()), QPointF(r.left() + s * 0.43, r.bottom() - s * 0.3),
                              QPointF(r.right() - s * 0.22, r.top() + s * 0.28)}));
}

void CrossShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.3), QPointF(r.right() - s * 0.3, r.bottom() - s * 0.3));
    p.drawLine(QPointF(r.right() - s * 0.3, r.top() + s * 0.3), QPointF(r.left() + s * 0.3, r.bottom() - s * 0.3));
}

// A film.
void FilmShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    p.drawRect(QRectF(r.left() + s * 0.3, r.top() + s * 0.22, s * 0.4, s * 0.56));
    p.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * 0.36), QPointF(r.right() - s * 0.3, r.top() + s * 0.36));
}

// A lamp.
void LampShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.05), s * 0.16, s * 0.16);
    p.drawLine(QPointF(c.x() - s * 0.08, r.bottom() - s * 0.26), QPointF(c.x() + s * 0.08, r.bottom() - s * 0.26));
    for (int i = 0; i < 8; ++i) {
        const QLineF ray = QLineF::fromPolar(s * 0.3, 45.0 * i).translated(QPointF(c.x(), c.y() - s * 0.05));
        p.drawLine(QLineF(ray.pointAt(0.78), ray.p2()));
    }
}

void LensShape(QPainter& p, const QRectF& r, double s, QPointF c, int id) {
    p.drawEllipse(QPointF(c.x() - s * 0.06, c.y() - s * 0.06), s * 0.18, s * 0.18);
    p.drawLine(QPointF(c.x() + s * 0.07, c.y() + s * 0.07), QPointF(r.right() - s * 0.22, r.bottom() - s * 0.22));
    if (id == cmd::kZoom) {
        p.drawLine(QPointF(c.x() - s * 0.14, c.y() - s * 0.06), QPointF(c.x() + s * 0.02, c.y() - s * 0.06));
        p.drawLine(QPointF(c.x() - s * 0.06, c.y() - s * 0.14), QPointF(c.x() - s * 0.06, c.y() + s * 0.02));
    }
}

void PanShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawLine(QPointF(r.left() + s * 0.22, c.y()), QPointF(r.right() - s * 0.22, c.y()));
    p.drawLine(QPointF(c.x(), r.top() + s * 0.22), QPointF(c.x(), r.bottom() - s * 0.22));
}

void TurnShape(QPainter& p, const QRectF&, double s, QPointF c, int id) {
    const QRectF arc(c.x() - s * 0.2, c.y() - s * 0.2, s * 0.4, s * 0.4);
    p.drawArc(arc, id == cmd::kRotateCounterClockwise ? 0 : 90 * 16, 270 * 16);
    const QPointF tip = id == cmd::kRotateCounterClockwise ? QPointF(arc.right(), c.y()) : QPointF(c.x(), arc.top());
    p.setBrush(Qt::white);
    p.drawEllipse(tip, s * 0.05, s * 0.05);
}

void InvertShape(QPainter& p, const QRectF&, double s, QPointF c, int) {
    p.setBrush(Qt::white);
    p.drawPie(QRectF(c.x() - s * 0.22, c.y() - s * 0.22, s * 0.44, s * 0.44), 90 * 16, 180 * 16);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.22, s * 0.22);
}

void FlipShape(QPainter& p, const QRectF& r, double s, QPointF c, int id) {
    p.save();
    if (id == cmd::kFlipVertical) {
        p.translate(c);
        p.rotate(90);
        p.translate(-c);
    }
    p.drawLine(QPointF(c.x(), r.top() + s * 0.2), QPointF(c.x(), r.bottom() - s * 0.2));
    p.drawPolygon(QPolygonF({QPointF(c.x() - s * 0.08, c.y() - s * 0.16), QPointF(r.left() + s * 0.22, c.y()),
                             QPointF(c.x() - s * 0.08, c.y() + s * 0.16)}));
    p.drawPolygon(QPolygonF({QPointF(c.x() + s * 0.08, c.y() - s * 0.16), QPointF(r.right() - s * 0.22, c.y()),
                             QPointF(c.x() + s * 0.08, c.y() + s * 0.16)}));
    p.restore();
}

void HistogramShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    for (int i = 0; i < 5; ++i) {
        const double h = s * (0.12 + 0.08 * ((i * 7) % 5));
        p.drawLine(QPointF(r.left() + s * (0.26 + 0.12 * i), r.bottom() - s * 0.24),
                   QPointF(r.left() + s * (0.26 + 0.12 * i), r.bottom() - s * 0.24 - h));
    }
}

void LayoutShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawRect(QRectF(r.left() + s * 0.22, r.top() + s * 0.22, s * 0.56, s * 0.56));
    p.drawLine(QPointF(c.x(), r.top() + s * 0.22), QPointF(c.x(), r.bottom() - s * 0.22));
    p.drawLine(QPointF(r.left() + s * 0.22, c.y()), QPointF(r.right() - s * 0.22, c.y()));
}

void ShutterShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + s * 0.2, r.top() + s * 0.2, s * 0.6, s * 0.6));
    p.setBrush(QColor(46, 94, 152));
    p.drawEllipse(c, s * 0.18, s * 0.18);
}

// A ruler.
void RulerShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    p.drawLine(QPointF(r.left() + s * 0.2, r.bottom() - s * 0.3), QPointF(r.right() - s * 0.2, r.top() + s * 0.3));
    p.drawEllipse(QPointF(r.left() + s * 0.2, r.bottom() - s * 0.3), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(r.right() - s * 0.2, r.top() + s * 0.3), s * 0.04, s * 0.04);
}

// A pen.
void PenShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    p.drawLine(QPointF(r.left() + s * 0.26, r.bottom() - s * 0.26), QPointF(r.right() - s * 0.28, r.top() + s * 0.28));
    p.drawLine(QPointF(r.left() + s * 0.22, r.bottom() - s * 0.2), QPointF(r.left() + s * 0.3, r.bottom() - s * 0.22));
}

void PersonShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawEllipse(QPointF(c.x(), r.top() + s * 0.36), s * 0.11, s * 0.11);
    p.drawArc(QRectF(c.x() - s * 0.22, r.top() + s * 0.52, s * 0.44, s * 0.4), 0, 180 * 16);
}

// The shapes by command; a command not here shows its text.
const std::pair<int, Shape> kShapes[] = {
    {cmd::kStudyList, StudyListShape},
    {cmd::kAcquireStudy, AcquireShape},
    {cmd::kCloseStudy, TickShape},
    {cmd::kDeleteImage, CrossShape},
    {cmd::kDicomPrint, FilmShape},
    {cmd::kErasePlate, LampShape},
    {cmd::kZoom, LensShape},
    {cmd::kMagnifier, LensShape},
    {cmd::kPan, PanShape},
    {cmd::kReset, TurnShape},
    {cmd::kRotateClockwise, TurnShape},
    {cmd::kRotateCounterClockwise, TurnShape},
    {cmd::kInvert, InvertShape},
    {cmd::kFlipHorizontal, FlipShape},
    {cmd::kFlipVertical, FlipShape},
    {cmd::kHistogram, HistogramShape},
    {cmd::kLayout, LayoutShape},
    {cmd::kShutter, ShutterShape},
    {cmd::kAnalyses, RulerShape},
    {cmd::kAnnotationMode, PenShape},
    {cmd::kLogin, PersonShape},
    {cmd::kLogout, PersonShape},
};

// The white shape of a command on its tile; false when the command has a text instead.
bool DrawShape(QPainter& p, int id, const QRectF& r) {
    const double s = r.width();
    QPen pen(Qt::white, s / 14.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto& [shapeId, shape] : kShapes)
        if (shapeId == id) {
            shape(p, r, s, r.center(), id);
            return true;
        }
    return false;
}

QPixmap Draw(int id, int size, bool enabled) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    const Glyph* glyph = nullptr;
    for (const Glyph& g : kGlyphs)
        if (g.id == id) glyph = &g;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(1.5, 1.5, size - 3, size - 3);
    const QColor color = glyph ? glyph->tile : kGrey;
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? color : QColor(170, 170, 170));
    p.drawRoundedRect(tile, size / 6.0, size / 6.0);
    if (!DrawShape(p, id, tile)) {
        QString text = glyph && *glyph->text ? QString::fromUtf8(glyph->text) : QString();
        if (text.isEmpty())
            if (const CommandInfo* info = FindCommand(id)) text = QString::fromUtf8(info->text.data(), 1);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(text.size() > 2 ? size / 4 : size / 3);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(tile, Qt::AlignCenter, text);
    }
    return pixmap;
}

}  // namespace

QIcon CommandIcon(int commandId, int size) {
    QIcon icon;
    icon.addPixmap(Draw(commandId, size, true), QIcon::Normal);
    icon.addPixmap(Draw(commandId, size, false), QIcon::Disabled);
    return icon;
}

}  // namespace app
