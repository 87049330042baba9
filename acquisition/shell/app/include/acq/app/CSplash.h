#pragma once
// The splash window of the start-up, on the GUI thread. It shows the
// product picture with "Tessaro: " and the version at (30, 20), stays at
// least its display time and until the main window is visible (looking
// again every 300 ms), then closes and, 300 ms later, emits loginRequested
// (the first login follows the splash). Flags: 1 closes it on the first key
// or click, 4 closes it when the time is over even without a main window.

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace app {

class CSplash : public QWidget {
    Q_OBJECT
public:
    enum Flags : int { kCloseOnInput = 1, kIgnoreCommandLine = 2, kCloseWithoutMainWindow = 4 };
    static constexpr int kDefaultDisplayMs = 5000;
    static constexpr int kRecheckMs = 300;
    static constexpr int kLoginDelayMs = 300;

    // `mainWindow` tells which window must be visible before the splash goes.
    CSplash(QString version, int displayMs, int flags, std::function<QWidget*()> mainWindow);

    // The picture (the product bitmap of old, drawn here).
    static QPixmap Picture(const QString& version);

signals:
    void loginRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void OnTimer();
    void CloseAndRequestLogin();

    QPixmap picture_;
    int flags_;
    QTimer timer_;
    std::function<QWidget*()> mainWindow_;
    bool closing_ = false;
};

}  // namespace app
