#pragma once
// The open studies as MDI child windows of the main frame and the strip of
// tabs over them. Every study is a CChildFrame (a QMdiSubWindow), normally
// maximised so that one study is seen at a time; a second study opens
// minimised without taking the activation. The strip (CMDITabs, on the
// owner-drawn tab bar) has one tab per child window in the order they were
// opened, titled with the study's view title: a click selects a study, a
// click on the current tab's icon closes it, Shift and Ctrl clicks mark
// studies for comparison, a right click opens the view's tab menu. There
// is one strip in the frame on a single monitor, or one in every control
// dialog; all show the same tabs. GUI thread only.

#include "ws/controls/CBaseTabCtrl.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <vector>

class QMainWindow;

namespace ws {

// Commands a child frame receives from the strip.
namespace cmd {
inline constexpr int kCloseStudy = 57602;   // ID_FILE_CLOSE
inline constexpr int kToggleSelect = 33256; // "&Select Currrent"
}  // namespace cmd

inline constexpr int kTabStripId = 42;
inline constexpr int kStudyIcon = 385;
inline constexpr int kChildFrameIcon = 263;
inline constexpr int kHideTabsForGood = 100000;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CChildFrame(QWidget* parent = nullptr);
    ~CChildFrame() override;

    // Into the area, always minimised; without its sizing border when the
    // frame spans several monitors.
    bool Create(QMdiArea& area, QWidget* view, int monitorCount);
    // The requested show state is ignored: with two or more open studies
    // the frame is shown minimised without activation, else maximised.
    void ActivateFrame(int openDocuments);
    // What the strip sends: 57602 closes the study, 33256 toggles the mark.
    void OnCommand(int id);
    // The tab text: the view's title.
    QString ViewTitle() const;

    int selected = 0;
    QRect tileRect;

signals:
    // A right click on this study's tab: the view shows its tab menu there.
    void tabMenuRequested(const QPoint& globalPoint);
    void selectionToggled();
};

class CMDITabs : public CBaseTabCtrl {
    Q_OBJECT
public:
    // The drawing flags (of the owner-drawn tab control).
    static constexpr int kFlat = 1, kUseTabColour = 2, kLightSelection = 4, kGradient = 8, kBackTabs = 16;

    explicit CMDITabs(QWidget* parent = nullptr);
    ~CMDITabs() override;

    // Binds the strip to the frame's MDI area. Outside a dialog the strip
    // is a child of the frame (control id 42); in a dialog the dialog
    // places it. Icons on, on top, at least one tab to be shown.
    void Install(QMdiArea& area, bool inDialog);
    // Rebuilds the tabs from the MDI area's children.
    void Update();
    // The tab of that view gets its title (at most 250 characters); with
    // no such tab, Update.
    void UpdateTabText(QWidget* view);
    void ToggleVisible();
    void SetPreviewMode(bool preview);
    // Where the strip goes in the frame's layout rectangle, which loses the
    // strip's room; hidden (no room) with fewer tabs than the minimum.
    void LayoutInto(QRect& remaining);
    // Whether the strip shows (enough tabs).
    bool WantsVisible() const { return count() >= minimumTabs; }

    void SetDrawingFlags(int flags) { drawFlags_ = flags; update(); }
    int DrawingFlags() const { return drawFlags_; }
    // An invalid colour: unset.
    void SetTabColour(const QColor& colour) { tabColour_ = colour; update(); }

    CChildFrame* FrameAt(int index) const;
    int IndexOf(const QWidget* frame) const;

    // The compare mode of the frame (the strip only reads it) and the
    // selection helpers it calls; installed by the control bars.
    std::function<bool()> compareMode;
    std::function<void(bool)> selectAllTabs;
    std::function<void()> markActiveTab;
    // The frame lays itself out again (the strip shows or hides).
    std::function<void()> relayout;

    bool images = false;
    bool onTop = false;
    bool inDialog = false;
    int stripHeight = 28;
    int stripWidth = 0;
    int minimumTabs = 0;
    int anchorTab = -1;

protected:
    void PaintTab(TabDrawItem& item) override;
    void PaintTabFrame(TabDrawItem& item) override;
    QColor TabFaceColour(bool selected) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnCurrentChanged(int index);
    void PaintMainBorder(TabDrawItem& item);
    bool InCompare() const { return compareMode && compareMode(); }

    QPointer<QMdiArea> area_;
    // The child frame of each tab, in tab order.
    QList<QPointer<QMdiSubWindow>> frames_;
    int drawFlags_ = 0;
    QColor tabColour_;
    bool wasVisibleBeforePreview_ = false;
    bool updating_ = false;
};

}  // namespace ws
