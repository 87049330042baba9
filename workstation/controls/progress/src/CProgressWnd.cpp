/*
 * Builds and runs a progress window for work that keeps the GUI thread busy. The constructor
 * creates, lays out and places the window; the operation then sets text and position and calls
 * PumpWaiting, which lets waiting events run. Escape and the cancel button merely set a flag that
 * the operation has to poll through Cancelled, while the caption's close button runs the close
 * callback and Close. Close saves the place, gives the parent back and clears the widget pointers,
 * so a null window_ means there is no window.
 */
#include "ws/progress/CProgressWnd.h"

#include "ws/controls/ControlHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace ws {

namespace {

// Place reads X and Y from this section and Close writes them there, so both must use the same
// name.
constexpr char kSection[] = "Settings";
constexpr int kEdge = 2;  // the width and height of a 3-D edge

}  // namespace

// The window itself: its caption's close button asks its owner first.
class ProgressWindow : public QWidget {
public:
    ProgressWindow(CProgressWnd& owner, QWidget* parent)
        : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::CustomizeWindowHint),
          owner_(owner) {}

protected:
    // Ignoring the event keeps Qt from closing the window itself; Close does the hiding and
    // disposal. The flag tells Close that this function is still running on the window. The owner
    // is used again after the call, so the close callback must not destroy the CProgressWnd.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        owner_.inWindowEvent_ = true;
        owner_.OnCloseRequested();
        owner_.inWindowEvent_ = false;
    }

private:
    CProgressWnd& owner_;
};

CProgressWnd::CProgressWnd(QWidget* parent, const QString& title, int animationId, bool smooth, bool modal,
                           CloseCallback closeCallback, void* owner)
    : modal_(modal),
      parent_(parent != nullptr ? parent : ControlHost().MainWindow()),
      closeCallback_(closeCallback),
      owner_(owner),
      animationId_(animationId) {
    // An empty title leaves the default in place.
    if (!title.isEmpty()) title_ = title;
    // MakeModal makes the window itself, so one of the two calls is enough.
    if (modal) MakeModal(smooth);
    else Create(smooth);
}

CProgressWnd::~CProgressWnd() {
    // A window that goes away without Close still gives its parent back.
    if (window_ != nullptr) Close();
}

// --- creation ------------------------------------------------------------

// Qt's progress bars are drawn smooth in every case.
bool CProgressWnd::Create(bool) {
    if (window_ != nullptr) return true;
    auto* window = new ProgressWindow(*this, parent_);
    window_ = window;
    window->setWindowTitle(title_);
    window->setCursor(Qt::BusyCursor);
    window->setBackgroundRole(QPalette::Button);
    window->setAutoFillBackground(true);
    window->setFont(QApplication::font("QMessageBox"));
    window->resize(kWidth, kHeight);

    animation_ = new QLabel(window);
    animation_->setObjectName(QStringLiteral("animation"));
    animation_->setGeometry(kWidth / 2 - 5, kHeight / 2 - 5, 10, 10);
    animation_->setAttribute(Qt::WA_TranslucentBackground);
    text_ = new QLabel(window);
    text_->setObjectName(QStringLiteral("status"));
    // Plain text keeps characters such as "<" in a status line from being read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar_ = new QProgressBar(window);
    bar_->setRange(lower_, upper_);
    bar_->setTextVisible(false);
    // The bar stays hidden until SetRange or SetPos gives it something to show.
    bar_->hide();
    cancel_ = new QPushButton(kCancelText, window);
    // The button leaves the window open: the operation must see the flag and end by itself.
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });

    // Arrange sets the window's final size, which Place needs to centre it.
    Arrange(kTextLines, kWidth);
    Place();
    // Must be set before show(), so that appearing does not take the focus from the window in use.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    return true;
}

// Animation on top, the text below it, and the bar beside " Cancel " under the text.
void CProgressWnd::Arrange(int lines, int width) {
    // `width` is the width of the text, not of the window, which is wider by a margin on each
    // side: 390 gives 410.
    const int m = kMargin;
    int animationHeight = 0;
    if (animationId_ != 0 && movie_ == nullptr) {
        if (std::unique_ptr<QMovie> movie = ControlHost().LoadAnimation(animationId_)) {
            movie_ = movie.release();
            // The label becomes the movie's owner, so the movie goes away with the window and
            // Close just has to drop the pointer.
            movie_->setParent(animation_);
            animation_->setMovie(movie_);
            movie_->start();
        }
    }
    if (movie_ != nullptr) {
        const QSize size = movie_->currentImage().size();
        animation_->setGeometry(m, m, size.width(), size.height());
        animationHeight = size.height();
    } else {
        animation_->hide();
    }
    const QFontMetrics metrics(window_->font());
    // The text begins right under the animation without a gap: one 32 pixels high puts it at y =
    // 42.
    const QRect text(m, m + animationHeight, width, lines * metrics.height());
    text_->setGeometry(text);
    const QSize button(metrics.horizontalAdvance(kCancelText + QStringLiteral("  ")) + 4 * kEdge,
                       metrics.height() + 3 * kEdge);
    const QRect buttonRect(text.x() + text.width() - button.width(), text.y() + text.height() + m, button.width(),
                           button.height());
    cancel_->setGeometry(buttonRect);
    // QRect's corners are inclusive, hence the -1: the bar ends a full margin before the button
    // and is one edge shorter than it at the top and at the bottom.
    bar_->setGeometry(QRect(QPoint(text.x(), buttonRect.y() + kEdge),
                            QPoint(buttonRect.x() - m - 1, buttonRect.y() + buttonRect.height() - kEdge - 1)));
    // Of the four margins in the height, one is above the animation or text, one between text and
    // button, and two remain below the button.
    window_->resize(width + 2 * m, animationHeight + text.height() + button.height() + 4 * m);
}

