/*
 * Draws a flat push button or check box from up to three pictures and a caption, and can derive
 * grey and dark versions of a picture. The setters fill icons_ (0 main, 1 idle, 2 disabled), the
 * mouse, focus and state events switch hover_, and both merely ask for a repaint; paintEvent then
 * works out the look through Pressed and PaintedSlot. Pictures named by number come from one
 * source shared by the buttons, so SetIconSource has to run before LoadButtonIcons or
 * LoadDisabledIcon can find anything.
 */
#include "acq/widgets/CButtonST.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace widgets {

namespace {

std::function<QImage(int)>& IconSource() {
    static std::function<QImage(int)> source;
    return source;
}

// Without an installed source the result is a null image, which the loaders report as a failed
// load.
QImage FromSource(int id) { return IconSource() ? IconSource()(id) : QImage(); }

// Every pixel that is not black, changed by `change`; black stays black.
template <typename Change>
QImage EveryNonBlack(const QImage& icon, Change change) {
    // ARGB32 gives one plain 32-bit value per pixel, which the QRgb cast below relies on. The
    // caller's image stays as it was.
    QImage result = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        // The mask leaves alpha out, so black counts as black whether opaque or transparent.
        for (int x = 0; x < result.width(); ++x)
            if ((line[x] & 0x00FFFFFFu) != 0) line[x] = change(line[x]);
    }
    return result;
}

// Takes off a quarter and truncates: 255 gives 191.25, so 191, and 1 gives 0.
int Dim(int channel) { return static_cast<int>(channel - 0.25 * channel); }

}  // namespace

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking, move events would come only while a mouse button is held, and
    // mouseMoveEvent could not follow the hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The signal also comes from the keyboard and from click(), so these toggle the check state as
    // well.
    connect(this, &QAbstractButton::clicked, this, [this] {
        setFocus(Qt::MouseFocusReason);
        if (checkBoxMode_) {
            checkState_ = checkState_ ? 0 : 1;
            update();
        }
    });
}

void CButtonST::SetIconSource(std::function<QImage(int)> source) { IconSource() = std::move(source); }

// Empties all three slots first, so a disabled picture has to be loaded after this call, not
// before.
int CButtonST::SetButtonIcons(const QImage& hover, const QImage& normal) {
    icons_ = {};
    if (!hover.isNull()) icons_[0] = hover;
    if (!normal.isNull()) icons_[1] = normal;
    update();
    return 0;
}

int CButtonST::SetButtonIcons(const QImage& hover, int special) {
    if (hover.isNull()) {
        icons_ = {};
        update();
        return 1;
    }
    return SetButtonIcons(hover, special == kGrayIcon  ? MakeGrayIcon(hover)
                                 : special == kDarkIcon ? MakeDarkIcon(hover)
                                                        : QImage());
}

// The special values are tested before normalId is looked up as a picture number, and 0 means no
// idle picture. If either wanted picture is missing, all slots are cleared and 1 is returned.
int CButtonST::LoadButtonIcons(int hoverId, int normalId) {
    const QImage hover = FromSource(hoverId);
    if (hover.isNull()) {
        icons_ = {};
        update();
        return 1;
    }
    if (normalId == kGrayIcon || normalId == kDarkIcon) return SetButtonIcons(hover, normalId);
    const QImage normal = normalId != 0 ? FromSource(normalId) : QImage();
    if (normalId != 0 && normal.isNull()) {
        icons_ = {};
        update();
        return 1;
    }
    return SetButtonIcons(hover, normal);
}

// On failure slot 2 is left null, and a disabled button falls back to its idle or main picture.
int CButtonST::LoadDisabledIcon(int id) {
    icons_[2] = FromSource(id);
    update();
    return icons_[2].isNull() ? 1 : 0;
}

void CButtonST::SetTipText(const QString& text, bool activate) {
    if (text.isNull()) return;
    setToolTip(text);
    tipActive_ = activate;
}

void CButtonST::SetCheckState(int state, bool repaint) {
    if (!checkBoxMode_) return;
    checkState_ = state != 0 ? 1 : 0;
    if (repaint) update();
}

void CButtonST::SetCheck(Qt::CheckState state) { SetCheckState(state != Qt::Unchecked ? 1 : 0, true); }

