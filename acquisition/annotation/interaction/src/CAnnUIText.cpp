#include "acq/interaction/CAnnUIText.h"

#include "acq/interaction/CAnnEdit.h"
#include "acq/interaction/ToolCodes.h"

#include <QWidget>

namespace annotation {

CAnnUIText::CAnnUIText(IAnnotationHost& box, const QString& text)
    : CAnnUITextBox(box, kToolFreeText, kAnnText), m_pModel(nullptr) {
    auto model = std::make_unique<CAnnText>(Rect{}, text.toStdString());
    m_pModel = model.get();
    AdoptNewModel(std::move(model));
    MeasureText();
    m_pModel->m_rcBounds = ImageRectOf();
}

CAnnUIText::CAnnUIText(IAnnotationHost& box, CAnnText& model)
    : CAnnUITextBox(box, kToolFreeText, kAnnText), m_pModel(&model) {
    PlaceStored(model);
}

CAnnUIText::~CAnnUIText() {
    if (m_pEdit != nullptr && m_pEdit->m_pOwner == this) {
        m_pEdit->m_pOwner = nullptr;
        m_pEdit->hide();
    }
}

int CAnnUIText::OnLButtonDown(POINT point) {
    switch (m_nState) {
        case kPlacing:  // the position is fixed now; the editor opens on release
            if (HitTestImage(point.x, point.y)) PlaceAt(point);
            return 1;
        case kPlaced:
            return CAnnUI::OnLButtonDown(point);
        default:
            EndEdit();
            return 1;
    }
}

void CAnnUIText::OnLButtonUp(POINT point) {
    if (m_nState != kPlacing || !HitTestImage(point.x, point.y)) return;
    ErasePreview();
    OpenEditor();
}

void CAnnUIText::OnLButtonDblClk(POINT /*point*/) { OpenEditor(); }

void CAnnUIText::OnMouseMove(POINT point) {
    if (m_nState == kSelected)
        m_pBox->HostWidget()->setCursor(Qt::ArrowCursor);
    else
        CAnnUITextBox::OnMouseMove(point);
}

// The editor is the box's one editor: whichever text opens it owns it, so
// that Enter always ends the edit of the text shown in it.
void CAnnUIText::OpenEditor() {
    m_pEdit = m_pBox->TextEdit();
    if (m_pEdit == nullptr) return;
    m_pEdit->m_pOwner = this;
    m_pEdit->BeginEdit(ClientRect(), QString::fromStdString(Text()));
    m_nState = kSelected;
}

// The model's box follows the new text, so that a burned-in copy sizes the
// text the operator typed, not the placeholder it replaced.
void CAnnUIText::EndEdit() {
    if (m_pEdit != nullptr) {
        InvalidateArea();
        Text() = m_pEdit->text().toStdString();
        m_pEdit->hide();
        m_pEdit->m_pOwner = nullptr;
        m_pEdit = nullptr;
        MeasureText();
        Model().m_rcBounds = ImageRectOf();
    }
    m_nState = kPlaced;
    InvalidateArea();
}

}  // namespace annotation
