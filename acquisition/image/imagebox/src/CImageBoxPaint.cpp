// Composing one frame of the image box: the back buffer with the image
// inside its shutters and the cell frame, then annotations, corner texts,
// a shutter's rubber band and the current tool's overlay.

#include <QPaintEvent>
#include <QPainter>

#include "BoxShutters.h"
#include "acq/imagebox/CImageBox.h"
#include "tools/BoxTools.h"

namespace imagebox {

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kLightGrey = 0xFFC0C0C0;
constexpr QRgb kDarkGrey = 0xFF404040;

// The frame of the cell: a 2-pixel pen aligned inside the client rectangle.
void DrawFrame(QPainter& painter, int width, int height, bool selected) {
    painter.setPen(QPen(QColor::fromRgba(selected ? kWhite : kBlack), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(1, 1, width - 2, height - 2));
}

}  // namespace

void CImageBox::paintEvent(QPaintEvent* event) {
    const QRect update = event->rect();
    QPainter screen(this);
    screen.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool showing = image_ != nullptr && !image_->GetDisplayBitmap().isNull() && !backBuffer_.isNull();
    if (!showing) {
        // The screen keeps nothing between paints here: an empty box is
        // always painted black, and framed white when selected.
        screen.fillRect(rect(), QColor::fromRgba(kBlack));
        if (selected_) DrawFrame(screen, width(), height(), true);
        return;
    }

    QPainter back(&backBuffer_);
    back.setRenderHint(QPainter::SmoothPixmapTransform);
    if (erase_) {
        for (const Area& area : exposed_)
            if (!area.IsEmpty()) back.fillRect(area.ToQRect(), QColor::fromRgba(kBlack));
        erase_ = false;
    }
    back.setClipRegion(shutters_->HasRegion() ? shutters_->Region() : QRegion(visible_));
    back.drawImage(QRect(origin_.x, origin_.y, displayedWidth_, displayedHeight_), image_->GetDisplayBitmap());
    if (!dragging_) {
        back.setClipping(false);
        DrawFrame(back, clientWidth_, clientHeight_, selected_);
    }
    back.end();

    if (update.width() > 0 && update.height() > 0) screen.setClipRect(update);
    screen.drawImage(0, 0, backBuffer_);
    screen.setClipping(false);

    annotations_.Draw(screen);

    screen.setFont(*textFont_);
    const double x = clientWidth_ - textBox_.width();
    auto shadowed = [&](const QString& text, double y) {
        const QRectF at(x, y, textBox_.width() + 64, textBox_.height());
        screen.setPen(QColor::fromRgba(kDarkGrey));
        screen.drawText(at, Qt::AlignLeft | Qt::AlignTop, text);
        screen.setPen(QColor::fromRgba(kLightGrey));
        screen.drawText(at.translated(-1, -1), Qt::AlignLeft | Qt::AlignTop, text);
    };
    shadowed(windowText_, clientHeight_ - textBox_.height() - 2);
    shadowed(exposureText_, clientHeight_ - 2 * textBox_.height());
    exposed_[0] = exposed_[1] = {};

    // The rubber band of a shutter being drawn: the frame repaints from the
    // back buffer under it, so it never stays behind.
    tools_->shutter.PaintRubberBand(screen);
    if (BoxTools::Tool* tool = tools_->For(currentTool_)) tool->PaintOverlay(screen);
}

}  // namespace imagebox
