#pragma once
// Free text (tool 18): placed with a click into the displayed image, then
// edited in place with the box's editor; Enter takes the text. Escape or a
// click elsewhere only hides the editor: the next press in the box, or
// leaving the annotation tool, takes whatever the editor holds.

#include "acq/interaction/CAnnUITextBox.h"
#include "acq/models/CAnnText.h"

namespace annotation {

class CAnnEdit;

class CAnnUIText : public CAnnUITextBox {
public:
    // A new text following the mouse; `text` is the string table's "Free Text".
    CAnnUIText(IAnnotationHost& box, const QString& text);
    CAnnUIText(IAnnotationHost& box, CAnnText& model);
    ~CAnnUIText() override;

    int OnLButtonDown(POINT point) override;
    void OnLButtonUp(POINT point) override;
    void OnLButtonDblClk(POINT point) override;
    void OnMouseMove(POINT point) override;
    // Takes the editor's text, hides the editor, measures again; state 1.
    void EndEdit() override;

    std::string& Text() const override { return m_pModel->m_strText; }
    QFont Font() const override { return m_pBox->LabelFont(); }

    CAnnText* m_pModel;
    CAnnEdit* m_pEdit = nullptr;  // the box's editor while this text uses it

protected:
    int TextOffset() const override { return 1; }

private:
    void OpenEditor();
};

}  // namespace annotation
