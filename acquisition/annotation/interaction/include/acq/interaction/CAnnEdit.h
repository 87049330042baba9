#pragma once
// The single-line editor each image box keeps hidden until a free text is
// edited: it opens over the text, grows to the right as the user types
// (never narrower than the box it opened on, never past the image box),
// takes the text on Enter, and only hides on Escape or when it loses the
// focus (the text object takes whatever it holds at the next press).

#include <QLineEdit>

#include "acq/models/AnnTypes.h"

namespace annotation {

class CAnnUIText;

class CAnnEdit : public QLineEdit {
public:
    // Control id of the editor in its image box.
    static constexpr int kControlId = 5462;

    explicit CAnnEdit(QWidget* box);
    ~CAnnEdit() override;

    // Opens over `rect` (client pixels of the box) with `text`, all selected.
    void BeginEdit(const RECT& rect, const QString& text);
    void AutoSize();

    QFont m_pFont;                   // measures the text: the box's "Verdana" 10 points
    CAnnUIText* m_pOwner = nullptr;  // the free text being edited
    RECT m_rcStart;
    QColor m_crText{224, 224, 224};
    QColor m_crBack{48, 48, 48};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace annotation
