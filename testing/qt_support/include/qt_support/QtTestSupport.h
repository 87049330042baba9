#pragma once
// Qt test programs: one application object on the platform the environment
// names (offscreen under CTest), and screenshots in the screenshot folder.

#include "testing/BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

namespace testing_qt {

// The offscreen platform cannot grab the mouse or the keyboard and says so
// at every grab; the widget-level grab that drags rely on still works.
inline void QuietGrabWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support grabbing"))) return;
    qt_message_output(type, context, message);
}

template <typename Application>
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "qt_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr) return;
    qInstallMessageHandler(QuietGrabWarnings);
    new Application(argc, argv);
}

// <screenshot folder>/<name>.png (testing/BuildPaths.h: build/screenshots
// under CTest), with the folder made.
inline QString ScreenshotPath(const QString& name) {
    return QString::fromStdString((testing_support::ScreenshotFolder() / (name.toStdString() + ".png")).string());
}

inline bool SaveScreenshot(const QImage& image, const QString& name) {
    return image.save(ScreenshotPath(name));
}

}  // namespace testing_qt
