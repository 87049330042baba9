/*
 * Shared behaviour of annotations that show a text in a box: sizing, placing, previewing and
 * drawing. m_rc is relative to the image origin and its size comes from the measured text, while
 * the model keeps the bounds in image pixels. During placing, mouse moves shift a preview bitmap;
 * PlaceAt then fixes the position and writes it back to the model.
 */
#include "acq/interaction/CAnnUITextBox.h"

#include "acq/models/CAnnGeometry.h"

#include <QPainter>
#include <QWidget>

namespace annotation {

CAnnUITextBox::CAnnUITextBox(IAnnotationHost& box, int tool, int modelType) : CAnnUI(box, modelType) { m_nTool = tool; }

void CAnnUITextBox::MeasureText() {
    const RectF size = CAnnGeometry::MeasureLabel(m_pBox->HostWidget(), QString::fromStdString(Text()), Font());
    // Adding a half before truncating rounds to the nearest pixel: 41.6 becomes 42, 41.3 becomes
    // 41.
    m_rc.width = static_cast<int>(size.width + 0.5F);
    m_rc.height = static_cast<int>(size.height + 0.5F);
}

// The centre comes from the model, the size from the text as this box draws it.
void CAnnUITextBox::PlaceStored(CAnnObj& model) {
    UseModel(model);
    m_nState = kPlaced;
    const Rect& bounds = model.m_rcBounds;
    const POINT centre = m_pBox->ImageToDisplay({bounds.x + bounds.width / 2, bounds.y + bounds.height / 2});
    const POINT size = m_pBox->ZoomPoint({bounds.width, bounds.height});
    m_rc = {centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y};
    MeasureText();
    m_tracker.SetNormalizedRect(m_pBox->GetImageRect());
    m_tracker.m_pOwner = this;
    // Read after MeasureText, so that the tracker frames the size as drawn and not the stored one.
    m_tracker.m_rect = ClientRect();
}

void CAnnUITextBox::PlaceAt(POINT point) {
    const POINT origin = m_pBox->GetImageOrigin();
    // Client to image-relative: with the origin at (20, 20), a press at (120, 70) gives (100, 50).
    // Width and height stay as measured.
    m_rc.x = point.x - origin.x;
    m_rc.y = point.y - origin.y;
    Model().m_rcBounds = ImageRectOf();
}

void CAnnUITextBox::OnMouseMove(POINT point) {
    if (m_nState != kPlacing) return;
    QWidget& window = *m_pBox->HostWidget();
    if (HitTestImage(point.x, point.y)) {
        window.setCursor(Qt::CrossCursor);
        // The old place must be invalidated before m_ptPreview changes, because PreviewArea reads
        // it; the second update covers the new place.
        if (m_nPreview == kPreviewShown) window.update(PreviewArea());
        m_ptPreview = point;
        m_nPreview = kPreviewShown;
        window.update(PreviewArea());
    } else {
        ErasePreview();
        window.setCursor(Qt::ArrowCursor);
    }
}

void CAnnUITextBox::ErasePreview() {
    if (m_nPreview != kPreviewShown) return;
    m_nPreview = kPreviewHidden;
    m_pBox->HostWidget()->update(PreviewArea());
}

QRect CAnnUITextBox::PreviewArea() const {
    // The extent is known only once the text is rendered, so asking for the area also refreshes
    // m_preview.
    m_preview.Render(QFont(Font().family(), static_cast<int>(Font().pointSizeF())), QString::fromStdString(Text()));
    return {m_ptPreview.x, m_ptPreview.y, m_preview.m_cx, m_preview.m_cy};
}

void CAnnUITextBox::DrawPreview(QPainter& dc) const {
    if (m_nPreview != kPreviewShown) return;
    // Called for its rendering, so the bitmap matches the current text and font; the rectangle is
    // not needed.
    PreviewArea();
    m_preview.XorOnto(dc, m_ptPreview.x, m_ptPreview.y);
}

int CAnnUITextBox::HitTest(POINT point) const { return PtInRect(ClientRect(), point) ? 8 : kHitNothing; }

void CAnnUITextBox::DrawPlain(QPainter& dc) {
    const RECT r = ClientRect();
    const int offset = TextOffset();
    CAnnGeometry::DrawShadowedString(dc, QString::fromStdString(Text()),
                                     {static_cast<float>(r.left + offset), static_cast<float>(r.top + offset)},
                                     LabelFormat::TopLeft, Font());
}

void CAnnUITextBox::DrawSelected(QPainter& dc) {
    DrawPlain(dc);
    DrawFocus(dc);
}

}  // namespace annotation