// An unknown style returns 6 and leaves the current shift alone.
int CButtonST::SetPressOffsetStyle(int style, bool repaint) {
    if (style == 0) pressShift_ = {1, 1};
    else if (style == 1) pressShift_ = {0, 2};
    else return 6;
    if (repaint) update();
    return 0;
}

bool CButtonST::Pressed() const { return isDown() || (checkBoxMode_ && checkState_ == 1); }

int CButtonST::PaintedSlot() const {
    if (icons_[0].isNull()) return -1;
    const bool pressed = Pressed();
    // A check box ignores the mouse here. The test precedes the disabled one, so a checked box
    // keeps slot 0 even when disabled.
    if (checkBoxMode_ ? pressed : (pressed || hover_)) return 0;
    if (!isEnabled() && !icons_[2].isNull()) return 2;
    return icons_[1].isNull() ? 0 : 1;
}

QSize CButtonST::sizeHint() const {
    const QSize icon = icons_[0].isNull() ? QSize(16, 16) : icons_[0].size();
    // A 32x32 picture without a caption asks for 40x40.
    QSize size = icon + QSize(8, 8);
    if (!text().isEmpty()) size.rwidth() += fontMetrics().horizontalAdvance(text()) + imageMargin_.x() + 6;
    return size;
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool pressed = Pressed();
    const bool shifted = pressed && !checkBoxMode_;
    p.fillRect(rect(), palette().color(QPalette::Button));
    // A one-pixel frame: sunken while pressed, raised under the mouse.
    if (pressed || hover_) qDrawShadeRect(&p, rect(), palette(), pressed, 1);

    QRect caption = rect();
    const int slot = PaintedSlot();
    if (slot >= 0) {
        const QImage& icon = icons_[static_cast<std::size_t>(slot)];
        QPoint at;
        if (text().isEmpty()) {
            at.setX((width() - icon.width()) / 2);
        } else {
            at.setX(imageMargin_.x());
            // The caption is centred in what remains beside the picture: with a margin of 4 and a
            // picture 16 wide it starts at 20.
            caption.setLeft(caption.left() + icon.width() + imageMargin_.x());
        }
        at.setY((height() - icon.height()) / 2);
        if (shifted) at += pressShift_;
        p.drawImage(at, icon);
    }
    if (text().isEmpty()) return;
    if (shifted) caption.translate(pressShift_);
    // Disabled text looks engraved: a light copy one pixel down-right, then the dark one over it.
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(caption.translated(1, 1), Qt::AlignCenter | Qt::TextWordWrap, text());
        p.setPen(palette().color(QPalette::Dark));
    } else {
        p.setPen(palette().color(QPalette::ButtonText));
    }
    p.drawText(caption, Qt::AlignCenter | Qt::TextWordWrap, text());
}

void CButtonST::StartHover() {
    if (hover_) return;
    hover_ = true;
    update();
}

void CButtonST::EndHover() {
    if (!hover_) return;
    hover_ = false;
    update();
}

void CButtonST::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    // A drag that started elsewhere does not light the button up.
    if ((event->buttons() & Qt::LeftButton) && !hover_) return;
    // While a button is held, Qt goes on sending moves from outside the widget, so the position
    // decides when the hover ends.
    if (rect().contains(event->position().toPoint())) StartHover();
    else EndHover();
}

void CButtonST::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && !hover_) return;
    StartHover();
}

void CButtonST::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    EndHover();
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    EndHover();
}

void CButtonST::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) EndHover();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndHover();
}

bool CButtonST::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !tipActive_) {
        // Returning true keeps the base class from showing the tip.
        event->ignore();
        return true;
    }
    return QAbstractButton::event(event);
}

// A double click is a second press.
void CButtonST::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Weighted brightness with alpha kept: pure red, 0.299 * 255, becomes grey 76.
QImage CButtonST::MakeGrayIcon(const QImage& icon) {
    return EveryNonBlack(icon, [](QRgb c) {
        const int g = static_cast<int>(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c));
        return qRgba(g, g, g, qAlpha(c));
    });
}

QImage CButtonST::MakeDarkIcon(const QImage& icon) {
    return EveryNonBlack(icon, [](QRgb c) { return qRgba(Dim(qRed(c)), Dim(qGreen(c)), Dim(qBlue(c)), qAlpha(c)); });
}

}  // namespace widgets
