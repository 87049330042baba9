#pragma once
// Zoom and pan of the current series (or of every series holding selected
// images): a vertical drag zooms in proportion to where the press was
// made, a drag in pan mode moves the images, and in "Selective" mode the
// rectangle dragged out is zoomed to fill the pane. Menus 234 (zoom) and
// 235 (pan).

#include "ws/tools/ToolBase.h"

namespace ws {

// Shared by every view: the rectangle mode of the zoom tool.
bool& SelectiveZoom();

class ToolPaneZoom : public ToolBase {
public:
    static constexpr int kZoomMenu = 234;
    static constexpr int kPanMenu = 235;
    // Changes of less than this share of the shown zoom are not made.
    static constexpr double kMinZoomChange = 0.02;
    // Pans of less than this many image pixels on both axes are not made.
    static constexpr int kMinPan = 2;

    ToolPaneZoom();

    void ExecuteCommand(int id) override;
    void OnMouseMove(PointI point, std::string& text) override;
    bool OnButtonDown(PointI point) override;
    void DrawOverlay(QPainter& painter) override;
    void Apply() override;
    void PreparePopupMenu(QMenu& menu) override;

    double zoomPerPixel = 1.0;
    PointI pressImagePoint{};
    PointI selectionEnd{};

private:
    void RefreshWithoutSmoothing();
};

}  // namespace ws
