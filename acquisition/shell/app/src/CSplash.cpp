/*
 * Shows a start-up picture, then hands over to the main window and asks for the login. The display
 * timer, or a click or key if the flags allow it, leads to CloseAndRequestLogin, which hides the
 * splash at once and emits loginRequested after a short delay. Unless the flags waive it, the
 * timer path first waits until the main window is visible.
 */
#include "acq/app/CSplash.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace app {

namespace {
constexpr QSize kPictureSize(480, 300);
}  // namespace

CSplash::CSplash(QString version, int displayMs, int flags, std::function<QWidget*()> mainWindow)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(Picture(version)), flags_(flags), mainWindow_(std::move(mainWindow)) {
    // close() deletes the object, so the splash must be created with new and not used after
    // loginRequested.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(picture_.size());
    // On a 1920x1080 area at the origin the centres are (959,539) and (239,149), so the splash
    // moves to (720,390).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CSplash::OnTimer);
    // A negative time leaves the timer off, and the splash then stays until something else closes
    // it.
    if (displayMs >= 0) timer_.start(displayMs);
}

QPixmap CSplash::Picture(const QString& version) {
    QPixmap picture(kPictureSize);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, kPictureSize.height());
    sky.setColorAt(0, QColor(18, 40, 66));
    sky.setColorAt(1, QColor(4, 10, 20));
    p.fillRect(picture.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(230, 236, 245));
    QFont title = p.font();
    title.setPointSize(34);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 90, kPictureSize.width(), 60), Qt::AlignCenter, QStringLiteral("Tessaro"));
    QFont line = p.font();
    line.setPointSize(11);
    line.setBold(false);
    p.setFont(line);
    p.setPen(QColor(150, 175, 205));
    p.drawText(QRect(0, 150, kPictureSize.width(), 24), Qt::AlignCenter,
               QStringLiteral("Computed Radiography Acquisition"));
    p.drawText(QRect(0, kPictureSize.height() - 40, kPictureSize.width(), 24), Qt::AlignCenter,
               QStringLiteral("Fenwright Zezurir"));
    // The version, where the product picture always carried it.
    p.setFont(QFont(p.font().family(), 9));
    p.setPen(QColor(230, 236, 245));
    // drawText takes the baseline here; adding the ascent puts the top of the text near y = 20.
    p.drawText(QPoint(30, 20 + p.fontMetrics().ascent()), QStringLiteral("Tessaro: ") + version);
    return picture;
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void CSplash::OnTimer() {
    if (!(flags_ & kCloseWithoutMainWindow)) {
        QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
        if (!main || !main->isVisible()) {
            // The timer is single-shot, so each failed check has to start it again.
            timer_.start(kRecheckMs);
            return;
        }
    }
    CloseAndRequestLogin();
}

void CSplash::CloseAndRequestLogin() {
    // Timer and input can both lead here; without this guard a second call during the delay would
    // emit loginRequested twice.
    if (closing_) return;
    closing_ = true;
    timer_.stop();
    hide();
    QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
    if (main) {
        main->raise();
        main->activateWindow();
    }
    // The login follows once the splash is gone; its signal outlives it.
    QTimer::singleShot(kLoginDelayMs, this, [this] {
        emit loginRequested();
        close();
    });
}

void CSplash::mousePressEvent(QMouseEvent*) {
    if (flags_ & kCloseOnInput) CloseAndRequestLogin();
}

void CSplash::keyPressEvent(QKeyEvent*) {
    if (flags_ & kCloseOnInput) CloseAndRequestLogin();
}

}  // namespace app
