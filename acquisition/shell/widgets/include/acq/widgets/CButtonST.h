#pragma once
// A flat icon button: no frame at rest, a thin raised frame under the
// mouse, a sunken frame with the picture shifted while pressed, its own
// icon while disabled, and a tooltip. Three icon slots: 0 the icon under
// the mouse and pressed (and at rest when slot 1 is empty), 1 the icon at
// rest, 2 the icon while disabled. In check-box mode a click toggles its
// check state and a checked button looks pressed.
//
// Icons are images; LoadButtonIcons and LoadDisabledIcon take ids that the
// program's icon source (SetIconSource) draws.

#include <QAbstractButton>
#include <QImage>

#include <array>
#include <functional>

namespace widgets {

class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    // Special second icons: a grey or a darker copy of the first.
    static constexpr int kGrayIcon = -2;
    static constexpr int kDarkIcon = -3;

    explicit CButtonST(QWidget* parent = nullptr);

    // Slots 0 and 1 (slot 2 emptied); 1 when an icon is null (all slots
    // are then empty), else 0.
    int SetButtonIcons(const QImage& hover, const QImage& normal = QImage());
    int SetButtonIcons(const QImage& hover, int special);
    // The same from the icon source; a second id of 0 means none, kGrayIcon
    // and kDarkIcon the copies of the first.
    int LoadButtonIcons(int hoverId, int normalId = 0);
    // Slot 2 from the icon source; 1 when there is no such icon (slot 2 is then empty).
    int LoadDisabledIcon(int id);
    const QImage& Icon(int slot) const { return icons_.at(static_cast<std::size_t>(slot)); }

    // The tip shown over the button; inactive tips are kept but not shown.
    void SetTipText(const QString& text, bool activate);
    bool IsTipActive() const { return tipActive_; }

    void SetCheckBoxMode(bool on) { checkBoxMode_ = on; }
    bool IsCheckBoxMode() const { return checkBoxMode_; }
    // In check-box mode any non-zero state checks; otherwise nothing.
    void SetCheckState(int state, bool repaint = true);
    int GetCheckState() const { return checkState_; }
    // Qt::Checked and Qt::PartiallyChecked check, as a check box's message does.
    void SetCheck(Qt::CheckState state);
    // 0: pressed pictures move (1, 1), 1: (0, 2); 6 for any other style.
    int SetPressOffsetStyle(int style, bool repaint = true);
    QPoint PressOffset() const { return pressShift_; }
    bool IsHovering() const { return hover_; }
    // The slot the button would paint now, -1 when none.
    int PaintedSlot() const;

    // Ids to images for LoadButtonIcons and LoadDisabledIcon.
    static void SetIconSource(std::function<QImage(int id)> source);

    // Every non-black pixel grey (0.299 R + 0.587 G + 0.114 B), or each of
    // its channels less a quarter; black and the transparency stay.
    static QImage MakeGrayIcon(const QImage& icon);
    static QImage MakeDarkIcon(const QImage& icon);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void StartHover();
    void EndHover();
    bool Pressed() const;

    std::array<QImage, 3> icons_;
    int checkState_ = 0;
    bool checkBoxMode_ = false;
    bool hover_ = false;
    bool tipActive_ = false;
    QPoint pressShift_{1, 1};
    QPoint imageMargin_{3, 3};
};

}  // namespace widgets
