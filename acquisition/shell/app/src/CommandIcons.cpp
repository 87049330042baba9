/*
 * Draws the icons of the commands at run time instead of loading pictures. Each public function
 * ends in Draw, which paints a coloured rounded tile and on it either a white shape from kShapes
 * or a short text. The tables kGlyphs and kShapes are both searched by command ID, the first for
 * colour and text, the second for the drawing function. Shapes are laid out in fractions of the
 * tile's side, so one function serves any icon size.
 */
#include "acq/app/CommandIcons.h"

#include "acq/app/Commands.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <tuple>
#include <utility>

namespace app {

namespace {

// The colour and fallback text of one command. If a command has neither shape nor text here, Draw
// takes the first letter of the command's own text.
struct Glyph {
    int id;
    const char* text;  // drawn when no shape is drawn
    QColor tile;
};

// These must stand above kGlyphs, which copies them while it is being initialised.
const QColor kBlue(46, 94, 152), kGreen(48, 128, 80), kRed(168, 52, 44), kGrey(84, 92, 104), kAmber(176, 120, 32);

// A command needs no entry to get an icon: without one its tile is grey. The text is left empty
// where kShapes has a drawing, since a shape takes precedence.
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
    {cmd::kLeftMarker, "L", kBlue},      {cmd::kRightMarker, "R", kBlue},
    {cmd::kFreeText, "T", kBlue},        {cmd::kMoveMarker, "", kBlue},
    {cmd::kDeleteMarker, "", kRed},      {cmd::kEditAnnotation, "", kBlue},
    {cmd::kLineMeasurement, "", kBlue},  {cmd::kAngle, "", kBlue},
    {cmd::kCobb, "COBB", kBlue},         {cmd::kNorberg, "NA", kBlue},
    {cmd::kVhs, "VHS", kBlue},           {cmd::kTplo, "TPLO", kBlue},
    {cmd::kTta, "TTA", kBlue},           {cmd::kLineProfile, "", kGrey},
    {cmd::kRoiHistogram, "", kGrey},     {cmd::kLayout1x1, "", kBlue},
    {cmd::kLayout1x2, "", kBlue},        {cmd::kLayout2x1, "", kBlue},
    {cmd::kLayout2x2, "", kBlue},        {cmd::kLayout2x3, "", kBlue},
    {cmd::kLayout3x2, "", kBlue},        {cmd::kShutterRectangle, "", kBlue},
    {cmd::kShutterCircle, "", kBlue},    {cmd::kShutterPolygon, "", kBlue},
    {cmd::kShutterOff, "", kBlue},
};

// The white shapes of the commands on their tiles: `r` the tile, `s` its
// side, `c` its centre; the pen is white and round, the brush empty.
using Shape = void (*)(QPainter& p, const QRectF& r, double s, QPointF c, int id);

// Three rows at 0.3, 0.5 and 0.7 of the height, each a short dash followed by a long line, like
// entries in a list.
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
    // The shaft ends at 0.82 of the height, and the two strokes below start at 0.72 and meet at
    // that point to form the arrow head.
    p.drawLine(QPointF(c.x(), r.top() + s * 0.6), QPointF(c.x(), r.bottom() - s * 0.18));
    p.drawLine(QPointF(c.x() - s * 0.1, r.bottom() - s * 0.28), QPointF(c.x(), r.bottom() - s * 0.18));
    p.drawLine(QPointF(c.x() + s * 0.1, r.bottom() - s * 0.28), QPointF(c.x(), r.bottom() - s * 0.18));
}

// A tick.
void TickShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    // The middle point is the lowest one, at 0.7 of the height, which gives the short and the long
    // stroke.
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
    // Eight rays, 45 degrees apart. Only the outer 22 percent of each is drawn, from about 0.23 to
    // 0.3 of the side, which keeps them clear of the bulb with its radius of 0.16.
    for (int i = 0; i < 8; ++i) {
        const QLineF ray = QLineF::fromPolar(s * 0.3, 45.0 * i).translated(QPointF(c.x(), c.y() - s * 0.05));
        p.drawLine(QLineF(ray.pointAt(0.78), ray.p2()));
    }
}

