/*
 * Supplies the dragging, repainting and coordinate conversion that annotation objects inherit.
 * ClientRect adds the image origin to the relative m_rc for drawing, repainting and tracking. A
 * press loads the tracker with that rectangle, and the callback at the end of the move derives the
 * model's bounds from m_rc through ImageRectOf.
 */
#include "acq/interaction/CAnnUI.h"

#include "acq/models/CAnnGeometry.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace annotation {

namespace {

// A marker's or text's area repainted around its text box, pixels.
constexpr int kAreaMargin = 5;

QRect ToQRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

bool IsTextTool(int tool) { return tool == 16 || tool == 17 || tool == 18; }

}  // namespace

CAnnUI::CAnnUI(IAnnotationHost& box, int modelType) : m_nModelType(modelType), m_pBox(&box) {}

CAnnUI::~CAnnUI() = default;

void CAnnUI::AdoptNewModel(std::unique_ptr<CAnnObj> model) {
    // The raw pointer stays valid after the manager takes the model, because moving a unique_ptr
    // does not move the object it owns.
    m_pModel = model.get();
    m_newModel = std::move(model);
}

QWidget& CAnnUI::Window() const { return *m_pBox->HostWidget(); }

// Markers and texts move as a whole with the rectangle tracker, inside the
// displayed image.
int CAnnUI::OnLButtonDown(POINT point) {
    if (!HitTestImage(point.x, point.y)) return 0;
    m_tracker.SetNormalizedRect(m_pBox->GetImageRect());
    m_tracker.m_rect = NormalizeRect(ClientRect());
    m_tracker.m_pOwner = this;
    const RECT before = ClientRect();
    InvalidateArea();  // the focus frame is not shown while the text moves
    // Runs when the move ends, accepted or cancelled. The old area is repainted from the captured
    // rectangle, since m_rc may already hold the new position.
    m_tracker.Track(&Window(), point, [this, before](bool /*accepted*/) {
        if (IsTextTool(m_nTool)) Model().m_rcBounds = ImageRectOf();
        Window().update(ToQRect(InflateRect(before, kAreaMargin, kAreaMargin)));
        InvalidateArea();
    });
    return 1;
}

bool CAnnUI::HitTestImage(int x, int y) const { return PtInRect(m_pBox->GetImageRect(), {x, y}); }

void CAnnUI::DrawFocus(QPainter& dc) const {
    if (m_tracker.IsTracking()) return;
    const RECT r = ClientRect();
    dc.save();
    if (dc.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc.setPen(QPen(Qt::white, 1, Qt::DotLine));
    dc.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the given size, so for left 10 and right 50 a
    // width of 39 ends on pixel 49, inside the box.
    dc.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    dc.restore();
}

void CAnnUI::InvalidateArea() { Window().update(ToQRect(InflateRect(ClientRect(), kAreaMargin, kAreaMargin))); }

void CAnnUI::SetHitCursor(int /*code*/) { Window().setCursor(Qt::SizeAllCursor); }

// Only the top-left moves; width and height stay, as the text itself is not turned.
void CAnnUI::Transform(int code) {
    const POINT origin = m_pBox->TransformRect(m_rc, code);
    m_rc.x = origin.x;
    m_rc.y = origin.y;
}

Rect CAnnUI::ToRelativeRect(const RECT& client) const {
    const POINT origin = m_pBox->GetImageOrigin();
    Rect r = CAnnGeometry::ToRect(client);
    r.x -= origin.x;
    r.y -= origin.y;
    return r;
}

void CAnnUI::ToRelativePoints(const POINT* source, POINT* target, int count) const {
    const POINT origin = m_pBox->GetImageOrigin();
    for (int i = 0; i < count; ++i) target[i] = {source[i].x - origin.x, source[i].y - origin.y};
}

void CAnnUI::ToClientPoints(const POINT* source, POINT* target, int count) const {
    const POINT origin = m_pBox->GetImageOrigin();
    for (int i = 0; i < count; ++i) target[i] = {source[i].x + origin.x, source[i].y + origin.y};
}

// Converts the centre because it stays the centre under any turn or flip, while a corner would
// become another corner. Unturned at zoom 2, {100, 50, 40, 20} has centre (120, 60), which maps to
// (60, 30) with size 20 by 10, giving {50, 25, 20, 10}.
Rect CAnnUI::ImageRectOf() const {
    const POINT centre = m_pBox->DisplayToImage({m_rc.x + m_rc.width / 2, m_rc.y + m_rc.height / 2});
    const POINT size = m_pBox->UnzoomSize({m_rc.width, m_rc.height});
    return {centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y};
}

RECT CAnnUI::ClientRect() const {
    const POINT origin = m_pBox->GetImageOrigin();
    return {m_rc.x + origin.x, m_rc.y + origin.y, m_rc.x + origin.x + m_rc.width, m_rc.y + origin.y + m_rc.height};
}

}  // namespace annotation
