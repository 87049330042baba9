/*
 * Builds one small window of the controls per entry, each in a fixed state, and lists the builders
 * by name in a static table. FindSnap gives the entry; calling its build function makes the
 * widgets afresh and returns the one to grab together with shared pointers that own them.
 * Destroying the scene therefore destroys its windows, and the grabbed pointer must not be used
 * after that. States that would need a user, such as hovering, focus or a cancel, are reached by
 * sending events or clicking in code.
 */
#include "ws/controlstest/ControlSnaps.h"

#include "ws/controls/AutoButton.h"
#include "ws/controls/CBaseTabCtrl.h"
#include "ws/controls/CButtonST.h"
#include "ws/controls/CCJFlatComboBox.h"
#include "ws/controls/CEmptyListCtrl.h"
#include "ws/controls/CStaticHyperLink.h"
#include "ws/controlstest/FixtureHost.h"
#include "ws/paging/CoolDialog.h"
#include "ws/progress/CProgressWnd.h"
#include "ws/toolbar/CustomizeToolBarDialog.h"
#include "ws/toolbar/IEToolBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace ws::test {

namespace {

// Takes ownership of a raw pointer. The shared_ptr is made for T before it is converted to void,
// so it remembers how to delete a T; a shared pointer to void made straight from a void pointer
// could not.
template <typename T>
std::shared_ptr<void> Keep(T* object) {
    return std::shared_ptr<T>(object);
}

// A tab strip painted by its own hooks, as the document tabs will be.
class SampleTabs : public CBaseTabCtrl {
public:
    // Mode 2 leaves the painting to the hooks below; TabsScene sets it beside mode 0, where the
    // tab bar paints itself.
    SampleTabs() : CBaseTabCtrl(2) {}

protected:
    void PaintBody(TabDrawItem& item) override {
        // The same face colour and factor as PaintTab uses for the selected tab, so that this tab
        // and the body run together in one colour.
        item.painter->fillRect(item.rect, LightenColor(TabFaceColour(true), 1.08));
        item.painter->setPen(palette().color(QPalette::Dark));
        item.painter->drawLine(item.rect.topLeft(), item.rect.topRight());
    }
    void PaintTab(TabDrawItem& item) override {
        const bool selected = item.itemState == 1;
        const QColor face = TabFaceColour(selected);
        // One pixel stays free at the left, right and top for the lines of PaintTabFrame; the
        // bottom is filled right to the edge.
        item.painter->fillRect(item.rect.adjusted(1, 1, -1, 0),
                               selected ? LightenColor(face, 1.08) : DarkenColor(face, 0.9));
        QString text = tabText(item.itemId);
        // Ten pixels less than the tab, so that the centred text keeps about five free on each
        // side: a tab 150 wide offers 140 to the text.
        const QSize extent = FitTabText(text, item.painter->fontMetrics(), item.rect.width() - 10);
        item.painter->setPen(TabTextColour(selected));
        item.painter->drawText(QRect(item.rect.left() + (item.rect.width() - extent.width()) / 2, item.rect.top(),
                                     extent.width(), item.rect.height()),
                               Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    void PaintTabFrame(TabDrawItem& item) override {
        item.painter->setPen(palette().color(QPalette::Dark));
        const QRect r = item.rect;
        // The sides stop two pixels below the top and the top line two pixels short of each side,
        // which cuts the corners; the bottom stays open. A tab 100 by 30 at the origin gets
        // (0,29)-(0,2), (2,0)-(97,0) and (99,2)-(99,29).
        item.painter->drawLine(r.bottomLeft(), r.topLeft() + QPoint(0, 2));
        item.painter->drawLine(r.topLeft() + QPoint(2, 0), r.topRight() - QPoint(2, 0));
        item.painter->drawLine(r.topRight() + QPoint(0, 2), r.bottomRight());
    }
    QSize tabSizeHint(int index) const override {
        const QSize size = CBaseTabCtrl::tabSizeHint(index);
        // Caps the width and adds height: a hint of 220 by 24 becomes 150 by 30. Long captions
        // then have to be fitted by PaintTab.
        return {std::min(size.width(), 150), size.height() + 6};
    }
};

// With customise the dialog is what gets grabbed; otherwise it is the frame with the bar in it.
SnapScene ToolBarScene(bool customise) {
    auto* frame = new QWidget;
    frame->resize(820, 90);
    frame->setAutoFillBackground(true);
    auto* bar = new IEToolBar;
    bar->CreateToolBar(frame, 32, 32, kToolBarResource, true, kToolBarKey, kToolBarValue, true);
    bar->SetDropDown(kFlip, kViewMenu, kFlipSubmenuCommand);
    bar->SetDropDown(kAll, kViewMenu, kLayoutSubmenuCommand);
    SnapScene scene{frame, {}};
    if (customise) {
        // Bar positions count the separator: the first four buttons are 0 to 3, the separator is 4
        // and Zoom is 5. This holds only while the bar still stands in the order of the resource.
        bar->MoveButton(5, 0);  // "Zoom" first
        // Found by command and not by position, so the move above does not matter. It leaves one
        // button off the bar for the dialog's list of available ones.
        bar->DeleteButton(bar->ButtonIndex(32841));
        auto* dialog = new CustomizeToolBarDialog(*bar);
        dialog->resize(760, 420);
        scene.widget = dialog;
        scene.keep.push_back(Keep(dialog));
    }
    // Needed in the customise case too: the dialog keeps a reference to the bar made in this
    // frame, so the frame must live as long as the dialog is used.
    scene.keep.push_back(Keep(frame));
    return scene;
}

// Puts the widget in row 0 and its caption in row 1 of the same column. The grid must already be
// set on a widget, which then becomes the parent of both and deletes them with itself.
QWidget* Caption(QGridLayout* grid, int column, const QString& text, QWidget* widget) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignHCenter);
    grid->addWidget(widget, 0, column, Qt::AlignCenter);
    grid->addWidget(label, 1, column);
    return widget;
}

// Gives the button a mouse-enter event at its centre, (48, 20) for one of 96 by 40, without a real
// pointer. sendEvent delivers it before returning, so the event can live on the stack. The button
// should have its final place by then, as the global position is worked out from it.
void Hover(CButtonST* button) {
    const QPointF local(button->width() / 2.0, button->height() / 2.0);
    QEnterEvent enter(local, local, button->mapToGlobal(local));
    QApplication::sendEvent(button, &enter);
}

SnapScene ButtonsScene() {
    auto* row = new QWidget;
    row->setAutoFillBackground(true);
    auto* grid = new QGridLayout(row);
    // The host lives only for this statement; the image is returned by value and outlasts it.
    const QImage icon = FixtureHost().LoadIcon(kNextActive);
    const auto make = [&](const QString& text) {
        auto* button = new CButtonST;
        button->AssignIcons(icon, CButtonST::kGreyIcon);
        button->setText(text);
        button->setFixedSize(96, 40);
        return button;
    };
    Caption(grid, 0, QStringLiteral("flat"), make(QStringLiteral("Next")));
    auto* hovered = make(QStringLiteral("Next"));
    Caption(grid, 1, QStringLiteral("hovered"), hovered);
    auto* pressed = make(QStringLiteral("Next"));
    pressed->setDown(true);
    Caption(grid, 2, QStringLiteral("pressed"), pressed);
    auto* checked = make(QStringLiteral("Link"));
    checked->SetCheckBoxMode(true);
    checked->SetChecked(true);
    Caption(grid, 3, QStringLiteral("checked"), checked);
    auto* raised = make(QStringLiteral("Next"));
    raised->SetFlat(false);
    Caption(grid, 4, QStringLiteral("not flat"), raised);
    auto* disabled = make(QStringLiteral("Next"));
    disabled->setEnabled(false);
    Caption(grid, 5, QStringLiteral("disabled"), disabled);
    auto* repeat = new AutoButton;
    repeat->AssignIcons(kPreviousActive, kPreviousNormal);
    repeat->setFixedSize(48, 30);
    Caption(grid, 6, QStringLiteral("auto-repeat"), repeat);
    // This entry has no size in the table, so the row takes its own here. Activating the layout
    // also places the buttons now and not at some later event, which Hover needs for its
    // positions.
    row->adjustSize();
    row->layout()->activate();
    Hover(hovered);
    return {row, {Keep(row)}};
}

SnapScene TabsScene() {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(box);
    auto* own = new SampleTabs;
    // Captions of unequal length, to show both the plain text and what becomes of one too wide for
    // its tab.
    for (const char* name : {"SMITH^JOHN 12.03.2024 CR", "DOE^JANE 02.01.2024 CT chest with contrast", "RIVERS^MAX"})
        own->addTab(QString::fromLatin1(name));
    own->setCurrentIndex(1);
    auto* plain = new CBaseTabCtrl(0);
    for (const char* name : {"Local database", "Archive", "My PC"}) plain->addTab(QString::fromLatin1(name));
    layout->addWidget(new QLabel(QStringLiteral("mode 2 (own painting), second tab selected")));
    layout->addWidget(own);
    layout->addWidget(new QLabel(QStringLiteral("mode 0 (the tab bar's painting)")));
    layout->addWidget(plain);
    // Takes up the spare height, so that the strips stay together at the top.
    layout->addStretch();
    return {box, {Keep(box)}};
}

SnapScene ComboScene(bool raised) {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    auto* combo = new CCJFlatComboBox(box, true);
    combo->addItems({QStringLiteral("Series"), QStringLiteral("Study"), QStringLiteral("Patient")});
    // No layout is used: 10 + 180 + 10 pixels make up the width of 200 given in the table.
    combo->setGeometry(10, 10, 180, combo->sizeHint().height());
    if (raised) {
        // The focus event is handed to the combo box directly, so the raised look does not depend
        // on the window being active.
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(combo, &focus);
    }
    return {box, {Keep(box)}};
}

SnapScene HyperLinkScene() {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    auto* link = new CStaticHyperLink(box);
    link->setText(QStringLiteral("www.norvik.example/kestrum"));
    // The text shown has no scheme; the target holds the full address.
    link->SetTarget(QStringLiteral("https://www.norvik.example/kestrum"));
    link->setGeometry(10, 10, 240, 20);
    return {box, {Keep(box)}};
}

SnapScene EmptyListScene() {
    auto* list = new CEmptyListCtrl;
    // A view does not own its model, so the list is made the model's parent and deletes it. No
    // rows but four columns: the headers show while the list counts as empty.
    auto* model = new QStandardItemModel(0, 4, list);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("Patient name"), QStringLiteral("Patient ID"), QStringLiteral("Date"), QStringLiteral("Modality")});
    list->setModel(model);
    return {list, {Keep(list)}};
}

