/*
 * Creates and drives the controls above the studies, either as one docked bar with a tab strip in
 * the frame or as one control dialog per monitor. Create chooses by the monitor count, and later
 * methods tell the two modes apart by whether dialogs is empty. Page numbers and the open document
 * count live in file-level variables shared by the whole process. Document changes update the
 * counters, the tab selection and the dialogs' menus. GetViewAreas turns the active study window
 * into display areas, which the study layout obtains through the provider that Create installs.
 */
#include "ws/frame/MultiControlBar.h"

#include "ws/controls/CButtonST.h"
#include "ws/controls/ControlHost.h"
#include "ws/doc/DCMDoc.h"
#include "ws/frame/CMainFrame.h"
#include "ws/frame/FrameResources.h"
#include "ws/frame/MonitorLayout.h"
#include "ws/paging/CoolDialog.h"
#include "ws/series/MonitorAreas.h"
#include "ws/toolbar/IEToolBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ws {
namespace {

int g_barCount = 1;
// The value -1 means nothing has been shown yet, so the first real update, even 0 of 0, differs
// and reaches the controls.
int g_image = -1, g_imageCount = -1, g_series = -1, g_seriesCount = -1;
int g_openDocuments = 0;
constexpr int kImageField = 0, kSeriesField = 2;

std::string ToolBarKey() {
    std::string profile = ControlHost().ProfileKey();
    if (profile.empty()) profile = "Software\\Kestrum\\Kestrum";
    return profile + "\\Settings\\Toolbar";
}

// The page row's fields changed: the active study goes there.
void PageCallback(int level, int page, int* count) {
    // The page row counts from 1 and GoTo from 0, so page 1 is passed as 0. Without an active
    // document the entry has no effect.
    if (CDCMDoc* doc = CDCMDoc::GetActive()) doc->GoTo(level, page - 1, count);
}

void SetField(CoolDialog* controls, int field, int number, int count) {
    if (controls) controls->SetItem(field, number, count);
}

}  // namespace

// Used for the docked bar and for the dialogs alike, so both get the same controls. The pointers
// are the caller's own members; when the tool bar cannot be created, its pointer is null again and
// the other two have not been touched.
bool CreateBarSet(QWidget* parent, IEToolBar*& toolBar, CoolDialog*& pageControls, CButtonST*& patientButton) {
    toolBar = new IEToolBar();
    if (!toolBar->CreateToolBar(parent, 32, 32, res::kToolBar, false, ToolBarKey(), IEToolBar::kButtonNumberValue,
                                true)) {
        delete toolBar;
        toolBar = nullptr;
        return false;
    }
    // 32786 and 33200 are the first commands of the "Flip / Rotate" and "Monitor frames" submenus
    // that LoadMenu builds, so these numbers have to change together.
    toolBar->SetDropDown(32785, res::kMenuDocuments, 32786);
    toolBar->SetDropDown(32839, res::kMenuDocuments, 33200);
    patientButton = new CButtonST(parent);
    patientButton->setProperty("controlId", kPatientButtonId);
    patientButton->setObjectName(QStringLiteral("patientButton"));
    patientButton->setFixedSize(120, 56);
    patientButton->SetFlat(true, true);
    pageControls = new CoolDialog();
    pageControls->SetLabels({}, {}, LoadText(res::kSeriesLabel), {}, LoadText(res::kImageLabel));
    pageControls->SetPageCallback(&PageCallback);
    pageControls->SetPrevButtonImages(res::kPreviousActive, res::kPreviousNormal);
    pageControls->SetNextButtonImages(res::kNextActive, res::kNextNormal);
    if (!pageControls->Create(parent)) return false;
    pageControls->HideItem(4);
    pageControls->HideItem(3);
    pageControls->HideItem(1);
    return true;
}

// --- CControlDialog ---

CControlDialog::CControlDialog(CMainFrame& owner, int index) : QDialog(&owner), monitor(index), frame(&owner) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("controlDialog%1").arg(index));
}

CControlDialog::~CControlDialog() = default;

