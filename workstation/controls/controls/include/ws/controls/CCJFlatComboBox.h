#pragma once
// A combo box drawn flat that rises while the mouse is over it or it has the
// focus and looks pressed while its button is held; an editable one
// completes typed text from its list. AutoComboBox, a drop-down list on it,
// tells its owner of every selection the user makes.

#include <QColor>
#include <QComboBox>
#include <QTimer>

namespace ws {

class CCJFlatComboBox : public QComboBox {
    Q_OBJECT

public:
    enum class Look { Normal, Raised, Pressed };
    static constexpr int kHoverInterval = 10;  // ms between checks of the cursor

    explicit CCJFlatComboBox(QWidget* parent = nullptr, bool editable = false);

    // Editable combo boxes complete typed text from the list (this control's
    // completion, not Qt's own completer).
    void SetEditable(bool editable);
    void SetAutoComplete(bool on) { autoComplete_ = on; }
    bool AutoComplete() const { return autoComplete_; }

    Look CurrentLook() const { return look_; }
    bool HoverTimerActive() const { return hoverTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void CheckHover();
    void OnEditUpdate(const QString& typed);

private:
    void StartHover();
    void ShowLook(Look look);
    void DrawCombo(QPainter& painter, Look look);
    void ReadColours();
    bool HasFocusWithin() const;

    bool buttonDown_ = false;
    bool raised_ = false;
    bool focused_ = false;
    bool autoComplete_ = true;
    // Set by Backspace or Delete: the edit they make is not completed again,
    // or the user could never shorten a completed text.
    bool deleting_ = false;
    QColor highlight_, shadow_, face_;
    int thumbWidth_ = 0;
    Look look_ = Look::Normal;
    QTimer hoverTimer_;
};

class AutoComboBox : public CCJFlatComboBox {
    Q_OBJECT

public:
    using SelectionCallback = void (*)(int selection, void* owner);

    explicit AutoComboBox(QWidget* parent = nullptr);

    // A visible drop-down list (no edit field) at `rect` in its parent, emptied.
    bool CreateList(const QRect& rect, void* owner, int controlId, SelectionCallback callback);
    int ControlId() const { return id_; }

private slots:
    void OnSelected(int index);

private:
    void* owner_ = nullptr;
    int id_ = 0;
    SelectionCallback callback_ = nullptr;
};

}  // namespace ws
