/*
 * Shows the open studies of an MDI area as a strip of tabs and keeps the two in step. A window
 * activated in the area runs Update, which matches the tabs to the windows; a tab chosen by the
 * user runs OnCurrentChanged, which activates the window, and updating_ keeps the first path from
 * setting off the second. frames_ runs parallel to the tabs, so one index serves both. Install has
 * to come first, because Update does nothing without area_. Drawing and mouse handling share the
 * icon's columns.
 */
#include "ws/frame/CMDITabs.h"

#include "ws/controls/ControlHost.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace ws {
namespace {

constexpr int kMaxTabText = 250;
constexpr int kMaxDrawnText = 99;
// The icon's columns from the tab's left edge: a click there closes the study.
constexpr int kIconFrom = 9, kIconTo = 25;

QImage StudyIcon() {
    QImage icon = ControlHost().LoadIcon(kStudyIcon);
    if (!icon.isNull()) return icon;
    // Without the program's resources: a small close mark.
    icon = QImage(16, 16, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before the strokes go on.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.drawLine(4, 4, 11, 11);
    p.drawLine(11, 4, 4, 11);
    return icon;
}

QColor Face(const QWidget& w) { return w.palette().color(QPalette::Button); }

}  // namespace

// --- CChildFrame ---

// Runs `show` and gives the activation back to the study that had it, in
// the state it had (the MDI area restores a maximised study that loses the
// activation).
template <typename F>
void KeepActive(QMdiArea& area, F show) {
    // Read before show() runs, since show() may move the activation and take the maximised state
    // with it.
    QMdiSubWindow* previous = area.activeSubWindow();
    const bool maximised = previous && previous->isMaximized();
    show();
    // With no earlier study there is nothing to give back; if the activation never moved, only a
    // lost maximised state is restored.
    if (!previous || area.activeSubWindow() == previous) {
        if (previous && maximised && !previous->isMaximized()) previous->showMaximized();
        return;
    }
    area.setActiveSubWindow(previous);
    if (maximised && !previous->isMaximized()) previous->showMaximized();
}

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    // close() also destroys the frame, so nobody may keep a plain pointer to it; the strip holds
    // QPointers for this reason.
    setAttribute(Qt::WA_DeleteOnClose);
}

CChildFrame::~CChildFrame() = default;

bool CChildFrame::Create(QMdiArea& area, QWidget* view, int monitorCount) {
    if (view) setWidget(view);
    if (monitorCount > 1) {
        // Several monitors: no sizing border.
        setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    }
    area.addSubWindow(this);
    const QImage icon = ControlHost().LoadIcon(kChildFrameIcon);
    if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    // The new study starts minimised and leaves the one being read in front; ActivateFrame decides
    // later whether it comes forward.
    KeepActive(area, [this] { showMinimized(); });
    return true;
}

// With two or more documents open the study is minimised and the active one keeps its place; a
// sole study is maximised and activated. The frame may also stand outside an MDI area, in which
// case only its own state changes.
void CChildFrame::ActivateFrame(int openDocuments) {
    QMdiArea* area = mdiArea();
    if (openDocuments >= 2) {
        if (area) KeepActive(*area, [this] { showMinimized(); });
        else showMinimized();
        return;
    }
    showMaximized();
    if (area) area->setActiveSubWindow(this);
}

void CChildFrame::OnCommand(int id) {
    if (id == cmd::kCloseStudy) {
        close();
    } else if (id == cmd::kToggleSelect) {
        // Flips between 0 and 1. The signal reaches the lambda connected in CMDITabs::Update,
        // which has the tabs marked and redrawn.
        selected = selected ? 0 : 1;
        emit selectionToggled();
    }
}

QString CChildFrame::ViewTitle() const {
    const QWidget* view = widget();
    return (view ? view->windowTitle() : windowTitle()).left(kMaxTabText);
}

// --- CMDITabs ---

CMDITabs::CMDITabs(QWidget* parent) : CBaseTabCtrl(2, parent) {
    setObjectName(QStringLiteral("MDITabs"));
    setFocusPolicy(Qt::NoFocus);
    setDrawBase(false);
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    setIconSize(QSize(16, 16));
    setUsesScrollButtons(true);
    connect(this, &QTabBar::currentChanged, this, &CMDITabs::OnCurrentChanged);
}

CMDITabs::~CMDITabs() = default;

