// The image's curve annotations on the screen: drawn with their numbers and
// legend, or hit-tested under the mouse.

#include "ws/image/Image.h"
#include "ws/image/Overlay.h"
#include "ws/model/DModule_Curve.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {

namespace {

// Line feeds and tabs as blanks, runs of blanks as one, both ends trimmed;
// a leading byte 1 (a marker's text flag) is not shown.
std::string LegendLabel(const std::string& label) {
    std::string out;
    // The flag byte is skipped only at the very front. For example, "\x01 a\n\tb " comes out as "a
    // b".
    std::size_t i = (!label.empty() && label.front() == '\x01') ? 1 : 0;
    for (; i < label.size(); ++i) {
        char c = label[i];
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // Testing for an empty out drops leading blanks, and testing its last character folds a
        // run into one. At most one blank can then be left at the end for the last loop to trim.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

// One walk over the curves serves two modes. With drawMode set it paints and returns nullptr.
// Without it, nothing is painted: the result is the curve under (x, y) or nullptr, and onLabel and
// onOutline tell what was hit. onOutline is written only by the hit test, so the caller has to
// initialise it.
DModule_Curve* Image::DrawCurves(QPainter* dc, PointI offset, bool& onLabel, bool drawMode, bool& onOutline, int x,
                                 int y) {
    onLabel = false;
    if (dc == nullptr || curves.Count() == 0 || IsPrinterDevice(*dc)) return nullptr;
    // The size limit holds for painting only; curves on such a small image can still be
    // hit-tested.
    if (drawMode && columns <= 127 && rows <= 127) return nullptr;

    int hitCurve = -1;
    int hitVertex = 0;
    if (!drawMode) {
        onOutline = false;
        // The mouse position is relative to the painter, so the offset is added to get back to
        // map.screen coordinates. Painting and the label boxes below subtract the same offset.
        const PointI ip = map.ScreenToImage(x + offset.x, y + offset.y);
        const Point2D point{double(ip.x), double(ip.y)};
        // The nearest vertex over all curves; then how far the point lies
        // from that curve's drawn outline.
        double delta = -1;
        double outline = -1;
        int i = 0;
        for (auto* n = curves.First(); n; n = n->next, ++i) {
            int vertex = 0;
            const double d = n->element.NearestVertex(point, vertex);
            // A negative distance counts as no vertex. On a tie the earlier curve stays, because
            // only a strictly smaller distance replaces it.
            if (d < 0 || (delta >= 0 && d >= delta)) continue;
            delta = d;
            hitCurve = i;
            hitVertex = vertex;
        }
        i = 0;
        for (auto* n = curves.First(); n && hitCurve >= 0; n = n->next, ++i) {
            if (i != hitCurve) continue;
            int nearest = 0;
            outline = n->element.Distance(point, nearest);
            break;
        }
        const double z = GetZoom();
        onOutline = outline >= 0 && outline <= 5;
        // Distances are in image pixels, and the zoom turns them into screen pixels. At zoom 2 a
        // vertex 3 pixels away gives 6 and is accepted, while 3.5 gives 7 and is dropped. The
        // outline limit of 5 above is not scaled by the zoom.
        if (!(delta >= 0 && delta * z <= 6)) hitCurve = -1;
        // An accepted vertex takes precedence over the outline unless the outline is at least 6
        // screen pixels farther away than the vertex.
        if (hitCurve >= 0 && onOutline && outline * z < delta * z + 6) onOutline = false;
    } else {
        dc->save();
        ClipToImageRect(map, *dc, offset);
    }

    const int colour = -1;
    const PointI origin{-offset.x, -offset.y};
    PointI legend{map.screen.left + 10 - offset.x, map.screen.bottom - 14 - offset.y};
    DModule_Curve* found = nullptr;
    int i = 0;
    // The legend grows upwards from the bottom left, 14 pixels a curve. The step is taken for text
    // curves too, so they leave an empty row, and a row matches the curve's number.
    for (auto* n = curves.First(); n; n = n->next, ++i, legend.y -= 14) {
        DModule_Curve& curve = n->element;
        char number[16];
        std::snprintf(number, sizeof number, "%d", i + 1);
        const std::string text = std::string(number) + ": " + LegendLabel(curve.label);
        PointI s[4];
        for (int k = 0; k < 4; ++k) {
            const PointI m = map.ImageToScreenRounded(curve.p[k].x, curve.p[k].y);
            s[k] = {m.x + origin.x, m.y + origin.y};
        }
        if (!drawMode) {
            if (curve.kind == 0) {
                const QSize size = MeasureText(text, *dc);
                // The label's box is moved inside the visible screen rectangle before the test, so
                // a label near the border is tested at its shifted place.
                Rect box = RectFromSize(s[0].x, s[0].y, size.width(), size.height());
                Rect inside;
                MoveRectInside(box,
                               {map.screen.left - offset.x, map.screen.top - offset.y, map.screen.right - offset.x,
                                map.screen.bottom - offset.y},
                               inside, true);
                if (inside.Contains({x, y})) onLabel = true;
            }
            if (i == hitCurve) {
                // The hit vertex is stored in the curve itself, which is how the caller learns
                // which point was taken.
                curve.anchor = static_cast<std::uint16_t>(hitVertex);
                if (found == nullptr) found = &curve;
            }
            // The first match in list order is kept, whether it came from a label or from a
            // vertex.
            if (onLabel && found == nullptr) found = &curve;
            continue;
        }

        PointI anchor = s[0];
        bool writeNumber = true;
        switch (curve.kind) {
        case 0:
            DrawOverlayText(text, s[0], *dc, 0, false, colour);
            writeNumber = false;
            break;
        case 1:
            DrawArrow(s[1], *dc, s[0], colour);
            // The number sits a fifth of the way from the first point to the second: from (0, 0)
            // to (100, 50) it lands at (20, 10).
            anchor = {s[0].x + (s[1].x - s[0].x) / 5, s[0].y + (s[1].y - s[0].y) / 5};
            break;
        case 2:
        case 3:
            // Points 0 and 2 are opposite corners of the frame; the other two are not used here.
            DrawFrameShape(colour, *dc, {s[0].x, s[0].y, s[2].x, s[2].y}, curve.kind == 2, true);
            break;
        case 4:
        case 9: {
            // These two kinds take their points from the variable-length list, not from p. The
            // number still goes to p[0].
            const std::vector<Point2D> list = curve.points.Points();
            DrawPointList(curve.kind == 9 ? kPointListClosed : 0, list.data(), int(list.size()), *dc, map, offset,
                          colour);
            break;
        }
        case 5:
            DrawAngleMarker(s[0], colour, s[1], *dc, s[2]);
            anchor = s[1];
            break;
        case 6:
            DrawTwoSegments(s[0], s[2], s[1], *dc, s[3], colour);
            anchor = s[1];
            break;
        case 7:
            DrawPerpendicularLine(colour, s[2], *dc, s[0], s[1]);
            anchor = s[1];
            break;
        case 8:
            DrawAngleAndPerpendicular(colour, s[3], *dc, s[0], s[1], s[2]);
            anchor = {s[1].x, s[1].y - 20};
            break;
        default:
            // An unknown kind gets no number at its place, but its legend row is still written
            // below.
            writeNumber = false;
            break;
        }
        if (curve.kind != 0) DrawOverlayText(text, legend, *dc, 0, false, colour);
        if (writeNumber) DrawOverlayText(number, anchor, *dc, 0, false, colour);
    }
    if (drawMode) dc->restore();
    return found;
}

}  // namespace ws
