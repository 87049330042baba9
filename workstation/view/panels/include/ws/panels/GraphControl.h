#pragma once
// A small plot of time curves embedded in a dialog over a placeholder
// control: one or more curves of (x, y) points with error bars, value
// labels on both axes, a crosshair read-out while the button is held, two
// draggable markers (green start, red end) that pick a sub-range of the
// first curve's points, and four draggable borders that zoom the plot.
// The perfusion dialog shows its attenuation curves in it and takes its
// time window from the markers. User-interface thread only.

#include "ws/foundation/Polygon2D.h"
#include "ws/model/MPolygon2D.h"

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

class QMenu;

namespace ws {

class GraphControl : public QWidget {
    Q_OBJECT

public:
    // The object name of the parent's placeholder control the graph covers.
    static constexpr char kPlaceholderName[] = "1479";

    // The context menu's commands.
    enum Command : int {
        kResetAll = 33531,
        kResetXMin = 33532,
        kResetXMax = 33533,
        kResetYMin = 33534,
        kResetYMax = 33535,
        kSetXMin = 33536,
        kSetXMax = 33537,
        kSetYMin = 33538,
        kSetYMax = 33539,
        kSetStart = 33540,
        kSetEnd = 33541,
        kSaveAs = 33542,
        kErrorBars = 33543,
    };
    // The dragged line: the two markers and the four borders.
    enum Line : int { kNoLine = -1, kStartMarker = 0, kEndMarker = 2, kLeft = 4, kRight = 6, kBottom = 8, kTop = 10 };

    struct Range {
        double xMin = 0, yMin = 0, xMax = 1, yMax = 1;
    };

    explicit GraphControl(QWidget* parent = nullptr);
    ~GraphControl() override;

    // Covers the parent's placeholder (object name "1479") with the graph;
    // false without a parent or without the placeholder.
    bool Embed(QWidget* parent);
    // -1 for fewer than 2 points; else the new curve's index. The companion
    // gives each point its error value (point i of it, else errorValue, at
    // least 0). The first curve shows all its points.
    int AddCurve(const Polygon2D& curve, const Polygon2D* companion, double errorValue);
    void RemoveCurve(int index);
    // The first curve's x at the two markers; false without a curve.
    bool GetMarkerValues(double& start, double& end);
    // The first curve's y at x, linear between its points (the end values
    // outside them); -1 without a curve.
    double ValueAt(double x) const;
    void Repaint();

    // A menu command (the context menu's items); point: where the menu
    // was opened, in the graph's coordinates, for the "Set" commands.
    void ExecuteCommand(int command, QPoint point = {});
    // The export text "X_axis", "Graph_%d" and "STD_%d" lines, without a
    // final line end; empty without curves.
    std::string ExportText() const;
    // Writes ExportText to the file; false without curves or when the file
    // cannot be written.
    bool ExportTo(const std::string& path) const;
    // The context menu as shown at the point (the caller owns it).
    QMenu* BuildMenu(QWidget* parent);

    // --- state, for the perfusion dialog and the tests ---
    int StartMarker() const { return startMarker_; }
    int EndMarker() const { return endMarker_; }
    int FirstShown() const { return firstShown_; }
    int LastShown() const { return lastShown_; }
    const Range& Shown() const { return shown_; }
    const Range& Data() const { return data_; }
    bool ErrorBarsShown() const { return errorBars_; }
    int CurveCount() const { return static_cast<int>(curves_.Count()); }
    QRect PlotRect() const { return plot_; }
    QRect OuterRect() const { return outer_; }
    // The pixel segment of a line (kStartMarker .. kTop).
    QLine LineAt(Line line) const { return lines_[line / 2]; }
    QPoint MapToPixel(double x, double y) const;
    int DraggedLine() const { return dragged_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RecomputeDataRange();
    void Relayout(bool reset);
    void LayoutLines();
    int NearestIndex(double x) const;
    double UnmapX(int px) const;
    double UnmapY(int py) const;
    int HitLine(QPoint p) const;
    void MoveDraggedLine(QPoint p);
    void DropLines();
    struct Label {
        QPoint at;
        QString text;
        QColor colour;
    };
    void DrawCurves(QPainter& painter, std::vector<Label>& labels);
    void DrawLines(QPainter& painter);
    void DrawAxes(QPainter& painter);
    void ChooseExportFile();
    const Polygon2D* FirstCurve() const;

    bool errorBars_ = true;
    int dragged_ = kNoLine;
    int startMarker_ = 0, endMarker_ = 1;
    int firstShown_ = 0, lastShown_ = 1;
    QPoint mouse_{-1, -1};
    QLine lines_[6];
    Range shown_;
    double sx_ = 1, sy_ = 1, ox_ = 1, oy_ = 1;
    Range data_;
    QRect outer_, plot_, readout_;
    MPolygon2D curves_;
    MPolygon2D companions_;
};

}  // namespace ws