// Binds the strip to its area and starts it empty; the tabs appear with the next Update.
// UniqueConnection keeps a second Install on the same area from running Update twice for each
// activation.
void CMDITabs::Install(QMdiArea& area, bool dialog) {
    onTop = images = true;
    minimumTabs = 1;
    inDialog = dialog;
    area_ = &area;
    stripHeight = images ? 29 : 28;
    setFont(QGuiApplication::font());
    if (!inDialog) setProperty("controlId", kTabStripId);
    while (count() > 0) removeTab(count() - 1);
    frames_.clear();
    connect(&area, &QMdiArea::subWindowActivated, this, &CMDITabs::Update, Qt::UniqueConnection);
}

// Null for an index out of range, for a window already destroyed and for a subwindow that is no
// CChildFrame, so callers test the result rather than the index.
CChildFrame* CMDITabs::FrameAt(int index) const {
    if (index < 0 || index >= frames_.size()) return nullptr;
    return qobject_cast<CChildFrame*>(frames_[index].data());
}

int CMDITabs::IndexOf(const QWidget* frame) const {
    for (int i = 0; i < frames_.size(); ++i)
        if (frames_[i].data() == frame) return i;
    return -1;
}

void CMDITabs::Update() {
    if (!area_ || updating_) return;
    // Removing a tab or setting the current one emits currentChanged. With the flag up
    // OnCurrentChanged ignores it; otherwise reading the area's state would activate and maximise
    // studies. It also stops a nested Update.
    updating_ = true;
    setUpdatesEnabled(false);
    // The children in z-order, the active one first.
    QList<QMdiSubWindow*> windows = area_->subWindowList(QMdiArea::StackingOrder);
    // StackingOrder lists the topmost window last. Reversed, and with the active one moved to the
    // front, new tabs are added from the front window backwards.
    std::reverse(windows.begin(), windows.end());
    QMdiSubWindow* active = area_->activeSubWindow();
    if (active) {
        windows.removeOne(active);
        windows.prepend(active);
    }
    const QIcon icon(QPixmap::fromImage(StudyIcon()));
    const auto title = [](QMdiSubWindow* w) {
        auto* frame = qobject_cast<CChildFrame*>(w);
        return frame ? frame->ViewTitle() : w->windowTitle().left(kMaxTabText);
    };
    // Runs from the end so that a removal doesn't shift the tabs still to be looked at. A tab
    // whose window lives keeps its place, and the window leaves the list; what remains is new.
    // With tabs A, B, C, where B has closed and D has opened, C and A stay, B goes and D is added
    // as the third tab.
    for (int i = count() - 1; i >= 0; --i) {
        QMdiSubWindow* frame = i < frames_.size() ? frames_[i].data() : nullptr;
        const qsizetype at = frame ? windows.indexOf(frame) : -1;
        if (at < 0) {
            if (i < frames_.size()) frames_.removeAt(i);
            removeTab(i);
            continue;
        }
        windows.removeAt(at);
        setTabText(i, title(frame));
        if (images) setTabIcon(i, icon);
        if (frame == active) setCurrentIndex(i);
    }
    for (QMdiSubWindow* w : windows) {
        frames_.append(QPointer<QMdiSubWindow>(w));
        const int i = addTab(title(w));
        if (auto* child = qobject_cast<CChildFrame*>(w))
            connect(child, &CChildFrame::selectionToggled, this, [this] {
                if (markActiveTab) markActiveTab();
                update();
            });
        // A study that goes leaves the strip at the next turn of the loop.
        connect(w, &QObject::destroyed, this, [this] { QMetaObject::invokeMethod(this, &CMDITabs::Update, Qt::QueuedConnection); });
        if (images) setTabIcon(i, icon);
        if (w == active) setCurrentIndex(i);
    }
    // LayoutInto does the showing and hiding, so a layout is asked for only when the wanted state
    // differs. isVisible() is also false while a parent is hidden, so a wanted strip asks again at
    // each Update until the window is shown.
    if (WantsVisible() != isVisible() && relayout) relayout();
    setUpdatesEnabled(true);
    update();
    updating_ = false;
}

// The quick way for a changed title: one tab's text is replaced. A view without a tab leads to a
// full Update instead.
void CMDITabs::UpdateTabText(QWidget* view) {
    for (int i = 0; i < count(); ++i) {
        CChildFrame* frame = FrameAt(i);
        if (frame && frame->widget() == view) {
            setTabText(i, view->windowTitle().left(kMaxTabText));
            return;
        }
    }
    Update();
}

void CMDITabs::ToggleVisible() {
    // minimumTabs carries the choice: kHideTabsForGood if the strip is on screen now, 1 in every
    // other case.
    minimumTabs = isVisible() && WantsVisible() ? kHideTabsForGood : 1;
    Update();
    if (relayout) relayout();
}

