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

#include <gtest/gtest.h>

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

namespace detail {

// Actions still waiting for their dialog when a test ends are dropped: a
// test that expects no dialog leaves its action waiting, and it must neither
// act on a later test's dialog nor reach into the ended test's frame.
class PendingModalActions final : public ::testing::EmptyTestEventListener {
public:
    static QObject& Owner() {
        static QObject* owner = [] {
            ::testing::UnitTest::GetInstance()->listeners().Append(new PendingModalActions);
            return new QObject;
        }();
        return *owner;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        qDeleteAll(Owner().findChildren<QTimer*>(Qt::FindDirectChildrenOnly));
    }
};

}  // namespace detail

// Calls `act` with the modal dialog of type D as soon as it is the active
// modal widget (checked from inside its event loop). An action whose dialog
// has not come by the end of the test is dropped.
template <typename D>
void WhenModal(std::function<void(D*)> act) {
    auto* timer = new QTimer(&detail::PendingModalActions::Owner());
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