// The last place, when it is on one of the screens; else the middle of the
// parent or of the screen.
void CProgressWnd::Place() {
    if (remember_) {
        const int x = GetProfileInt(kSection, "X", -1), y = GetProfileInt(kSection, "Y", -1);
        // -1 stands for "nothing saved", so a saved place with a negative coordinate is also
        // passed over and the window is centred.
        if (x >= 0 && y >= 0 && QGuiApplication::screenAt(QPoint(x, y)) != nullptr) {
            window_->move(x, y);
            return;
        }
    }
    QRect around;
    // A visible parent centres the window on its top-level frame, a hidden one on its screen's
    // free area, and without a parent the primary screen is used.
    if (parent_ != nullptr && parent_->isVisible()) around = parent_->window()->frameGeometry();
    else if (QScreen* screen = parent_ != nullptr ? parent_->screen() : QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    window_->move(around.center() - QPoint(window_->width() / 2, window_->height() / 2));
}

bool CProgressWnd::MakeModal(bool smooth) {
    if (window_ == nullptr && !Create(smooth)) return false;
    modal_ = true;
    if (parent_ != nullptr) {
        parent_->setEnabled(false);
        // Lets Close tell a parent that was disabled here from one it has no business enabling.
        disabledParent_ = true;
    }
    // Comes after the parent is disabled, because disabling a widget also reaches its children and
    // this window is one.
    window_->setEnabled(true);
    return true;
}

// --- showing -------------------------------------------------------------

bool CProgressWnd::ShowStatusText(const QString& text) {
    if (window_ == nullptr) return false;
    text_->setText(text.left(kTextLength));
    return true;
}

QString CProgressWnd::StatusText() const { return window_ != nullptr ? text_->text() : QString(); }

void CProgressWnd::ShowBar() {
    if (bar_ != nullptr && window_ != nullptr) bar_->show();
}

void CProgressWnd::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    if (bar_ == nullptr) return;
    bar_->setRange(lower, upper);
    ShowBar();
}

int CProgressWnd::SetPos(int position) {
    const int previous = position_;
    position_ = position;
    if (bar_ != nullptr) {
        // The bar gets a clamped value but position_ keeps the one given: with a range of 0 to 10,
        // SetPos(12) shows 10 and the next call returns 12. std::clamp needs its bounds in order,
        // so min and max cover a reversed range.
        bar_->setValue(std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_)));
        ShowBar();
    }
    return previous;
}

int CProgressWnd::StepIt() { return SetPos(position_ + step_); }

// --- pumping -------------------------------------------------------------

void CProgressWnd::PumpWaiting(bool cancelOnEscape) {
    if (window_ == nullptr) return;
    if (modal_ && !window_->isActiveWindow()) window_->activateWindow();
    // Checked before the events run, so a cancel noticed in this pump changes the text in the next
    // one.
    if (cancelled_ && text_->text() != kAborting) text_->setText(kAborting);
    escapeCancels_ = cancelOnEscape;
    pumping_ = true;
    // Installed on the application, the filter sees Escape whichever widget has the focus, and
    // just for the length of the pump.
    qApp->installEventFilter(this);
    // A close event may run in here and destroy the window, so the lines below touch nothing but
    // this object's own state.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    pumping_ = false;
}

bool CProgressWnd::eventFilter(QObject* watched, QEvent* event) {
    if (pumping_ && escapeCancels_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelled_ = true;
    // Escape is noted but not swallowed; it still reaches the widget it was meant for.
    return QObject::eventFilter(watched, event);
}

void CProgressWnd::OnCloseRequested() {
    // Runs first, while the window is still there for the callback to use.
    if (closeCallback_ != nullptr) closeCallback_(owner_);
    Close();
}

void CProgressWnd::Close() {
    if (window_ == nullptr) return;
    if (remember_) {
        // The place must be read before the window is given up below.
        WriteProfileInt(kSection, "X", window_->x());
        WriteProfileInt(kSection, "Y", window_->y());
    }
    window_->hide();
    QWidget* back = parent_ != nullptr ? parent_.data() : ControlHost().MainWindow();
    if (back != nullptr) back->activateWindow();
    if (disabledParent_ && parent_ != nullptr) parent_->setEnabled(true);
    disabledParent_ = false;
    QWidget* window = window_;
    // Cleared before the deletion, so that the class already counts as having no window while the
    // old one goes away; a second Close returns at once.
    window_ = nullptr;
    animation_ = text_ = nullptr;
    movie_ = nullptr;
    bar_ = nullptr;
    cancel_ = nullptr;
    // Inside the window's own close event it may only be deleted later.
    if (inWindowEvent_) window->deleteLater();
    else delete window;
}

}  // namespace ws