// Hides the strip for a preview and brings it back afterwards, but only if it was visible before;
// one the user had hidden stays hidden. Calls with true and false must alternate, since a second
// true would record the hidden state.
void CMDITabs::SetPreviewMode(bool preview) {
    if (preview) {
        wasVisibleBeforePreview_ = isVisible();
        if (wasVisibleBeforePreview_) {
            minimumTabs = kHideTabsForGood;
            Update();
            if (relayout) relayout();
        }
    } else if (wasVisibleBeforePreview_ && !isVisible()) {
        ToggleVisible();
    }
}

void CMDITabs::LayoutInto(QRect& remaining) {
    if (!WantsVisible()) {
        hide();
        return;
    }
    stripHeight = images ? 29 : 28;
    // Two pixels less than the strip's height, so the strip overlaps the studies by two rows and
    // needs raise() to lie on top. At the top, with images, it covers rows 0 to 28 and the studies
    // begin at row 27.
    const int taken = images ? 27 : 26;
    stripWidth = remaining.width();
    if (onTop) {
        setGeometry(remaining.left(), remaining.top(), stripWidth, stripHeight);
        remaining.setTop(remaining.top() + taken);
    } else {
        remaining.setBottom(remaining.bottom() - taken);
        // For an area with rows 0 to 599 and images, bottom becomes 572 and the strip starts at
        // 571; its 29 rows end exactly at 599.
        setGeometry(remaining.left(), remaining.bottom() + 1 - 2, stripWidth, stripHeight);
    }
    show();
    raise();
}

void CMDITabs::OnCurrentChanged(int index) {
    if (updating_) return;
    CChildFrame* frame = FrameAt(index);
    if (!frame || !area_) return;
    // A selected study in a comparison is only activated; maximising it would cover the others.
    if (InCompare() && frame->selected) {
        area_->setActiveSubWindow(frame);
        return;
    }
    if (frame->isMaximized()) {
        frame->raise();
        area_->setActiveSubWindow(frame);
        return;
    }
    frame->showMaximized();
    area_->setActiveSubWindow(frame);
}

void CMDITabs::mouseDoubleClickEvent(QMouseEvent* event) {
    CBaseTabCtrl::mouseDoubleClickEvent(event);
    CChildFrame* frame = FrameAt(currentIndex());
    // Leaves the size of a study selected in a comparison alone, as OnCurrentChanged does.
    if (frame && !(InCompare() && frame->selected)) frame->showMaximized();
}

void CMDITabs::contextMenuEvent(QContextMenuEvent* event) {
    const int index = tabAt(event->pos());
    if (index < 0) return;
    // Goes through OnCurrentChanged, so the study is active before its menu is asked for.
    setCurrentIndex(index);
    if (CChildFrame* frame = FrameAt(index)) {
        frame->raise();
        emit frame->tabMenuRequested(event->globalPos());
    }
}

void CMDITabs::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CBaseTabCtrl::mousePressEvent(event);
        return;
    }
    // The base class goes first, so that currentIndex() below already reflects any tab change this
    // press makes.
    CBaseTabCtrl::mousePressEvent(event);
    if (InCompare()) return;
    const int c = currentIndex();
    CChildFrame* frame = FrameAt(c);
    if (!frame) return;
    const Qt::KeyboardModifiers keys = event->modifiers();
    const bool ctrl = keys & Qt::ControlModifier, shift = keys & Qt::ShiftModifier;
    if (!ctrl && !shift) {
        const QRect tab = tabRect(c);
        const int x = event->position().toPoint().x() - tab.left();
        // A press beside the tabs leaves the current index as it was, hence the contains() test.
        // For a tab starting at x = 100, presses from 109 to 125 close the study.
        if (tab.contains(event->position().toPoint()) && x >= kIconFrom && x <= kIconTo)
            frame->OnCommand(cmd::kCloseStudy);
    } else if (shift && !ctrl) {
        // The first shift-click clears the selection, toggles this tab and remembers it as the
        // anchor; the second toggles the range up to the clicked tab and forgets the anchor.
        if (anchorTab < 0) {
            if (selectAllTabs) selectAllTabs(false);
            frame->OnCommand(cmd::kToggleSelect);
            anchorTab = c;
        } else {
            for (int i = std::min(anchorTab, c); i <= std::max(anchorTab, c); ++i) {
                // The first click has already toggled the anchor, and a second toggle would undo
                // it. With anchor 1 and a click on 4, tabs 2, 3 and 4 are toggled.
                if (i == anchorTab) continue;
                setCurrentIndex(i);
                if (CChildFrame* f = FrameAt(i)) f->OnCommand(cmd::kToggleSelect);
            }
            setCurrentIndex(c);
            anchorTab = -1;
        }
    } else if (ctrl) {
        frame->OnCommand(cmd::kToggleSelect);
    }
}

