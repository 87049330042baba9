#pragma once
// Transparent child laid over a drag's owner for the drag's duration. It
// takes no mouse input and paints only the feedback; what lies below it is
// the owner's own painting, redone from the owner's back buffer.

#include <QWidget>

#include <functional>

namespace annotation {

class CDragOverlay : public QWidget {
public:
    CDragOverlay(QWidget* owner, std::function<void(QPainter&)> paint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace annotation
