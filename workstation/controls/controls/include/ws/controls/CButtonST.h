#pragma once
// The workstation's self-painting push button: an icon with an optional
// text, flat by default and raised while the mouse is over it, with a
// check-box mode and an optional web link opened on click. Derived buttons
// (the patient button, the auto-repeat button) override the paint steps.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

namespace ws {

class CButtonST : public QAbstractButton {
    Q_OBJECT

public:
    // Where the image sits against the text.
    enum Align { kImageLeft = 0, kImageAbove = 1, kImageRight = 2 };
    // Special values for the normal icon: a grey or a 25 % darker copy of the active one.
    static constexpr int kGreyIcon = -2;
    static constexpr int kDarkerIcon = -3;
    // The colours of the three states (active = hovered or pressed).
    enum Colour {
        kBackgroundActive, kForegroundActive, kBackgroundNormal, kForegroundNormal,
        kBackgroundFocused, kForegroundFocused, kColourCount
    };
    static constexpr int kLinkTargetLength = 260;

    explicit CButtonST(QWidget* parent = nullptr);

    // The active icon is required. The normal one: another image, none (a
    // null image), or from the special value kGreyIcon or kDarkerIcon. Earlier
    // images are dropped.
    void AssignIcons(const QImage& active, const QImage& normal = {});
    void AssignIcons(const QImage& active, int special);
    // From the program's icon resources; normalId may be a special value or
    // 0 for none. False when the active icon is missing.
    bool AssignIcons(int activeId, int normalId);

    void SetFlat(bool flat, bool repaint = true);
    bool IsFlat() const { return flat_; }
    void SetAlign(Align align);
    // 0: pressed offset (1, 1); 1: (0, 2); any other kind is refused.
    bool SetPushOffset(int kind);
    QPoint PushOffset() const { return pushOffset_; }
    void SetCheckBoxMode(bool on);
    bool IsCheckBoxMode() const { return checkBox_; }
    // Check-box mode only.
    bool SetChecked(bool checked);
    bool IsChecked() const { return checked_; }
    // The check-state messages: states 1 and 2 mean checked.
    void SetCheck(int state);
    int GetCheck() const { return checked_ ? 1 : 0; }
    // The default-button look asked for by the dialog's style.
    void SetDefaultLook(bool on);
    bool IsDefaultLook() const { return defaultLook_; }
    void SetDrawFlatFocus(bool on, bool repaint = true);
    void SetColour(Colour which, const QColor& colour, bool repaint = true);
    QColor GetColour(Colour which) const { return colours_[which]; }
    void ResetColours(bool repaint = true);
    // Cut at 260 characters; opened on click when not empty.
    void SetLinkTarget(const QString& target);
    QString LinkTarget() const { return link_; }
    // Sounds kept for the owner; this platform plays none.
    void SetHoverSound(const QString& name, const QString& module = {}, unsigned flags = 0);
    void SetClickSound(const QString& name, const QString& module = {}, unsigned flags = 0);

    bool IsHovered() const { return hover_; }
    // The image drawn in the current state (null when there is none).
    QImage CurrentImage() const;

    // The copies kGreyIcon and kDarkerIcon make of an icon.
    static QImage GreyCopy(const QImage& icon);
    static QImage DarkerCopy(const QImage& icon);

    QSize sizeHint() const override;

protected:
    // The paint steps, in order; the rectangle shrinks as the background
    // takes its frame.
    virtual void PaintBackground(QPainter& painter, QRect& rect);
    virtual void PaintBorder(QPainter& painter, const QRect& rect);
    // Draws the image and narrows `title` to the text's area.
    virtual void PaintIcon(QPainter& painter, const QRect& rect, QRect& title);
    virtual void PaintText(QPainter& painter, const QRect& title);

    bool Pressed() const { return pressed_; }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void OnClicked();

private:
    struct Sound {
        QString name, module;
        unsigned flags = 0;
    };
    void TrackHover(const QPoint& global, Qt::MouseButtons buttons);
    void EndHover();
    QSize ImageSize() const;

    bool pressed_ = false;
    bool focused_ = false;
    bool disabled_ = false;
    bool hover_ = false;
    bool flat_ = true;
    bool trackInactive_ = true;
    bool drawBorder_ = true;
    Align align_ = kImageLeft;
    QPoint pushOffset_{1, 1};
    bool flatFocus_ = false;
    bool defaultLook_ = false;
    bool checkBox_ = false;
    bool checked_ = false;
    QColor colours_[kColourCount];
    QString link_;
    QPoint margin_{3, 3};
    QImage activeImage_;
    QImage normalImage_;
    Sound hoverSound_, clickSound_;
};

}  // namespace ws