bool CControlDialog::Create() {
    menu_ = new QMenuBar(this);
    auto* bars = new QWidget(this);
    if (!CreateBarSet(bars, toolBar, pageControls, patientButton)) return false;
    auto* row = new QHBoxLayout(bars);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(toolBar);
    row->addWidget(pageControls);
    row->addWidget(patientButton);
    row->addStretch(1);
    pageControls->setFixedSize(100, 56);
    tabs = new CMDITabs(this);
    tabs->Install(frame->MdiArea(), true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu_);
    layout->addWidget(bars);
    layout->addWidget(tabs);
    tabs->setFixedHeight(0);
    // The height without the tab strip is kept apart, because PlaceOnMonitor and ShowTabStrip add
    // the strip's current height to it. The row counts for at least 56 pixels, the height of the
    // patient button and page controls.
    barsHeight_ = menu_->sizeHint().height() + std::max(bars->sizeHint().height(), 56);
    return true;
}

// Copies the loaded menu entry by entry into the dialog's own bar, since the loaded tree is
// destroyed on return. Top entries without a submenu are skipped. The toolbar toggle is greyed
// under either menu, the tab toggle just under the one without documents.
void CControlDialog::SetMenu(int menuId) {
    menuId_ = menuId;
    menu_->clear();
    std::unique_ptr<QMenu> loaded = ControlHost().LoadMenu(menuId);
    if (!loaded) return;
    for (QAction* top : loaded->actions()) {
        QMenu* sub = top->menu();
        if (!sub) continue;
        QMenu* copy = menu_->addMenu(sub->title());
        // A std::function lets the lambda call itself for nested submenus. It captures by
        // reference, which holds because it runs only inside this loop.
        const std::function<void(QMenu*, QMenu*)> fill = [&](QMenu* from, QMenu* into) {
            for (QAction* a : from->actions()) {
                if (a->isSeparator()) {
                    into->addSeparator();
                } else if (a->menu()) {
                    fill(a->menu(), into->addMenu(a->text()));
                } else {
                    QAction* item = into->addAction(a->text());
                    item->setData(a->data());
                    const int id = a->data().toInt();
                    // Without documents the bars' own toggles stay greyed.
                    if (id == cmd::kToggleToolbar || (menuId == res::kMenuNoDocuments && id == cmd::kViewTabs))
                        item->setEnabled(false);
                    // The id is captured by value, as the action is triggered long after the loop
                    // variables are gone.
                    QObject::connect(item, &QAction::triggered, frame, [this, id] { emit frame->command(id); });
                }
            }
        };
        fill(sub, copy);
    }
    menu_->update();
}

void CControlDialog::PlaceOnMonitor() {
    const std::vector<QRect> monitors = MonitorRects();
    // The index counts monitors in the left to right order of MonitorRects. If that screen does
    // not exist, the dialog stays where it is.
    if (monitor < 0 || monitor >= static_cast<int>(monitors.size())) return;
    const QRect m = monitors[static_cast<std::size_t>(monitor)];
    setGeometry(m.left(), m.top(), m.width(), barsHeight_ + (tabs ? tabs->height() : 0));
}

// Changes strip and dialog height together, so the bars above keep their size. An open strip is 29
// pixels high.
void CControlDialog::ShowTabStrip(bool show) {
    if (!tabs) return;
    const int strip = show ? 29 : 0;
    tabs->setFixedHeight(strip);
    tabs->setVisible(show);
    resize(width(), barsHeight_ + strip);
}

// --- MultiControlBar ---

MultiControlBar::MultiControlBar() = default;

MultiControlBar::~MultiControlBar() {
    // Installed by this object: the study layout may not ask it any more.
    if (frame_) SetMonitorAreaProvider(nullptr);
}

int MultiControlBar::ShownImage() { return g_image; }
int MultiControlBar::ShownImageCount() { return g_imageCount; }
int MultiControlBar::ShownSeries() { return g_series; }
int MultiControlBar::ShownSeriesCount() { return g_seriesCount; }
int MultiControlBar::OpenDocuments() { return g_openDocuments; }
int MultiControlBar::BarCount() { return g_barCount; }