// Serves both zoom and magnifier; the plus sign inside the lens tells them apart. The handle
// starts 0.07 from the centre because the lens, shifted by -0.06 with radius 0.18, reaches about
// 0.067 along the diagonal.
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

// Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
// Counter-clockwise rotation draws 0 to 270 degrees and leaves the lower right quarter open; the
// other commands draw 90 to 360 and leave the upper right open. The dot sits where the arc starts.
void TurnShape(QPainter& p, const QRectF&, double s, QPointF c, int id) {
    const QRectF arc(c.x() - s * 0.2, c.y() - s * 0.2, s * 0.4, s * 0.4);
    p.drawArc(arc, id == cmd::kRotateCounterClockwise ? 0 : 90 * 16, 270 * 16);
    const QPointF tip = id == cmd::kRotateCounterClockwise ? QPointF(arc.right(), c.y()) : QPointF(c.x(), arc.top());
    p.setBrush(Qt::white);
    p.drawEllipse(tip, s * 0.05, s * 0.05);
}

void InvertShape(QPainter& p, const QRectF&, double s, QPointF c, int) {
    p.setBrush(Qt::white);
    // Starting at twelve o'clock and spanning 180 degrees counter-clockwise fills the left half.
    p.drawPie(QRectF(c.x() - s * 0.22, c.y() - s * 0.22, s * 0.44, s * 0.44), 90 * 16, 180 * 16);
    // The brush has to be emptied again, or the circle that completes the outline would fill the
    // right half too.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.22, s * 0.22);
}

// Draws an axis with a triangle on either side. The vertical flip is the same drawing turned by 90
// degrees about the tile's centre, which fits because the tile is square; save and restore keep
// the turn from reaching later drawing.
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
        // The product modulo 5 runs 0, 2, 4, 1, 3 and so mixes the bar heights without a table:
        // 0.12, 0.28, 0.44, 0.20 and 0.36 of the side.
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
    // Repeats the value of kBlue, the tile colour of kShutter, so that the circle looks like a
    // hole in the white square. If the tile colour changes, this has to follow.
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

// The cells of a layout, rows × columns.
void GridShape(QPainter& p, const QRectF& r, double s, QPointF, int id) {
    const std::pair<int, std::pair<int, int>> grids[] = {{cmd::kLayout1x1, {1, 1}}, {cmd::kLayout1x2, {1, 2}},
                                                         {cmd::kLayout2x1, {2, 1}}, {cmd::kLayout2x2, {2, 2}},
                                                         {cmd::kLayout2x3, {2, 3}}, {cmd::kLayout3x2, {3, 2}}};
    // An ID that is not in the table is drawn as a single cell.
    int rows = 1, columns = 1;
    for (const auto& [gridId, shape] : grids)
        if (gridId == id) std::tie(rows, columns) = shape;
    const QRectF area(r.left() + s * 0.2, r.top() + s * 0.22, s * 0.6, s * 0.56);
    // The cells divide a fixed area evenly: with 2 rows and 3 columns each is 0.2 of the side wide
    // and 0.28 high. Neighbours share their edges, so the lines between them are drawn twice in
    // the same place.
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            p.drawRect(QRectF(area.left() + area.width() * column / columns, area.top() + area.height() * row / rows,
                              area.width() / columns, area.height() / rows));
}

