#pragma once
// A tab bar whose tabs a derived class paints. Mode 0 leaves the painting to
// the tab bar, mode 1 lets the bar draw the tab shapes and the derived class
// their contents, mode 2 paints everything through the hooks: the body, the
// other tabs from the last to the first, and the selected tab last so that
// it overlaps its neighbours. The colour and text-fitting helpers of the
// tab drawing live here as well.

#include <QColor>
#include <QFontMetrics>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTabBar>

class QPainter;

namespace ws {

// What the three drawing hooks receive.
struct TabDrawItem {
    static constexpr int kTabControl = 101;  // ODT_TAB
    int controlType = kTabControl;
    int itemId = -1;
    int itemState = 0;  // 1 for the selected tab
    QWidget* window = nullptr;
    QPainter* painter = nullptr;
    QRect rect;
};

class CBaseTabCtrl : public QTabBar {
    Q_OBJECT

public:
    // A mode above 2 is ignored (the mode stays 0).
    explicit CBaseTabCtrl(int mode = 0, QWidget* parent = nullptr);

    // False above 2.
    bool SetPaintMode(int mode);
    int PaintMode() const { return mode_; }

    // Draws the whole control into `painter` as painting does.
    virtual void PaintAll(QPainter& painter);

protected:
    virtual void PaintTab(TabDrawItem& item);
    virtual void PaintBody(TabDrawItem& item);
    virtual void PaintTabFrame(TabDrawItem& item);
    virtual QColor TabFaceColour(bool selected) const;
    virtual QColor TabTextColour(bool selected) const;

    // The colour of the strips around the tab row; invalid = the button face.
    void SetBackgroundColour(const QColor& colour) { background_ = colour; }
    QColor BackgroundColour() const;

    void paintEvent(QPaintEvent* event) override;

private:
    void EraseBackground(QPainter& painter);
    void PaintShapes(QPainter& painter);
    void PaintOwnDrawn(QPainter& painter);
    TabDrawItem Item(QPainter& painter, int index, int state, const QRect& rect);

    int mode_ = 0;
    QColor background_;
};

// Each channel times the factor clamped to 0..1 (truncated).
QColor DarkenColor(const QColor& colour, double factor);
// Each channel times the factor raised to at least 1, capped at 255.
QColor LightenColor(const QColor& colour, double factor);
// Shortens `text` in place with an ending ellipsis so that it fits
// `maxWidth` on one line; returns the extent of what is left.
QSize FitTabText(QString& text, const QFontMetrics& metrics, int maxWidth);

}  // namespace ws