SnapScene PagingScene(bool noData) {
    auto* panel = new QWidget;
    panel->setAutoFillBackground(true);
    auto* row = new CoolDialog;
    row->SetLabels({}, {}, QStringLiteral("Ser"), {}, QStringLiteral("Img"));
    row->SetPrevButtonImages(kPreviousActive, kPreviousNormal);
    row->SetNextButtonImages(kNextActive, kNextNormal);
    row->Create(panel);
    // Leaves levels 0 and 2 on show. Without data these are hidden as well, so that each of the
    // levels 0 to 4 is gone.
    for (int level : {4, 3, 1}) row->HideItem(level);
    if (noData) {
        row->HideItem(0);
        row->HideItem(2);
    } else {
        row->SetItem(2, 3, 10);
        row->SetItem(0, 5, 20);
    }
    return {panel, {Keep(panel)}};
}

SnapScene ProgressScene(bool aborting) {
    auto* progress = new CProgressWnd(nullptr, QStringLiteral("Searching"), kSearchAnimation);
    progress->ShowStatusText(QStringLiteral("12 Records Found Now."));
    progress->SetRange(0, 100);
    progress->SetPos(40);
    if (aborting) {
        // Cancels by the button itself, the way a user would, before the waiting events are
        // pumped.
        progress->CancelButton()->click();
        progress->PumpWaiting(true);
    }
    // What is grabbed is the window, but what is kept is the progress object it was obtained from.
    return {progress->Window(), {Keep(progress)}};
}

}  // namespace

