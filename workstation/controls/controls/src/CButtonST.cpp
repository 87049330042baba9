/*
 * Draws and runs a push button with an icon and a text that can be flat, act as a check box or
 * open a link. Mouse, focus and activation events all end in TrackHover or EndHover, which keep
 * hover_ and ask for a repaint when it changes. paintEvent first copies the button's state into
 * pressed_, focused_ and disabled_, then calls the Paint helpers in a fixed order: each may shrink
 * the rectangle the next one uses. A click goes through OnClicked, which toggles the check mark or
 * opens the link, but not both.
 */
#include "ws/controls/CButtonST.h"

#include "Draw3d.h"
#include "LinkOpener.h"
#include "ws/controls/ControlHost.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace ws {

namespace {

// Every pixel that is not black, one at a time (black stays black: it is the
// icon's outline or, with alpha, its transparent part).
template <typename Change>
QImage ChangeNonBlack(const QImage& icon, Change change) {
    // Format_ARGB32 holds one QRgb per pixel with colours not multiplied by alpha, so a scan line
    // can be read as a QRgb array and the change sees the true channels. The caller's image is
    // left as it was.
    QImage copy = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < copy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            const QRgb p = line[x];
            if ((p & 0x00ffffffu) == 0) continue;
            line[x] = change(p);
        }
    }
    return copy;
}

}  // namespace

QImage CButtonST::GreyCopy(const QImage& icon) {
    return ChangeNonBlack(icon, [](QRgb p) {
        // The weights add up to 1, so brightness is kept; the fraction is cut off. Pure red (255,
        // 0, 0) gives 76.245 and so grey 76.
        const int grey = static_cast<int>(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p));
        return qRgba(grey, grey, grey, qAlpha(p));
    });
}

QImage CButtonST::DarkerCopy(const QImage& icon) {
    return ChangeNonBlack(icon, [](QRgb p) {
        return qRgba(static_cast<int>(qRed(p) * 0.75), static_cast<int>(qGreen(p) * 0.75),
                     static_cast<int>(qBlue(p) * 0.75), qAlpha(p));
    });
}

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    ResetColours(false);
    // Connected in the constructor, so OnClicked runs before slots an owner connects directly
    // later: they already see the toggled check state.
    connect(this, &QAbstractButton::clicked, this, &CButtonST::OnClicked);
}

void CButtonST::AssignIcons(const QImage& active, const QImage& normal) {
    activeImage_ = active;
    normalImage_ = normal;
    update();
}

void CButtonST::AssignIcons(const QImage& active, int special) {
    if (special == kGreyIcon) AssignIcons(active, GreyCopy(active));
    else if (special == kDarkerIcon) AssignIcons(active, DarkerCopy(active));
    else AssignIcons(active, QImage());
}

bool CButtonST::AssignIcons(int activeId, int normalId) {
    const QImage active = ControlHost().LoadIcon(activeId);
    // A missing active icon leaves the present icons in place and is reported. A missing normal
    // icon is not: the button then shows the active one in every state.
    if (active.isNull()) return false;
    if (normalId == kGreyIcon || normalId == kDarkerIcon) AssignIcons(active, normalId);
    else AssignIcons(active, normalId != 0 ? ControlHost().LoadIcon(normalId) : QImage());
    return true;
}

void CButtonST::SetFlat(bool flat, bool repaint) {
    flat_ = flat;
    if (repaint) update();
}

void CButtonST::SetAlign(Align align) {
    align_ = align;
    update();
}

bool CButtonST::SetPushOffset(int kind) {
    // No repaint is asked for here; the new offset shows the next time the button is painted while
    // pressed.
    if (kind == 0) pushOffset_ = {1, 1};
    else if (kind == 1) pushOffset_ = {0, 2};
    else return false;
    return true;
}

void CButtonST::SetCheckBoxMode(bool on) {
    checkBox_ = on;
    if (!on) checked_ = false;
    update();
}

bool CButtonST::SetChecked(bool checked) {
    if (!checkBox_) return false;
    checked_ = checked;
    update();
    return true;
}

void CButtonST::SetCheck(int state) {
    // Unlike SetChecked this also works outside check-box mode. The flag then has no effect on the
    // look until the mode is turned on, and turning the mode off clears it.
    checked_ = state == 1 || state == 2;
    update();
}

void CButtonST::SetDefaultLook(bool on) {
    defaultLook_ = on;
    update();
}

void CButtonST::SetDrawFlatFocus(bool on, bool repaint) {
    flatFocus_ = on;
    if (repaint) update();
}

