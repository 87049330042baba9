#pragma once
// The program's side of the controls, as tests and the window snapshots
// need it: a string table with the tool bar's texts, tool-bar resource 133
// and its bitmap, the paging row's arrow icons 251-254, menu 283 with the
// flip and monitor-layout submenus, animation 324 (a small GIF made here),
// a profile key and a main window; messages are recorded, not shown.

#include "ws/controls/ControlHost.h"

#include <QHash>
#include <QStringList>

#include <string>

namespace ws::test {

// Tool-bar resource 133: W/L, Cine, Info, All, separator, Zoom, Magn, Flip,
// Annot, separator, Ref, Notes, 3Dcur.
inline constexpr int kToolBarResource = 133;
inline constexpr int kFlip = 32785;
inline constexpr int kWindowLevel = 32838;
inline constexpr int kZoom = 32830;
inline constexpr int kAll = 32839;
inline constexpr int kFlipSubmenuCommand = 32786;
inline constexpr int kLayoutSubmenuCommand = 33200;
inline constexpr int kViewMenu = 283;
inline constexpr int kSearchAnimation = 324;
inline const std::vector<int> kResource133 = {32838, 32833, 32828, 32839, 0,     32830, 32829,
                                              32785, 32836, 0,     32834, 32837, 32841};
// The paging row's icons: previous (active, normal), next (active, normal).
inline constexpr int kPreviousActive = 254, kPreviousNormal = 252, kNextActive = 251, kNextNormal = 253;
inline constexpr char kProfileKey[] = "Software\\NORVIK\\Kestrum";
inline constexpr char kToolBarKey[] = "Software\\NORVIK\\Kestrum\\Settings\\Toolbar";
inline constexpr char kToolBarValue[] = "IEToolBar";

class FixtureHost : public IControlHost {
public:
    FixtureHost();

    bool LoadString(unsigned id, QString& text) const override;
    bool LoadToolBar(int id, ToolBarResource& resource) const override;
    QImage LoadBitmap(int id) const override;
    QImage LoadIcon(int id) const override;
    std::unique_ptr<QMenu> LoadMenu(int id) const override;
    std::unique_ptr<QMovie> LoadAnimation(int id) const override;
    std::string ProfileKey() const override { return profileKey; }
    QWidget* MainWindow() const override { return mainWindow; }
    void ShowMessage(const QString& text) const override { messages.append(text); }

    QHash<unsigned, QString> strings;
    std::vector<int> toolBarCommands = kResource133;
    bool haveBitmap = true;
    std::string profileKey = kProfileKey;
    QWidget* mainWindow = nullptr;
    mutable QStringList messages;
};

// The icon of one tool-bar button in the resource bitmap (mask grey around a glyph).
QImage ButtonImage(int index, int size);
// A small looping GIF of four frames.
QByteArray AnimatedGif();

}  // namespace ws::test
