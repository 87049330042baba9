#pragma once
// What side markers and free texts share on screen: a text box that, while
// new, follows the mouse as an inverted preview of its text until the user
// clicks into the displayed image; once placed it moves with the rectangle
// tracker and shows a dotted focus frame while selected. The drawn text
// keeps the box font's size at every zoom factor.

#include "acq/interaction/CAnnUI.h"
#include "acq/interaction/CTextBitmap.h"

#include <QFont>
#include <QString>

#include <string>

namespace annotation {

class CAnnUITextBox : public CAnnUI {
public:
    enum Preview : int { kPreviewHidden = 0, kPreviewShown = 1 };

    void OnMouseMove(POINT point) override;
    int HitTest(POINT point) const override;
    void DrawSelected(QPainter& dc) override;
    void DrawPlain(QPainter& dc) override;
    void ErasePreview() override;
    // The inverted text at the last mouse position while it is being placed.
    void DrawPreview(QPainter& dc) const;

    // The text's measured size with the box font becomes m_rc's size.
    void MeasureText();
    // The model's text (UTF-8).
    virtual std::string& Text() const = 0;
    // The box font it is drawn with.
    virtual QFont Font() const = 0;

    int m_nPreview = kPreviewHidden;
    POINT m_ptPreview;  // the last mouse position inside the image

protected:
    CAnnUITextBox(IAnnotationHost& box, int tool, int modelType);

    // Rebuilds m_rc from a stored model's bounds and readies the rectangle tracker.
    void PlaceStored(CAnnObj& model);
    // Fixes the text box's top-left at `point` and the model's bounds with it.
    void PlaceAt(POINT point);
    // Where DrawPlain puts the text, relative to the text box.
    virtual int TextOffset() const = 0;

private:
    QRect PreviewArea() const;
    mutable CTextBitmap m_preview;
};

}  // namespace annotation