void CButtonST::SetColour(Colour which, const QColor& colour, bool repaint) {
    colours_[which] = colour;
    if (repaint) update();
}

void CButtonST::ResetColours(bool repaint) {
    const detail::SystemColours system(QApplication::palette());
    // All six colours are overwritten, including those given to SetColour. changeEvent calls this
    // on a palette change, so an owner with its own colours has to set them again afterwards.
    for (Colour c : {kBackgroundActive, kBackgroundNormal, kBackgroundFocused}) colours_[c] = system.face;
    for (Colour c : {kForegroundActive, kForegroundNormal, kForegroundFocused}) colours_[c] = system.text;
    if (repaint) update();
}

void CButtonST::SetLinkTarget(const QString& target) { link_ = target.left(kLinkTargetLength); }

void CButtonST::SetHoverSound(const QString& name, const QString& module, unsigned flags) {
    hoverSound_ = {name, module, flags};
}

void CButtonST::SetClickSound(const QString& name, const QString& module, unsigned flags) {
    clickSound_ = {name, module, flags};
}

QImage CButtonST::CurrentImage() const {
    // A check box shows the active image while checked and ignores the mouse; another button shows
    // it while held down or hovered. Without a normal image the active one serves for everything.
    const bool pressed = checkBox_ ? checked_ : isDown();
    if (!normalImage_.isNull() && !pressed && (checkBox_ || !hover_)) return normalImage_;
    return activeImage_;
}

QSize CButtonST::ImageSize() const { return activeImage_.isNull() ? QSize(0, 0) : activeImage_.size(); }

QSize CButtonST::sizeHint() const {
    const QSize image = ImageSize();
    // The text gets 4 extra pixels of width, and the whole another 4 each way. With no margin, a
    // 32 x 32 image and a 60 x 16 text give 32 + 64 + 4 = 100 by 32 + 4 = 36.
    const QSize textSize = text().isEmpty() ? QSize(0, 0) : fontMetrics().size(0, text()) + QSize(4, 0);
    return QSize(image.width() + textSize.width(), qMax(image.height(), textSize.height())) +
           QSize(2 * margin_.x(), 2 * margin_.y()) + QSize(4, 4);
}

// --- hover ---------------------------------------------------------------

void CButtonST::TrackHover(const QPoint& global, Qt::MouseButtons buttons) {
    // A press that started elsewhere and is dragged over the button does not
    // raise it, and a button that is not flat has no hover look.
    if ((buttons & Qt::LeftButton) && !hover_) return;
    if (!flat_) return;
    // Dragging out with the button held ends the hover. Because of the first test above, dragging
    // back in does not restore it; that takes a move or enter without the left button. Unless
    // trackInactive_ is set, nothing rises while the application has no active window.
    if (rect().contains(mapFromGlobal(global)) && (trackInactive_ || QApplication::activeWindow() != nullptr)) {
        if (!hover_) {
            hover_ = true;
            update();
        }
    } else {
        EndHover();
    }
}

void CButtonST::EndHover() {
    if (!hover_) return;
    hover_ = false;
    update();
}

void CButtonST::enterEvent(QEnterEvent* event) {
    TrackHover(event->globalPosition().toPoint(), QApplication::mouseButtons());
    QAbstractButton::enterEvent(event);
}

void CButtonST::mouseMoveEvent(QMouseEvent* event) {
    TrackHover(event->globalPosition().toPoint(), event->buttons());
    QAbstractButton::mouseMoveEvent(event);
}

void CButtonST::leaveEvent(QEvent* event) {
    EndHover();
    QAbstractButton::leaveEvent(event);
}

void CButtonST::focusOutEvent(QFocusEvent* event) {
    EndHover();
    QAbstractButton::focusOutEvent(event);
}

void CButtonST::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndHover();
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // A disabled button gets no more mouse moves that could end the hover, so it is ended
        // here, and any focus still on the button is passed on.
        if (hasFocus()) focusNextChild();
        EndHover();
    }
    if (event->type() == QEvent::PaletteChange) ResetColours(false);
    QAbstractButton::changeEvent(event);
}

// --- click ---------------------------------------------------------------

void CButtonST::OnClicked() {
    setFocus(Qt::MouseFocusReason);
    // Check-box mode comes first: a link target set on a check box is not opened.
    if (checkBox_) {
        checked_ = !checked_;
        update();
    } else if (!link_.isEmpty()) {
        detail::OpenLink(link_);
    }
}

// --- painting ------------------------------------------------------------

