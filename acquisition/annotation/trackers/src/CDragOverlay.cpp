#include "CDragOverlay.h"

#include <QPaintEngine>
#include <QPainter>

namespace annotation {

CDragOverlay::CDragOverlay(QWidget* owner, std::function<void(QPainter&)> paint)
    : QWidget(owner), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(owner->rect());
    raise();
    show();
}

void CDragOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The feedback inverts what is under it, as the outline of a drag always
    // has, so it shows on bright and dark image parts alike.
    if (painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    paint_(painter);
}

}  // namespace annotation