// --- drawing ---

QColor CMDITabs::TabFaceColour(bool selected) const {
    const QColor face = Face(*this);
    const int f = drawFlags_;
    if (selected && (f & kLightSelection)) {
        if (!(f & kUseTabColour)) return LightenColor(face, 1.4);
        return LightenColor(tabColour_.isValid() ? tabColour_ : face, 1.15);
    }
    if (!selected && ((f & kUseTabColour) || ((f & kFlat) && !(f & kBackTabs))) && tabColour_.isValid())
        return tabColour_;
    return face;
}

void CMDITabs::PaintTab(TabDrawItem& item) {
    if (item.itemId < 0 || !item.painter) return;
    QPainter& p = *item.painter;
    const bool selected = item.itemState & 1;
    QRect r = item.rect;
    if (selected) r.adjust(1, 1, -1, -1);
    else r.setBottom(r.bottom() + 2);
    const QColor top = TabFaceColour(selected);
    const bool deepColour = !QGuiApplication::primaryScreen() || QGuiApplication::primaryScreen()->depth() > 15;
    if ((drawFlags_ & kGradient) && deepColour) {
        const QColor base = (tabColour_.isValid() && (drawFlags_ & kUseTabColour)) ? tabColour_ : Face(*this);
        const QColor bottom = selected ? Face(*this) : DarkenColor(base, 0.7);
        // Bands are two pixels high and blend from top to bottom colour. A height of 26 gives 13
        // bands, and band 6 lies halfway at t = 0.5; a single band uses t = 0, which avoids
        // dividing by zero.
        const int bands = std::max(1, r.height() / 2);
        for (int b = 0; b < bands; ++b) {
            const double t = bands > 1 ? static_cast<double>(b) / (bands - 1) : 0;
            const QColor c(static_cast<int>(top.red() + (bottom.red() - top.red()) * t),
                           static_cast<int>(top.green() + (bottom.green() - top.green()) * t),
                           static_cast<int>(top.blue() + (bottom.blue() - top.blue()) * t));
            p.fillRect(QRect(r.left(), r.top() + 2 * b, r.width(), 2), c);
        }
    } else {
        p.fillRect(r, top);
    }
    // The close mark sits where a click closes the current study (9 to 25
    // pixels in), the title after it.
    QString text = tabText(item.itemId).left(kMaxDrawnText);
    // With icons the title starts at 27, two pixels past the last closing column, so text and icon
    // don't collide.
    const int textLeft = images ? kIconTo + 2 : 3;
    QRect textRect(r.left() + textLeft, r.top() + (selected ? 4 : 3), r.width() - textLeft - 3, r.height() - 3);
    FitTabText(text, p.fontMetrics(), textRect.width());
    p.setPen(TabTextColour(selected));
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    if (images) tabIcon(item.itemId).paint(&p, QRect(r.left() + kIconFrom, r.top() + 3, 16, 16));
}

void CMDITabs::PaintTabFrame(TabDrawItem& item) {
    if (item.itemId < 0 || !item.painter) return;
    QPainter& p = *item.painter;
    // The outer frame takes the unselected colour whatever the tab's state; PaintMainBorder then
    // draws over it in the tab's own colour.
    const QColor unselected = TabFaceColour(false);
    const QRect r = item.rect.adjusted(0, 0, -1, -1);
    p.setPen(LightenColor(unselected, 1.15));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(DarkenColor(unselected, 0.85));
    p.drawLine(r.topRight(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.bottomRight());
    PaintMainBorder(item);
}

void CMDITabs::PaintMainBorder(TabDrawItem& item) {
    QPainter& p = *item.painter;
    const bool selected = item.itemState & 1;
    const QColor colour = TabFaceColour(selected);
    QRect r = item.rect.adjusted(0, 0, -1, -1);
    if (selected || (drawFlags_ & kBackTabs)) {
        // The sides of a selected tab end two rows higher, and no bottom line is drawn in this
        // pass.
        if (selected) r.setBottom(r.bottom() - 2);
        p.setPen(LightenColor(colour, 1.5));
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.topLeft(), r.topRight());
        p.setPen(DarkenColor(colour, 0.75));
        p.drawLine(r.topRight(), r.bottomRight());
    } else {
        p.setPen(DarkenColor(colour, 0.75));
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

}  // namespace ws
