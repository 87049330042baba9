#pragma once
// Window and level of the current series (or of the selected images of the
// study): a drag moves the display range along its dominant axis through an
// accelerating curve, presets and the optimal range apply by command or
// key, and "Selective" (sampling) sets the range from grey values sampled
// under the pointer. Menu 146 (with the custom slots and "Selective").

#include "ws/tools/ToolBase.h"

#include <QPoint>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace ws {

class WLList;

// The window/level presets the tools offer: the application's list once
// it installs it (not owned; null puts the built-in list back).
WLList& ToolPresets();
void SetToolPresets(WLList* presets);

class ToolWindowLevel : public ToolBase {
public:
    static constexpr int kMenu = 146;
    static constexpr int kSampling = 33348;
    static constexpr int kMaxSamples = 64;
    static constexpr int kMinLargestValue = 14;

    ToolWindowLevel();

    // The drag's acceleration: d pixels move a bound by f(d); f(10) = 7 and
    // f(S) = B (S the drag span, B the largest storable value, at least 14).
    static int Accelerate(int d, int span, int largest);
    // "Color range: [%d %d], win=%d HU, lev=%d HU" with the full window
    // width in real units, or "..., win=%d, lev=%d" without them.
    static std::string RangeText(const Image& image);

    void ExecuteCommand(int id) override;
    void OnMouseMove(PointI point, std::string& text) override;
    bool OnButtonDown(PointI point) override;
    bool ToggleActive() override;
    // Qt::Key_0..9 (Shift held: the custom slots), R, S.
    bool OnKeyDown(int key) override;
    void DrawOverlay(QPainter& painter) override;
    void Apply() override;
    void PreparePopupMenu(QMenu& menu) override;

    int sampleCount = 0;
    std::unique_ptr<std::array<int, kMaxSamples>> samples;
    int mode = 0;

private:
    void Sample(PointI point);
    void Drag(PointI point, std::string& text);
    void ApplyOptimal(bool wholeStudy);
    void ApplyPreset(int code);

    std::vector<QPoint> sampleMarks_;
    std::minstd_rand random_{std::random_device{}()};
};

}  // namespace ws