void CButtonST::paintEvent(QPaintEvent*) {
    pressed_ = checkBox_ ? checked_ : isDown();
    focused_ = hasFocus();
    disabled_ = !isEnabled();
    QPainter painter(this);
    QRect item = rect();
    // PaintBackground takes a pixel off each side of item when it draws the black frame, so
    // border, icon and text then fall inside that frame.
    PaintBackground(painter, item);
    PaintBorder(painter, item);
    QRect title = item;
    PaintIcon(painter, item, title);
    if (!text().isEmpty()) PaintText(painter, title);
    if (focused_ && (!flat_ || flatFocus_)) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CButtonST::PaintBackground(QPainter& painter, QRect& rect) {
    if (!flat_ && (focused_ || defaultLook_)) {
        detail::Draw3dRect(painter, rect, Qt::black, Qt::black);
        rect.adjust(1, 1, -1, -1);
    }
    // Hover and press win over focus, and focus over the normal colour. PaintText picks its colour
    // in the same order; keep the two in step.
    const QColor fill = (hover_ || pressed_) ? colours_[kBackgroundActive]
                        : focused_           ? colours_[kBackgroundFocused]
                                             : colours_[kBackgroundNormal];
    painter.fillRect(rect, fill);
}

void CButtonST::PaintBorder(QPainter& painter, const QRect& rect) {
    const detail::SystemColours system(palette());
    if (pressed_) {
        if (flat_) {
            if (drawBorder_) detail::Draw3dRect(painter, rect, system.shadow, system.highlight);
        } else {
            detail::Draw3dRect(painter, rect, system.shadow, system.shadow);
        }
    } else if (!flat_) {
        detail::Draw3dRect(painter, rect, system.highlight, system.darkShadow);
        detail::Draw3dRect(painter, rect.adjusted(1, 1, -1, -1), system.light, system.shadow);
    } else if (hover_ && drawBorder_) {
        detail::Draw3dRect(painter, rect, system.highlight, system.shadow);
    }
}

void CButtonST::PaintIcon(QPainter& painter, const QRect& rect, QRect& title) {
    const QImage image = CurrentImage();
    if (image.isNull()) return;
    const QSize size = image.size();
    const bool hasTitle = !text().isEmpty();
    QPoint at;
    switch (align_) {
    case kImageAbove:
        at = {rect.left() + (rect.width() - size.width()) / 2, rect.top() + margin_.y()};
        title.setTop(at.y() + size.height());
        break;
    case kImageRight:
        // QRect::right() is the last pixel inside, hence the + 1. In a rectangle over x 0 to 99, a
        // 32 pixel icon with a margin of 4 starts at 64 and the title ends at 63.
        at = {rect.right() + 1 - margin_.x() - size.width(), rect.top() + (rect.height() - size.height()) / 2};
        title.setRight(at.x() - 1);
        break;
    case kImageLeft:
    default:
        at = {hasTitle ? rect.left() + margin_.x() : rect.left() + (rect.width() - size.width()) / 2,
              rect.top() + (rect.height() - size.height()) / 2};
        title.setLeft(at.x() + size.width());
        break;
    }
    // Applied after title has been cut to fit, because PaintText adds the offset itself; moving
    // the icon earlier would shift the title's edge as well. A checked box keeps its icon in
    // place.
    if (pressed_ && !checkBox_) at += pushOffset_;
    QPixmap pixmap = QPixmap::fromImage(image);
    if (disabled_) {
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    painter.drawPixmap(at, pixmap);
}

void CButtonST::PaintText(QPainter& painter, const QRect& title) {
    QFont font = this->font();
    // QFontInfo gives the size in use, whereas QFont::pixelSize() is -1 for a font set in points.
    font.setPixelSize(QFontInfo(font).pixelSize() + 2);
    painter.setFont(font);
    QRect area = title;
    // The text moves one pixel further right than the push offset: (1, 1) becomes (2, 1).
    if (pressed_) area.translate(QPoint(1, 0) + pushOffset_);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    if (disabled_) {
        const detail::SystemColours system(palette());
        // The light copy goes first, one pixel down and right, so the shadow-coloured text on top
        // of it looks engraved.
        painter.setPen(system.highlight);
        painter.drawText(area.translated(1, 1), flags, text());
        painter.setPen(system.shadow);
        painter.drawText(area, flags, text());
        return;
    }
    const QColor colour = (hover_ || pressed_) ? colours_[kForegroundActive]
                          : focused_           ? colours_[kForegroundFocused]
                                               : colours_[kForegroundNormal];
    painter.setPen(colour);
    painter.drawText(area, flags, text());
}

}  // namespace ws