bool MultiControlBar::Create(CMainFrame* frame) {
    frame_ = frame;
    g_barCount = std::max(1, MonitorCount());
    g_image = g_imageCount = g_series = g_seriesCount = -1;
    SetMonitorAreaProvider([this] {
        std::vector<QRect> areas;
        GetViewAreas(areas);
        std::vector<Rect> out;
        // The right and bottom edges are computed from the size, because QRect::right() is one
        // less than left plus width. An area at 1015 that is 960 wide gets the right edge 1975,
        // not 1974.
        for (const QRect& a : areas) out.push_back(Rect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
        return out;
    });
    if (g_barCount == 1) return CreateSingle();
    for (int i = 0; i < g_barCount; ++i) {
        auto dialog = std::make_unique<CControlDialog>(*frame, i);
        // Create has to come first: SetMenu fills the menu bar it makes, and PlaceOnMonitor needs
        // the height it measures. If it fails, this dialog is destroyed while those already stored
        // remain.
        if (!dialog->Create()) return false;
        dialog->SetMenu(res::kMenuNoDocuments);
        ConnectStrip(*dialog->tabs);
        dialog->PlaceOnMonitor();
        dialog->show();
        dialogs.push_back(std::move(dialog));
    }
    return true;
}

bool MultiControlBar::CreateSingle() {
    rebar = new QToolBar(frame_);
    rebar->setObjectName(QStringLiteral("rebar"));
    rebar->setProperty("controlId", kRebarId);
    rebar->setMovable(false);
    rebar->setFloatable(false);
    if (!CreateBarSet(rebar, toolBar, pageControls, patientButton)) return false;
    pageControls->setFixedSize(100, 56);
    rebar->addWidget(toolBar);
    rebar->addWidget(pageControls);
    rebar->addWidget(patientButton);
    frame_->addToolBar(Qt::TopToolBarArea, rebar);
    tabs = new CMDITabs(frame_);
    tabs->Install(frame_->MdiArea(), false);
    frame_->SetTabStrip(tabs);
    ConnectStrip(*tabs);
    return true;
}

// The strips keep no selection logic of their own here; they call back into this object, which
// must outlive their use of these functions. A strip outside a dialog also gets a way to lay the
// frame out again when its height changes.
void MultiControlBar::ConnectStrip(CMDITabs& strip) {
    strip.compareMode = [this] { return compareMode; };
    strip.selectAllTabs = [this](bool select) { SelectAllTabs(select); };
    strip.markActiveTab = [this] { MarkActiveTab(); };
    if (!strip.inDialog) strip.relayout = [this] { frame_->RecalcLayout(); };
}

// Gives the docked strip or the dialogs' strips in monitor order. Methods working with tab indexes
// take the first strip as the reference, so the strips must list the same studies in the same
// order.
std::vector<CMDITabs*> MultiControlBar::TabStrips() const {
    std::vector<CMDITabs*> strips;
    if (tabs) strips.push_back(tabs);
    for (const auto& d : dialogs)
        if (d->tabs) strips.push_back(d->tabs);
    return strips;
}

void MultiControlBar::UpdateControls(int number, int count, int field, const DICOMRecord*, const std::string&) {
    int* shown[2] = {nullptr, nullptr};
    if (field == kImageField) shown[0] = &g_image, shown[1] = &g_imageCount;
    else if (field == kSeriesField) shown[0] = &g_series, shown[1] = &g_seriesCount;
    else return;
    // Unchanged values are dropped here, so the controls are not set again on repeated calls.
    if (*shown[0] != number || *shown[1] != count) {
        SetField(pageControls, field, number, count);
        for (const auto& d : dialogs) SetField(d->pageControls, field, number, count);
        *shown[0] = number;
        *shown[1] = count;
    }
    // The patient button takes the record with its popup (its own part).
}

void MultiControlBar::OnDocumentCountChanged(bool opened) {
    g_openDocuments += opened ? 1 : -1;
    if (g_openDocuments == 0) UpdateControls(0, 0, kImageField, nullptr, {});
    // The first strip's current tab is taken as the one being closed, so this must run while that
    // tab is still current. Its index leaves the selection and higher ones move down: with 0, 2, 3
    // selected and tab 2 closing, 0 and 2 remain.
    if (!opened && !selectedTabs_.empty()) {
        const std::vector<CMDITabs*> strips = TabStrips();
        const int closing = strips.empty() ? -1 : strips.front()->currentIndex();
        if (closing >= 0) {
            selectedTabs_.erase(std::remove(selectedTabs_.begin(), selectedTabs_.end(), closing), selectedTabs_.end());
            for (int& tab : selectedTabs_)
                if (tab > closing) --tab;
        }
        // A comparison needs two studies, so the mode ends when fewer are left.
        if (compareMode && selectedTabs_.size() < 2) {
            selectedTabs_.clear();
            compareMode = false;
        }
    }
    // The menu depends on there being no document or at least one, so counts above 1 need no
    // change.
    if (dialogs.empty() || g_openDocuments > 1) return;
    const int menu = g_openDocuments == 1 ? res::kMenuDocuments : res::kMenuNoDocuments;
    if (g_openDocuments == 0 && tabsExpanded) {
        for (const auto& d : dialogs) d->ShowTabStrip(false);
        tabsExpanded = false;
    }
    for (const auto& d : dialogs) d->SetMenu(menu);
    // The dialogs carry the menus in this mode, so the frame's own entries stay disabled.
    for (QAction* top : frame_->menuBar()->actions()) top->setEnabled(false);
    frame_->setFocus();
}

void MultiControlBar::ToggleTabs() {
    for (CMDITabs* strip : TabStrips()) strip->ToggleVisible();
}

bool MultiControlBar::TabsChecked() const {
    bool checked = false;
    // The last strip decides the answer, and without a strip it is false.
    for (CMDITabs* strip : TabStrips()) checked = strip->minimumTabs < kHideTabsForGood;
    return checked;
}

void MultiControlBar::SetPreviewMode(bool preview) {
    for (CMDITabs* strip : TabStrips()) strip->SetPreviewMode(preview);
}

void MultiControlBar::UpdateTabs() {
    for (CMDITabs* strip : TabStrips()) strip->Update();
    if (!dialogs.empty()) frame_->setFocus();
}

void MultiControlBar::RenameTab(QWidget* view) {
    for (CMDITabs* strip : TabStrips()) strip->UpdateTabText(view);
    if (!dialogs.empty()) frame_->setFocus();
}

void MultiControlBar::ToggleBands() {
    // The flag flips even when there is no docked bar to show or hide.
    bandsShown = !bandsShown;
    if (!rebar) return;
    for (QAction* band : rebar->actions()) band->setVisible(bandsShown);
    rebar->setVisible(bandsShown);
}

void MultiControlBar::CustomizeToolbar() {
    if (dialogs.empty()) {
        if (toolBar) toolBar->Customize();
        return;
    }
    // The stored index may not fit the dialogs, so it is clamped before use.
    const int active = std::clamp(activeDialog, 0, static_cast<int>(dialogs.size()) - 1);
    // Disabling the frame also disables its child dialogs. As windows they can be enabled on their
    // own, so the active one is switched back on after the frame is off.
    frame_->setEnabled(false);
    for (int i = 0; i < static_cast<int>(dialogs.size()); ++i) dialogs[i]->setEnabled(i == active);
    dialogs[static_cast<std::size_t>(active)]->toolBar->Customize();
    frame_->setEnabled(true);
    for (int i = 0; i < static_cast<int>(dialogs.size()); ++i) {
        dialogs[i]->setEnabled(true);
        // The tool bars are all created with the same settings key, so the other dialogs restore
        // their layout to follow the customized one.
        if (i != active) dialogs[i]->toolBar->RestoreLayout();
    }
}

void MultiControlBar::Reposition() {
    for (const auto& d : dialogs) d->PlaceOnMonitor();
}

// With dialogs this is the whole height of the first one, menu and open strip included. The docked
// mode adds up what is visible.
int MultiControlBar::GetBarsHeight() const {
    if (!dialogs.empty()) return dialogs.front()->height();
    int height = 0;
    if (tabs && tabs->isVisible()) height += tabs->height();
    if (rebar && rebar->isVisible()) height += rebar->height();
    return height;
}

QRect MultiControlBar::GetBarsRect() const {
    if (dialogs.empty()) {
        if (!tabs) return {};
        return QRect(tabs->mapToGlobal(QPoint(0, 0)), tabs->size());
    }
    const CMDITabs* first = dialogs.front()->tabs;
    const CMDITabs* last = dialogs.back()->tabs;
    const QRect a(first->mapToGlobal(QPoint(0, 0)), first->size());
    const QRect b(last->mapToGlobal(QPoint(0, 0)), last->size());
    // Left and bottom come from the first strip, right and top from the last, in screen
    // coordinates.
    return QRect(QPoint(a.left(), b.top()), QPoint(b.right(), a.bottom()));
}

int MultiControlBar::GetViewAreas(std::vector<QRect>& areas) {
    // The strips must be opened before anything is measured, because the dialog height read below
    // becomes the top of the areas. OnDocumentCountChanged closes them again after the last study.
    if (!dialogs.empty() && !tabsExpanded) {
        for (const auto& d : dialogs) d->ShowTabStrip(true);
        tabsExpanded = true;
    }
    areas.clear();
    QRect base(0, 0, 800, 600);
    QMdiSubWindow* child = frame_ ? frame_->MdiArea().activeSubWindow() : nullptr;
    if (child) base = child->widget() ? child->widget()->rect() : child->contentsRect();
    base.setBottom(base.bottom() - 20);
    const auto* frameChild = qobject_cast<CChildFrame*>(child);
    // One area is used without dialogs, without an active study, or for a selected study that is
    // not maximised in compare mode. The 800 by 600 default then gives 780 by 580.
    if (dialogs.empty() || !child || (compareMode && frameChild && frameChild->selected && !child->isMaximized())) {
        QRect one = base;
        one.setRight(one.right() - 20);
        areas.push_back(one);
        return 1;
    }
    const int n = g_barCount;
    const int right = base.left() + base.width(), left = base.left();
    // Leaves 30 pixels per monitor and 30 more at the end. For a view 3000 wide and three
    // monitors, (3000 - 90 - 30) / 3 gives 960, with the areas starting at 15, 1015 and 2015.
    const int w = (right - n * 30 - left - 30) / n;
    const int h = dialogs.front()->height();
    for (int i = 0; i < n; ++i) {
        const int x = left + i * base.width() / n + 15;
        areas.push_back(QRect(x, h, w, base.height() - h));
    }
    return n;
}

void MultiControlBar::SelectAllTabs(bool select) {
    selectedTabs_.clear();
    const std::vector<CMDITabs*> strips = TabStrips();
    if (strips.empty()) return;
    for (int i = 0; i < strips.front()->count(); ++i) {
        // The mark on the study window and the index list are kept in step, as painting and
        // closing use different ones of the two.
        if (CChildFrame* f = strips.front()->FrameAt(i)) f->selected = select ? 1 : 0;
        if (select) selectedTabs_.push_back(i);
    }
    for (CMDITabs* strip : strips) strip->update();
}

void MultiControlBar::MarkActiveTab() {
    const std::vector<CMDITabs*> strips = TabStrips();
    if (strips.empty()) return;
    const int c = strips.front()->currentIndex();
    CChildFrame* frame = strips.front()->FrameAt(c);
    if (!frame || c < 0) return;
    // The strip's current study already carries its new mark. Removing the index first prevents a
    // duplicate, and a tab marked again moves to the end of the list.
    selectedTabs_.erase(std::remove(selectedTabs_.begin(), selectedTabs_.end(), c), selectedTabs_.end());
    if (frame->selected) selectedTabs_.push_back(c);
    for (CMDITabs* strip : strips) strip->update();
}

}  // namespace ws