// The shutter's shape, or for "Shutter Off" a crossed-out frame.
void ShutterKindShape(QPainter& p, const QRectF& r, double s, QPointF c, int id) {
    const QRectF area(r.left() + s * 0.24, r.top() + s * 0.26, s * 0.52, s * 0.48);
    if (id == cmd::kShutterCircle) {
        p.drawEllipse(c, s * 0.24, s * 0.24);
    } else if (id == cmd::kShutterPolygon) {
        p.drawPolygon(QPolygonF({QPointF(c.x(), area.top()), area.topRight() + QPointF(0, s * 0.14), area.bottomRight(),
                                 area.bottomLeft(), QPointF(area.left(), area.top() + s * 0.1)}));
    } else {
        // The rectangle is the fallback for any ID other than circle and polygon; "Shutter Off"
        // adds one diagonal to it.
        p.drawRect(area);
        if (id == cmd::kShutterOff) p.drawLine(area.bottomLeft(), area.topRight());
    }
}

// Two arms from a vertex.
void AngleShape(QPainter& p, const QRectF& r, double s, QPointF, int) {
    const QPointF vertex(r.left() + s * 0.24, r.bottom() - s * 0.26);
    p.drawLine(vertex, QPointF(r.right() - s * 0.2, r.bottom() - s * 0.26));
    p.drawLine(vertex, QPointF(r.right() - s * 0.3, r.top() + s * 0.22));
    // The slanted arm rises 0.52 over a run of 0.46, about 48.5 degrees, so an arc of 50 degrees
    // just spans the two arms.
    p.drawArc(QRectF(vertex.x() - s * 0.2, vertex.y() - s * 0.2, s * 0.4, s * 0.4), 0, 50 * 16);
}

void PersonShape(QPainter& p, const QRectF& r, double s, QPointF c, int) {
    p.drawEllipse(QPointF(c.x(), r.top() + s * 0.36), s * 0.11, s * 0.11);
    // The first 180 degrees are the upper half of the ellipse, which gives the shoulders under the
    // head.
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
    {cmd::kMoveMarker, PanShape},
    {cmd::kDeleteMarker, CrossShape},
    {cmd::kEditAnnotation, PenShape},
    {cmd::kLineMeasurement, RulerShape},
    {cmd::kAngle, AngleShape},
    {cmd::kLineProfile, HistogramShape},
    {cmd::kRoiHistogram, HistogramShape},
    {cmd::kLayout1x1, GridShape},
    {cmd::kLayout1x2, GridShape},
    {cmd::kLayout2x1, GridShape},
    {cmd::kLayout2x2, GridShape},
    {cmd::kLayout2x3, GridShape},
    {cmd::kLayout3x2, GridShape},
    {cmd::kShutterRectangle, ShutterKindShape},
    {cmd::kShutterCircle, ShutterKindShape},
    {cmd::kShutterPolygon, ShutterKindShape},
    {cmd::kShutterOff, ShutterKindShape},
};

