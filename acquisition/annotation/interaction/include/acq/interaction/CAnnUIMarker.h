#pragma once
// Side marker LEFT (tool 16) or RIGHT (tool 17): placed with a click into
// the displayed image (it may reach beyond the image's edge; only the click
// must be inside), moved with the rectangle tracker.

#include "acq/interaction/CAnnUITextBox.h"
#include "acq/models/CAnnMarker.h"

namespace annotation {

class CAnnUIMarker : public CAnnUITextBox {
public:
    // A new marker following the mouse; `text` is the string table's LEFT or RIGHT.
    CAnnUIMarker(IAnnotationHost& box, int tool, const QString& text);
    // On a stored marker (tool 16 for a left one, else 17).
    CAnnUIMarker(IAnnotationHost& box, int tool, CAnnMarker& model);

    int OnLButtonDown(POINT point) override;
    std::string& Text() const override { return m_pModel->m_strText; }
    QFont Font() const override { return m_pBox->MarkerFont(); }

    CAnnMarker* m_pModel;

protected:
    int TextOffset() const override { return 0; }
};

}  // namespace annotation
