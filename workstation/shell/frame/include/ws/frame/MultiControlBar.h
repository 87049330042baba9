#pragma once
// The controls above the studies, per monitor one set: the main tool bar
// (with its flip and layout drop-downs), the page row (the image and
// series fields), the patient button and the tab strip of the open
// studies. On one monitor the set lives in the frame (a rebar at the top
// with tool bar, page row and patient button, the strip under it); on
// several, every monitor gets a floating control dialog with its own set
// and a copy of the application menu. MultiControlBar hides the
// difference: the document, the application and the commands call it and
// it acts on the single set or on every dialog. It also gives the study
// layout its view areas (GetMonitorAreas). GUI thread only.

#include "ws/frame/CMDITabs.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QMenuBar;
class QToolBar;

namespace ws {

class CButtonST;
class CMainFrame;
class CoolDialog;
class DICOMRecord;
class IEToolBar;

inline constexpr int kPatientButtonId = 1241;
inline constexpr int kRebarId = 59396;
namespace cmd {
inline constexpr int kToggleToolbar = 59392;
inline constexpr int kViewTabs = 33106;
inline constexpr int kCustomizeToolbar = 33189;
}  // namespace cmd

// One monitor's floating set of bars (as far as the control bars use it):
// its own tool bar, page row, patient button and tab strip, the menu of
// the application, its place on its monitor and its strip shown or not.
class CControlDialog : public QDialog {
    Q_OBJECT
public:
    CControlDialog(CMainFrame& frame, int monitor);
    ~CControlDialog() override;
    bool Create();
    // At the top of its monitor, as wide as the monitor.
    void PlaceOnMonitor();
    // Grows by the strip's height and shows it, or shrinks and collapses it.
    void ShowTabStrip(bool show);
    void SetMenu(int menuId);
    QMenuBar* Menu() const { return menu_; }
    int MenuId() const { return menuId_; }

    int monitor;
    CMainFrame* frame;
    IEToolBar* toolBar = nullptr;
    CoolDialog* pageControls = nullptr;
    CButtonST* patientButton = nullptr;
    CMDITabs* tabs = nullptr;

private:
    QMenuBar* menu_ = nullptr;
    int menuId_ = 0;
    int barsHeight_ = 0;
};

class MultiControlBar {
public:
    MultiControlBar();
    ~MultiControlBar();
    MultiControlBar(const MultiControlBar&) = delete;
    MultiControlBar& operator=(const MultiControlBar&) = delete;

    // The frame's monitors: one set or one dialog each; false when a part
    // cannot be made (the frame does not open then).
    bool Create(CMainFrame* frame);
    bool CreateSingle();

    // Field 0 the image, 2 the series; a number of 0 or less hides the field.
    void UpdateControls(int number, int count, int field, const DICOMRecord* record, const std::string& text);
    void OnDocumentCountChanged(bool opened);

    void ToggleTabs();
    bool TabsChecked() const;
    void ToggleBands();
    void CustomizeToolbar();
    void Reposition();
    void SetPreviewMode(bool preview);
    void UpdateTabs();
    void RenameTab(QWidget* view);
    int GetBarsHeight() const;
    QRect GetBarsRect() const;
    // The areas the study's panes go in, one per dialog (or one).
    int GetViewAreas(std::vector<QRect>& areas);

    // The strip of the single set, or of each dialog.
    std::vector<CMDITabs*> TabStrips() const;
    // The selected study tabs, in the order of selection.
    const std::vector<int>& SelectedTabs() const { return selectedTabs_; }
    void SelectAllTabs(bool select);
    void MarkActiveTab();

    // The numbers last shown in the page row.
    static int ShownImage(), ShownImageCount(), ShownSeries(), ShownSeriesCount();
    static int OpenDocuments();
    // The control bar count: 1 for the single set, else the monitor count.
    static int BarCount();

    bool bandsShown = true;
    bool tabsExpanded = false;
    bool compareMode = false;
    int activeDialog = 0;
    CoolDialog* pageControls = nullptr;
    IEToolBar* toolBar = nullptr;
    QToolBar* rebar = nullptr;
    CButtonST* patientButton = nullptr;
    CMDITabs* tabs = nullptr;
    std::vector<std::unique_ptr<CControlDialog>> dialogs;

private:
    void ConnectStrip(CMDITabs& strip);

    CMainFrame* frame_ = nullptr;
    std::vector<int> selectedTabs_;
};

// Builds the single set's or a dialog's tool bar, page row and patient
// button in `parent`; false when one cannot be made.
bool CreateBarSet(QWidget* parent, IEToolBar*& toolBar, CoolDialog*& pageControls, CButtonST*& patientButton);

}  // namespace ws
