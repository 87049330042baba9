#pragma once
// Tracker tests: a QApplication on the offscreen platform, and a small
// owner window that does what an image box does with a tracker — paints an
// image from its back buffer with the tracker on top, starts a drag on a
// left-button press over the tracker, and records how the drag ended.

#include "acq/trackers/CTrackerBase.h"

#include "qt_support/QtTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <optional>

namespace annotation::test {

inline void EnsureApplication() { testing_qt::EnsureApplication<QApplication>(); }
using testing_qt::SaveScreenshot;

// A grey ramp with a bright and a dark band, so that inverted feedback shows.
inline QImage BackBuffer(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = y < height / 3 ? 230 : (y < 2 * height / 3 ? 40 : (x * 255) / width);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

class TrackerHost : public QWidget {
public:
    explicit TrackerHost(CTrackerBase& tracker, int width = 400, int height = 300)
        : tracker_(tracker), buffer_(BackBuffer(width, height)) {
        setFixedSize(width, height);
        show();
    }

    std::optional<bool> ended;  // how the last drag ended
    bool started = false;       // whether the last press started a drag
    int keysSeen = 0;           // key presses that reached the window itself
    int pressesSeen = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect(), buffer_, event->rect());
        tracker_.Draw(painter);
    }
    void mousePressEvent(QMouseEvent* event) override {
        ++pressesSeen;
        if (event->button() != Qt::LeftButton) return;
        const QPoint p = event->position().toPoint();
        ended.reset();
        started = tracker_.Track(this, {p.x(), p.y()}, [this](bool accepted) {
            ended = accepted;
            update();
        });
    }
    void keyPressEvent(QKeyEvent* /*event*/) override { ++keysSeen; }

private:
    CTrackerBase& tracker_;
    QImage buffer_;
};

}  // namespace annotation::test
