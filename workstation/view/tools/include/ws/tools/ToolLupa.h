#pragma once
// The magnifier: a lens (an ellipse or a rectangle) dragged over an image,
// showing the part under it enlarged, in plain mode: the source image drawn
// zoomed into the lens and clipped to it. It is the ROI tool's shape with
// its own drawing; the lens never shrinks below 32 pixels a side nor grows
// to the work area, and its zoom stays between the whole-image value (with
// a 1.01 margin) and an eighth of its smaller side in image pixels (at
// least 3). Menu 241.

#include "ws/tools/ToolROI.h"

namespace ws {

class ToolLupa : public ToolROI {
public:
    static constexpr int kMenu = 241;
    static constexpr int kMinLensSide = 32;

    ToolLupa();

    void ExecuteCommand(int id) override;
    void OnButtonUp(PointI point) override;
    void DrawOverlay(QPainter& painter) override;
    void EraseOverlay() override;
    void PreparePopupMenu(QMenu& menu) override;
    void SetShapeRect(const Rect& rect) override;

    double MinLensZoom() const;
    double MaxLensZoom() const;
    bool CanScaleLens(double factor) const;
    void ScaleLensZoom(double factor);

    int lensMode = 0;
    double lensZoom = 2.0;

private:
    void ScaleLens(double factor);
};

}  // namespace ws