// Made at the first call and never changed afterwards, so the entry pointers given out by FindSnap
// stay valid until the program ends. Making the table builds no widgets; that happens only when an
// entry's build is called.
const std::vector<ControlSnap>& ControlSnaps() {
    static const std::vector<ControlSnap> snaps = {
        {"toolbar", {820, 90}, [] { return ToolBarScene(false); }},
        {"toolbar-customise", {760, 420}, [] { return ToolBarScene(true); }},
        {"buttons", {}, ButtonsScene},
        {"tabs", {520, 130}, TabsScene},
        {"combo-flat", {200, 50}, [] { return ComboScene(false); }},
        {"combo-raised", {200, 50}, [] { return ComboScene(true); }},
        {"hyperlink", {260, 40}, HyperLinkScene},
        {"empty-list", {420, 160}, EmptyListScene},
        {"paging", {100, 56}, [] { return PagingScene(false); }},
        {"paging-no-data", {100, 56}, [] { return PagingScene(true); }},
        {"progress", {}, [] { return ProgressScene(false); }},
        {"progress-aborting", {}, [] { return ProgressScene(true); }},
    };
    return snaps;
}

// Compares the whole name with case: "combo-flat" is found, "combo" is not and gives null, which
// callers must check.
const ControlSnap* FindSnap(std::string_view name) {
    for (const ControlSnap& snap : ControlSnaps())
        if (name == snap.name) return &snap;
    return nullptr;
}

}  // namespace ws::test
