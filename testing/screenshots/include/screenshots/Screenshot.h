#pragma once
// Offscreen widget tests (QT_QPA_PLATFORM=offscreen, set by the test
// registration): one QApplication per test program with a fixed font
// (DejaVu Sans, 9 pt) so that layouts and screenshots do not depend on the
// machine, screenshots saved as PNG under build/screenshots, and a way to act
// on a modal dialog once its exec() loop runs.

#include "qt_support/QtTestSupport.h"

#include <QApplication>
#include <QFont>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace screenshots {

inline QApplication& EnsureApplication() {
    if (QApplication::instance() == nullptr) {
        testing_qt::EnsureApplication<QApplication>();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QApplication::setFont(font);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

// Lays the widget out at `size` (unless empty), grabs it and saves
// build/screenshots/<name>.png; returns the file's path (empty on failure).
inline QString Save(QWidget& widget, const QString& name, QSize size = {}) {
    if (size.isValid()) widget.resize(size);
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    const QString path = testing_qt::ScreenshotPath(name);
    return widget.grab().save(path) ? path : QString();
}

// Calls `act` with the modal dialog of type D as soon as it is the active
// modal widget (checked from inside its event loop).
template <typename D>
void WhenModal(std::function<void(D*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

}  // namespace screenshots
