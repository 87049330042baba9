#pragma once
// The frame's resources as the reusable controls ask for them: the texts
// of the tool bar and the page row, tool bar 133 with its button images,
// the page row's arrows, the study icons, and the menus the bars and the
// control dialogs load (127 without documents, 283 with, its flip and
// frame-layout submenus). The application installs it before it builds
// the frame (InstallControlHost); it keeps no state.

#include "ws/controls/ControlHost.h"

namespace ws {

namespace res {
inline constexpr int kToolBar = 133;
inline constexpr int kMenuNoDocuments = 127;
inline constexpr int kMenuDocuments = 283;
inline constexpr int kSeriesLabel = 182;
inline constexpr int kImageLabel = 183;
inline constexpr int kPreviousActive = 254, kPreviousNormal = 252, kNextActive = 251, kNextNormal = 253;
}  // namespace res

class FrameResources : public IControlHost {
public:
    bool LoadString(unsigned id, QString& text) const override;
    bool LoadToolBar(int id, ToolBarResource& resource) const override;
    QImage LoadBitmap(int id) const override;
    QImage LoadIcon(int id) const override;
    std::unique_ptr<QMenu> LoadMenu(int id) const override;
    QWidget* MainWindow() const override;
};

}  // namespace ws
