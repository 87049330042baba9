#pragma once
// The view of one open study: a scrolling window whose viewport shows the
// panes of the study's layout. The study draws the panes (its series and
// their images, Study::Draw); the view owns the window, the background
// outside the panes, the scroll range, the title, the repaint requests,
// the mapping between image pixels and window coordinates and, from its
// first 3-D rendering on, the volume surface. Painting goes through a
// QPainter on a plain widget, so it runs on every platform, offscreen too.
//
// Pane coordinates are window coordinates plus the scroll position (in
// display mode 2 the panes are window coordinates). The view does not own
// its document. User-interface thread only.

#include "ws/display/VolumeSurface.h"
#include "ws/foundation/Vector3D.h"
#include "ws/model/Rect.h"
#include "ws/series/PaneView.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QRegion>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace ws {

class CDCMDoc;
class Image;
class Series;
class ToolBase;
class StudyViewLinks;

// The colour outside the panes.
inline const QColor kViewBackground{20, 25, 20};
inline constexpr char kPixelFormatFailed[] = "SetPixelformat Failed!";

// The note shown when window/level comes on for a CT image without
// Hounsfield units (kind 0 of the program's warning notes).
inline constexpr char kHounsfieldNote[] =
    "    Some images in this study\r\ndo not have Hounsfield units specified.\r\nTheir window/level values will be "
    "shown\r\nin relative units instead of HU.";
// The program's warning notes (kind 0 Hounsfield, 1 distance, 2 flip): the
// shell installs its dialog, which can be switched off for the session;
// until then a plain note through the operator prompt. Answers 1 for OK, 2
// when nothing was shown.
using WarningNote = std::function<int(int kind)>;
void SetWarningNote(WarningNote note);
int AskWarningNote(int kind);
// The command of the frame's tool-bar button at a position (0 = the first
// button; 0 when there is none), for F1 .. F12: installed by whoever binds
// the tool bar; none until then.
using ToolButtonSource = std::function<int(int position)>;
void SetToolButtonSource(ToolButtonSource source);

// The larger of 2 and the shorter screen side over 400.
int DragThresholdFor(int shorterSide);
// That of the probed screen (1024 pixels before the probe), computed once.
int DragThreshold();
// The GL viewport (x, y, width, height) of a window rectangle in a surface
// of that height: y counted upwards from the bottom.
std::array<int, 4> GLViewportFor(const Rect& rect, int surfaceHeight);

class CDCMView : public QAbstractScrollArea, public IPaneView {
public:
    explicit CDCMView(QWidget* parent = nullptr);
    ~CDCMView() override;

    // --- binding ---
    // Binds the document (null unbinds), sets an empty scroll range, the
    // title, and takes in the records that waited while the study was busy.
    void OnInitialUpdate(CDCMDoc* document);
    // The study's current series and image become current again.
    void OnUpdate();
    CDCMDoc* GetDocument() const { return document_; }
    // The image the last drawing made current; null when none.
    Image* CurrentImage() const { return currentImage_; }

    // --- drawing and repaints ---
    // The study drawn once (whatever the monitor count: a painter covers
    // every screen the window spans) with the scroll position; nothing
    // without a current image. The painter is in pane coordinates.
    void OnDraw(QPainter& painter);
    // The whole window; erase repaints the background too, updates the
    // title.
    void Refresh(bool erase);
    // The image's screen rectangle 5 pixels larger (null: the current
    // image; none: Refresh without erasing).
    void RefreshImage(Image* image);
    // The series' panes (null: the whole window).
    void RefreshSeries(Series* series, bool erase);
    // The study title, " <%.0f%%>" while fewer than the expected images are
    // in (images and new records counted) and " (%d)" new records.
    void UpdateTitle();
    std::string ComposeTitle() const;
    // How many times the study has been drawn (one per paint).
    int DrawCount() const { return drawCount_; }

    // Re-lays the panes at the study's pane scale and sets the scroll range
    // to their union (on every resize; commands that change the pane scale
    // call it too).
    void UpdateScrollRange();

