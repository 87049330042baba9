#pragma once
// Annotation model tests draw with QPainter on QImages: fonts need a
// QGuiApplication (the offscreen platform comes from the environment CTest
// sets), and the marker point sizes need a fixed resolution.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

namespace annotation::test {

// 96 dots per inch, the resolution burned-in copies are drawn at.
constexpr int kDotsPerMeter96 = 3780;

inline void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "acq_annotation_tests";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) new QGuiApplication(argc, argv);
}

inline QImage BlackImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    image.fill(Qt::black);
    return image;
}

inline void SaveScreenshot(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    image.save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

}  // namespace annotation::test
