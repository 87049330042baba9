#pragma once
// The region of interest: a rectangle or an ellipse drawn, moved and
// resized about its centre on an image, never below 6 x 6 pixels nor past
// the work rectangle; after every release its statistics (size, area,
// points, minimum, maximum, mean and deviation, in HU where the image has
// real units) go to the status bar and the menu. "Find Match" moves it to
// the best-matching place, "Mask Pixels" obscures the pixels under it.
// Menu 238 with "Find Match"; the freehand and region shapes of the longer
// menu 237 wait for the contour fitting, region fill and annotation tool.

#include "ws/tools/ToolBase.h"

#include <string>

namespace ws {

// The region statistics as the menu and the status bar show them.
struct RoiTexts {
    std::string average, deviation, minimum, maximum, points, area, size, status;
    bool physical = true;  // the image has pixel spacing (mm, cm and in offered)
};

class ToolROI : public ToolBase {
public:
    static constexpr int kMenu = 238;
    static constexpr std::uint8_t kRectangle = 2, kEllipse = 3;
    static constexpr int kPixels = 32963, kSquareMm = 32965, kSquareCm = 32966, kSquareIn = 32967;
    static constexpr int kMinSide = 6;

    ToolROI();

    void ExecuteCommand(int id) override;
    void OnMouseMove(PointI point, std::string& text) override;
    void OnButtonUp(PointI point) override;
    bool OnButtonDown(PointI point) override;
    bool ToggleActive() override;
    void SetAnchor(PointI& offset) override;
    void DrawOverlay(QPainter& painter) override;
    void EraseOverlay() override;
    void PreparePopupMenu(QMenu& menu) override;
    virtual void SetShapeRect(const Rect& rect);

    // The statistics of the shape on the image; also shown in the status bar.
    RoiTexts ComputeTexts();

    bool moving = false;
    std::uint8_t shape = kRectangle;
    Rect shapeRect{};
    bool drawing = false;
    int areaUnit = kSquareMm;
    int minPointSpacing = 5;

protected:
    void FindMatch();
    void MaskPixels();
};

}  // namespace ws