// The white shape of a command on its tile; false when the command has a text instead.
bool DrawShape(QPainter& p, int id, const QRectF& r) {
    // Pen and brush are set afresh for each shape, so a shape function may leave its own brush
    // behind. The pen grows with the tile: a side of 29 gives a line about 2 pixels wide.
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

// The command's square tile in the middle of an image of `area`; `on`
// draws the tile lit (amber with a white rim).
QImage Draw(int id, QSize area, bool enabled, bool on = false) {
    // Painting is done in the premultiplied format, which QPainter handles best; the result is
    // converted to plain ARGB at the end.
    QImage image(area, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const Glyph* glyph = nullptr;
    for (const Glyph& g : kGlyphs)
        if (g.id == id) glyph = &g;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile is the largest centred square, less a margin of 1.5 pixels on each side: an area of
    // 32 by 32 gives a tile of 29 at (1.5, 1.5), and one of 40 by 32 the same tile at (5.5, 1.5).
    const int size = std::min(area.width(), area.height());
    const QRectF tile((area.width() - size) / 2 + 1.5, (area.height() - size) / 2 + 1.5, size - 3, size - 3);
    // The lit state overrides the command's own colour.
    const QColor color = on ? kAmber : glyph ? glyph->tile : kGrey;
    if (on) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(color);
        // The inset keeps the 2 pixel rim, which is centred on the outline, inside the image. The
        // plain tile below is then skipped, as it would cover part of the rim.
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), size / 6.0, size / 6.0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? color : QColor(170, 170, 170));
    if (!on) p.drawRoundedRect(tile, size / 6.0, size / 6.0);
    // Text is the fallback for commands without a shape. It comes from kGlyphs or else from the
    // command's own text.
    if (!DrawShape(p, id, tile)) {
        QString text = glyph && *glyph->text ? QString::fromUtf8(glyph->text) : QString();
        // Takes a single byte, so the command's text must not be empty and must start with an
        // ASCII character. For an unknown command the tile stays blank.
        if (text.isEmpty())
            if (const CommandInfo* info = FindCommand(id)) text = QString::fromUtf8(info->text.data(), 1);
        QFont font = p.font();
        font.setBold(true);
        // Longer texts get a smaller font to fit the tile: in a 32 pixel icon "MWL" is set at 8
        // pixels and "HU" at 10.
        font.setPixelSize(text.size() > 2 ? size / 4 : size / 3);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(tile, Qt::AlignCenter, text);
    }
    // The painter must let go of the image before it is converted and returned.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The icons of the thumbnail bar's buttons, normal and disabled.
struct IconOf {
    int iconId;
    int commandId;
    bool enabled;
};
const IconOf kIcons[] = {
    {166, cmd::kStudyList, true},  {173, cmd::kStudyList, false},   {167, cmd::kModalityWorklist, true},
    {174, cmd::kModalityWorklist, false}, {168, cmd::kAcquireStudy, true}, {179, cmd::kAcquireStudy, false},
    {169, cmd::kCloseStudy, true}, {175, cmd::kCloseStudy, false},  {170, cmd::kDeleteImage, true},
    {177, cmd::kDeleteImage, false}, {172, cmd::kDicomPrint, true}, {176, cmd::kDicomPrint, false},
    {182, cmd::kErasePlate, true}, {183, cmd::kErasePlate, false},
};

}  // namespace

// Supplies the disabled picture itself, so that Qt uses the grey tile and does not derive one from
// the normal pixmap. Pixmaps need a running GUI application.
QIcon CommandIcon(int commandId, int size) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(Draw(commandId, QSize(size, size), true)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(Draw(commandId, QSize(size, size), false)), QIcon::Disabled);
    return icon;
}

QImage CommandImage(int commandId, QSize size, bool enabled) { return Draw(commandId, size, enabled); }

// Puts the icons side by side in one image. Zero IDs take no place in it: {a, 0, b} at 24 by 24
// gives a strip of 48 by 24 with b at x = 24, so a caller must count non-zero IDs to find an icon.
QImage ToolBarStrip(std::span<const int> ids, QSize image) {
    const auto images = std::count_if(ids.begin(), ids.end(), [](int id) { return id != 0; });
    QImage strip(image.width() * static_cast<int>(images), image.height(), QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // The tiles keep a rim of face around them, where a checked item shows its dither.
    constexpr int kRim = 3;
    int x = 0;
    for (int id : ids) {
        if (id == 0) continue;
        // The icon shrinks by the rim on both sides, from 24 to 18 pixels for example, while x
        // still advances by the full width. The image size must therefore exceed 6 pixels each
        // way.
        p.drawImage(x + kRim, kRim, Draw(id, image - QSize(2 * kRim, 2 * kRim), true));
        x += image.width();
    }
    return strip;
}

QImage IconResource(int iconId) {
    constexpr QSize kIconSize(32, 32);
    // These two differ in being lit or not, a state that kIcons has no field for, so they are
    // handled before the table.
    if (iconId == kIconAnnotationModeOff || iconId == kIconAnnotationModeOn)
        return Draw(cmd::kAnnotationMode, kIconSize, true, iconId == kIconAnnotationModeOn);
    for (const IconOf& icon : kIcons)
        if (icon.iconId == iconId) return Draw(icon.commandId, kIconSize, icon.enabled);
    // An unknown icon ID gives a null image, which the caller can test with isNull.
    return {};
}

}  // namespace app