    // --- coordinate services (image null: the current image; neither:
    // the input unchanged) ---
    PointI ImageToWindow(Image* image, PointI point) const;
    Rect ImageRectToWindow(Image* image, const Rect& rect) const;
    PointI WindowToImage(Image* image, PointI point) const;
    Rect WindowRectToImage(Image* image, const Rect& rect) const;

    // --- 3-D renderings ---
    // The volume surface; null until the first 3-D rendering.
    IVolumeSurface* VolumeSurface() const { return volume_.get(); }
    // Makes the surface on first use and its context current; false (with
    // "SetPixelformat Failed!") when it cannot be, or without a factory.
    bool PrepareOpenGL();
    // The viewport on a window rectangle; false without a surface or for an
    // empty rectangle.
    bool SetGLViewport(const Rect& rect);
    // The current series' volume on the surface.
    void RenderVolume();
    // Moves the series' current image plane (the shift's first value
    // negated), then RenderVolume on that image's rectangle.
    bool RenderOriented(const Vector3D& angles, const Vector3D& shift, const Vector3D& centre, Series* series);

    // --- input and commands (DCMViewInput.cpp) ---
    // Binds the document both ways: OnInitialUpdate, and this view becomes
    // the document's first view (its repaints) and its tools' host.
    void AttachDocument(CDCMDoc* document);
    // The tools the view owns, by their activation command (32829 ... 32841):
    // zoom/pan, window/level, ROI, magnifier and cine from construction on;
    // a tool added under a taken command replaces the one there.
    void AddTool(int activationId, std::unique_ptr<ToolBase> tool);
    ToolBase* Tool(int activationId) const;
    ToolBase* CurrentTool() const { return currentTool_; }
    // 1 re-selects the tool in use; any other id makes that tool the only
    // active one.
    void SetTool(int id);
    void ToggleTool(int id);
    // A command of the view's menus, keys and tool bar; what the view does
    // not handle goes to the document.
    void OnCommand(int id);
    // A tool-bar button or function key: the flip (32785) repeats the last
    // flip; the rest toggle their tool or display state.
    void OnToolBarCommand(int id);
    // The tool bar's buttons' state, by the rules of the menus.
    void OnUpdateToolCommand(QAction& item) { UpdateMenuItem(item); }
    // The item's enabled and checked state and text, from the command's rule.
    void UpdateMenuItem(QAction& item);
    void UpdateMenuState(QMenu& menu);
    // The keys, also for the frame when the focus is on a control bar
    // (a Qt key); true when taken.
    bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The tab strip's right click: menu 320 at the screen point.
    void ShowTabMenu(const QPoint& globalPoint);
    // The idle right-click menu (244) as it would be shown, for the tests.
    std::unique_ptr<QMenu> BuildIdleMenu();
    std::unique_ptr<QMenu> BuildTabMenu();
    void CopyToClipboard();
    bool SeriesDragging() const { return seriesDrag_; }

    // --- IPaneView ---
    PointI ScrollPosition() const override;
    void InvalidateWindowRect(const Rect& rect, bool erase) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void MiddleButtonWindowLevel();
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class StudyViewLinks;
    const Image* Resolve(Image* image) const;
    void AddOwnTools();
    void StopCine();
    // Window/level came on: the note for a CT image without real units.
    void WarnWithoutHounsfieldUnits();

    CDCMDoc* document_ = nullptr;
    Image* currentImage_ = nullptr;
    ToolBase* currentTool_ = nullptr;
    ToolBase* rememberedTool_ = nullptr;
    bool seriesDrag_ = false;
    int dragSeries_ = -1;
    int dragImage_ = -1;
    PointI lastMouse_{-1000, -1000};
    std::unique_ptr<IVolumeSurface> volume_;
    QRegion eraseRegion_;
    int drawCount_ = 0;
    // The input side: the document's and the tools' links, the tools, the keys held.
    std::unique_ptr<StudyViewLinks> links_;
    std::vector<std::pair<int, std::unique_ptr<ToolBase>>> tools_;
    std::set<int> keysDown_;
    bool firstMove_ = true;
};

}  // namespace ws
