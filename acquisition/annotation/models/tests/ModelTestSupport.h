#pragma once
// Annotation model tests draw with QPainter on QImages: fonts need a
// QGuiApplication (the offscreen platform comes from the environment CTest
// sets), and the marker point sizes need a fixed resolution.

#include <QGuiApplication>
#include <QImage>

#include "qt_support/QtTestSupport.h"

namespace annotation::test {

// 96 dots per inch, the resolution burned-in copies are drawn at.
constexpr int kDotsPerMeter96 = 3780;

inline void EnsureGuiApplication() { testing_qt::EnsureApplication<QGuiApplication>(); }

inline QImage BlackImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    image.fill(Qt::black);
    return image;
}

using testing_qt::SaveScreenshot;

}  // namespace annotation::test
