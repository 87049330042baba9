// The input side of the study view: commands with their enable and check
// rules, mouse and keys routed to the current tool or to the document's
// navigation, selection, layouts, the context menus and the clipboard.
#include "ws/display/DCMView.h"

#include "StudyViewLinks.h"
#include "ws/display/ToolBarBinding.h"
#include "ws/controls/ControlHost.h"
#include "ws/dicomdata/RTC.h"
#include "ws/panels/DICOMInfo.h"
#include "ws/doc/DCMDoc.h"
#include "ws/image/Image.h"
#include "ws/series/Series.h"
#include "ws/tools/ToolCine.h"
#include "ws/tools/ToolLupa.h"
#include "ws/tools/ToolPaneZoom.h"
#include "ws/tools/ToolROI.h"
#include "ws/tools/ToolWindowLevel.h"

#include "platform/Prompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace ws {
namespace {

// Commands of the view's menus.
constexpr int kRefresh = 32780, kCopy = 32781, kUpdate = 32783;
constexpr int kInfoText = 32828, kChangeImageLayout = 32839;
constexpr int kClearAll = 33251, kSelectAll = 33252, kSelectCurrent = 33256;
// The offset from the first command of this range indexes kFrameGrids, and that of the image range
// below indexes kImageLayouts. The eight ids in each range must match the eight table entries.
constexpr int kFirstFrame = 33200, kLastFrame = 33207;
constexpr int kFirstImages = 33224, kLastImages = 33231, kImagesFitAll = 33237;
// The offset plus one is the sort mode, so 33232 is mode 1 and 33235 is mode 4. The last id
// changes the direction instead.
constexpr int kSortDefault = 33232, kSortReverse = 33236;
// Twenty ids, matching the twenty entries that LoadViewMenu makes for moving a series.
constexpr int kFirstSeries = 33283, kLastSeries = 33302;
constexpr int kFlipFirst = 32786, kFlipLast = 32790;
constexpr int kIdleMenu = 244, kTabMenu = 320;
constexpr char kSeriesLayoutOnly[] = "Available in Series Layout only";
constexpr char kImageStack[] = "1x1 (Image Stack)";

// Columns x 1000 + rows of the frame grids and the image layouts.
constexpr int kFrameGrids[] = {1001, 1002, 2001, 2002, 2003, 3002, 3003, 4004};
constexpr int kImageLayouts[] = {1001, 1002, 2001, 2002, 2003, 3002, 3003, 4004};
// The order tools are switched off in, by activation command.
constexpr int kToolOrder[] = {32829, 32833, 32840, 32838, 32836, 32830, 32831, 32841, 32832};
// The tools that a re-selection keeps, looked at in this order.
constexpr int kReselect[] = {32833, 32838, 32830, 32840};
// The tools that, refusing to go off, become current instead.
constexpr int kSelectedWhenKept[] = {32833, 32840, 32838, 32836, 32841};
constexpr int kZoomTool = 32830, kRoiTool = 32831, kMagnifier = 32829, kCineTool = 32833, kWindowLevelTool = 32838;
constexpr int kAnnotationTool = 32836, kToolBarFlip = 32785;

// Each tool's command range, its ending command and its activation command.
struct ToolRange {
    // first and last are both inclusive. The exit command lies inside the range, while the
    // activation command lies outside it and is the key under which the tool is stored.
    int first, last, exit, activation;
};
// The ranges do not overlap, so their order does not matter to RangeOf. A new range must also stay
// clear of the view's own commands, because OnCommand looks here first.
constexpr ToolRange kToolRanges[] = {
    {32950, 32961, 32960, 32830}, {32963, 32984, 32975, 32831}, {32985, 32997, 32993, 32829},
    {33005, 33019, 33019, 32833}, {33057, 33074, 33074, 32836}, {33330, 33360, 33360, 32838},
    {33380, 33392, 33392, 32840}, {33420, 33422, 33422, 32841}, {33482, 33492, 33492, 32832},
};

const ToolRange* RangeOf(int id) {
    for (const ToolRange& r : kToolRanges)
        if (id >= r.first && id <= r.last) return &r;
    return nullptr;
}

// The tool bar shows the new states once the change is done.
struct NotifyWhenDone {
    // Being a destructor, it runs on whichever return the function takes. Nested calls, such as
    // ToggleTool into SetTool, notify once for each level.
    ~NotifyWhenDone() { NotifyToolStateChanged(); }
};

WarningNote& InstalledNote() {
    static WarningNote note;
    return note;
}

// Empty until SetToolButtonSource is called, and until then the function keys have no command.
ToolButtonSource& InstalledButtons() {
    static ToolButtonSource source;
    return source;
}

// The plain form of the notes, until the shell installs its dialog.
int PlainNote(int kind) {
    // Only kind 0 has a plain form; other kinds are answered with 2 without asking.
    if (kind != 0) return 2;
    platform::PromptRequest request;
    request.title = "Note that....";
    request.text = kHounsfieldNote;
    request.icon = platform::PromptIcon::Information;
    return static_cast<int>(platform::CurrentPrompt().Ask(request));
}

// The command's flip operation code (Image::Transform).
int FlipCode(int id) {
    // The codes do not follow the order of the ids, so they can't be found by subtraction. -1
    // marks an id outside the flip range, which OnCommand has already ruled out before it calls
    // this.
    switch (id) {
        case 32786: return 1;
        case 32787: return 0;
        case 32788: return 3;
        case 32789: return 4;
        case 32790: return 2;
        default: return -1;
    }
}

bool InSeriesLayout(const CDCMDoc& doc) { return doc.seriesPerCell; }

// Goes down through submenus and hands on the entries at the ends. The action that opens a submenu
// is not passed to act itself, and separators are skipped.
void ForEachAction(QMenu& menu, const std::function<void(QAction&)>& act) {
    for (QAction* action : menu.actions()) {
        if (action->menu()) ForEachAction(*action->menu(), act);
        else if (!action->isSeparator()) act(*action);
    }
}

// The command id travels as the action's data, where UpdateMenuItem and the code that runs the
// menus read it back.
void Item(QMenu* menu, const char* text, int id) { menu->addAction(QString::fromUtf8(text))->setData(id); }

void AddImagesInSeries(QMenu* layout) {
    QMenu* images = layout->addMenu(QStringLiteral("Images in series"));
    // The position of a text decides its command, so this order has to match kImageLayouts. "2x3"
    // is entry 4 and stands for 2003, two columns and three rows.
    const char* texts[] = {kImageStack, "1x2", "2x1", "2x2", "2x3", "3x2", "3x3", "4x4"};
    for (int i = 0; i < 8; ++i) Item(images, texts[i], kFirstImages + i);
    Item(images, "Fit all", kImagesFitAll);
    images->addSeparator();
    const char* sorts[] = {"Default", "Number", "Position", "Time", "Reverse"};
    for (int i = 0; i < 5; ++i) Item(images, sorts[i], kSortDefault + i);
}

// The view's menus: the program's resources, or the view's own when the
// program's host has none.
std::unique_ptr<QMenu> LoadViewMenu(int id) {
    // A menu from the host wins, and the ones built below are the fallback. An id that neither
    // knows gives null, which the callers check for.
    if (std::unique_ptr<QMenu> menu = ControlHost().LoadMenu(id)) return menu;
    auto menu = std::make_unique<QMenu>();
    if (id == kIdleMenu) {
        // The entries go into a submenu of the returned menu, not into the menu itself.
        // BuildIdleMenu, ShowTabMenu and contextMenuEvent look for the popup in that place.
        QMenu* popup = menu->addMenu(QStringLiteral("Idle Right Click"));
        Item(popup, "Refres&h\tEsc", kRefresh);
        Item(popup, "&Update", kUpdate);
        Item(popup, "Copy to clipboard\tCtrl+C", kCopy);
        popup->addSeparator();
        Item(popup, "&Info text", kInfoText);
        Item(popup, "Change image layout", kChangeImageLayout);
        QMenu* frames = popup->addMenu(QStringLiteral("Monitor frames"));
        const char* grids[] = {"1x1", "1x2", "2x1", "2x2", "2x3", "3x2", "3x3", "4x4"};
        for (int i = 0; i < 8; ++i) Item(frames, grids[i], kFirstFrame + i);
        AddImagesInSeries(popup);
        QMenu* move = popup->addMenu(QStringLiteral("Move current series to"));
        // All twenty are made whatever the study holds. BuildIdleMenu later hides those past the
        // last series, and UpdateMenuItem puts titles on the rest.
        for (int i = 0; i < 20; ++i) {
            const std::string text = "Series " + std::to_string(i + 1);
            Item(move, text.c_str(), kFirstSeries + i);
        }
        popup->addSeparator();
        Item(popup, "Clear all", kClearAll);
        Item(popup, "Select all", kSelectAll);
        QMenu* close = popup->addMenu(QStringLiteral("Close"));
        Item(close, "Selected", doccmd::kCloseSelected);
        Item(close, "Current image", doccmd::kCloseImage);
        Item(close, "Current series", doccmd::kCloseSeries);
        QMenu* remove = popup->addMenu(QStringLiteral("Delete"));
        Item(remove, "Selected", doccmd::kDeleteSelected);
        Item(remove, "Current image", doccmd::kDeleteImage);
        Item(remove, "Current series", doccmd::kDeleteSeries);
        return menu;
    }
    if (id == kTabMenu) {
        QMenu* popup = menu->addMenu(QStringLiteral("Tab"));
        Item(popup, "&Update", kUpdate);
        popup->addSeparator();
        Item(popup, "&Select Currrent", kSelectCurrent);
        // The view has no branch of its own for this id or the literal ones after it, so OnCommand
        // passes them on to the document.
        Item(popup, "Select &All Studies", 33257);
        Item(popup, "C&lear Selection", 33258);
        Item(popup, "C&ompare", 33255);
        popup->addSeparator();
        Item(popup, "Close all except the active document", 33178);
        return menu;
    }
    return nullptr;
}

}  // namespace

void SetWarningNote(WarningNote note) { InstalledNote() = std::move(note); }
// Goes to the installed note if there is one, else to the plain prompt.
int AskWarningNote(int kind) { return InstalledNote() ? InstalledNote()(kind) : PlainNote(kind); }
void SetToolButtonSource(ToolButtonSource source) { InstalledButtons() = std::move(source); }

// --- the links ---

void StudyViewLinks::UpdateWindow() { view_.viewport()->repaint(); }

bool StudyViewLinks::ToolHasOverlay() {
    ToolBase* tool = view_.CurrentTool();
    return tool && !tool->workRect.IsEmpty();
}

void StudyViewLinks::FinishToolOverlay() {
    if (ToolBase* tool = view_.CurrentTool()) tool->RedrawOverlay(false);
}

// The mark is a dynamic property on the parent widget. Without a parent, or where the property was
// not set, the answer is false.
bool StudyViewLinks::FrameSelected() {
    const QWidget* frame = view_.parentWidget();
    return frame && frame->property("selected").toInt() != 0;
}

// QRect::right() is the last pixel inside, 399 for a width of 400, while Rect wants the edge after
// it. Adding the width to the left gives 400.
Rect StudyViewLinks::ClientRect() {
    const QRect r = view_.viewport()->rect();
    return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void StudyViewLinks::SetCursor(const QCursor& cursor) { view_.viewport()->setCursor(cursor); }

void StudyViewLinks::InvalidateRegion(const QRegion& region, bool erase) {
    // The region is invalidated piece by piece, with 1 added to turn Qt's inclusive edges into
    // exclusive ones.
    for (const QRect& r : region) view_.InvalidateWindowRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, erase);
}

void StudyViewLinks::RepaintOverlay() { view_.viewport()->update(); }

// Answers from the set that keyPressEvent and keyReleaseEvent maintain, so it knows about keys
// that reached this view.
bool StudyViewLinks::IsKeyDown(int key) { return view_.keysDown_.count(key) > 0; }

// --- binding and tools ---

void CDCMView::AddOwnTools() {
    // In the order the view makes them; destroyed in the reverse order.
    AddTool(kZoomTool, std::make_unique<ToolPaneZoom>());
    AddTool(kWindowLevelTool, std::make_unique<ToolWindowLevel>());
    AddTool(kRoiTool, std::make_unique<ToolROI>());
    AddTool(kMagnifier, std::make_unique<ToolLupa>());
    AddTool(kCineTool, std::make_unique<ToolCine>());
}

// Does nothing when no tool is stored under the cine's id or the one stored there is of another
// type.
void CDCMView::StopCine() {
    // Playback ends, and its thread with it, before the study it steps goes.
    if (auto* cine = dynamic_cast<ToolCine*>(Tool(kCineTool))) cine->StopPlayback();
}

// Can be called again for the same document: then the tools keep their state and are just bound
// anew. With a different document playback stops and active tools go off first, while they are
// still attached to the old study.
void CDCMView::AttachDocument(CDCMDoc* document) {
    if (!links_) links_ = std::make_unique<StudyViewLinks>(*this);
    if (document != document_) {
        StopCine();
        for (auto& [id, tool] : tools_)
            if (tool->active) tool->ToggleActive();
        currentTool_ = rememberedTool_ = nullptr;
    }
    // The old document is released only if it still points to this view's links, so a link set by
    // another view is left alone.
    if (document_ && document_->GetFirstView() == links_.get()) document_->SetFirstView(nullptr);
    OnInitialUpdate(document);
    if (document) document->SetFirstView(links_.get());
    for (auto& [id, tool] : tools_) tool->AttachDocument(document, links_.get());
    setFocusPolicy(Qt::StrongFocus);
    // Moves now arrive without a button held as well; mouseMoveEvent drops those at its start.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

// Takes ownership. An id already in use has its tool replaced in the same place, so the order of
// destruction does not change.
void CDCMView::AddTool(int activationId, std::unique_ptr<ToolBase> tool) {
    // The constructor adds its tools before a document is attached, so the links may have to be
    // made here.
    if (!links_) links_ = std::make_unique<StudyViewLinks>(*this);
    tool->AttachDocument(document_, links_.get());
    for (auto& [id, owned] : tools_)
        if (id == activationId) {
            // Both raw pointers let go before the assignment below destroys the old tool.
            if (currentTool_ == owned.get()) currentTool_ = nullptr;
            if (rememberedTool_ == owned.get()) rememberedTool_ = nullptr;
            owned = std::move(tool);
            return;
        }
    tools_.emplace_back(activationId, std::move(tool));
}

// Null for an unknown id. OnCommand and UpdateMenuItem use that to tell whether a command is the
// activation of a tool.
ToolBase* CDCMView::Tool(int activationId) const {
    for (const auto& [id, tool] : tools_)
        if (id == activationId) return tool.get();
    return nullptr;
}

// Makes one tool the receiver of mouse and keys and switches the others off. It does not switch
// the wanted tool on; ToggleTool does that before calling here. The id 1 is no tool but asks to
// settle on one that is already active.
void CDCMView::SetTool(int id) {
    const NotifyWhenDone notify;
    if (id == 1) {
        // The first active candidate wins. With both the cine and zoom active, the cine is
        // selected and the recursive call switches zoom off.
        for (int candidate : kReselect)
            if (ToolBase* tool = Tool(candidate); tool && tool->active) {
                SetTool(candidate);
                return;
            }
        // With no candidate active, a current tool is left as it is. Without one the code goes on
        // with id 1, which matches no tool, so the active ones are switched off.
        if (currentTool_) return;
    }
    currentTool_ = nullptr;
    for (int other : kToolOrder) {
        ToolBase* tool = Tool(other);
        if (!tool || other == id || !tool->active) continue;
        tool->ToggleActive();
        // A tool that refuses to go off stays the one in use.
        if (tool->active && std::find(std::begin(kSelectedWhenKept), std::end(kSelectedWhenKept), other) !=
                                std::end(kSelectedWhenKept))
            currentTool_ = tool;
    }
    // Comes after the loop so that the wanted tool takes precedence over one that refused to go
    // off. If the wanted tool is not active, the refusing one stays current.
    if (ToolBase* tool = Tool(id); tool && tool->active) currentTool_ = tool;
}

void CDCMView::ToggleTool(int id) {
    const NotifyWhenDone notify;
    ToolBase* tool = Tool(id);
    if (!tool) return;
    // A true result means the tool is now on, and SetTool then makes it current and ends the
    // others. Otherwise it is off and must not go on receiving input.
    if (tool->ToggleActive()) {
        SetTool(id);
        if (id == kWindowLevelTool) WarnWithoutHounsfieldUnits();
    } else if (currentTool_ == tool) {
        currentTool_ = nullptr;
    }
}

// The note is shown for CT images that have no rescale values. The modality is trimmed because
// DICOM text can carry padding, and upper or lower case does not matter.
void CDCMView::WarnWithoutHounsfieldUnits() {
    Image* image = document_ ? document_->GetCurrentImage() : nullptr;
    if (!image) return;
    double intercept = 0, slope = 0;
    if (image->GetRescale(intercept, slope)) return;
    QString modality = QString::fromStdString(image->record.GetField(rec::SerModality)).trimmed();
    if (modality.compare(QStringLiteral("CT"), Qt::CaseInsensitive) == 0) AskWarningNote(0);
}

void CDCMView::OnToolBarCommand(int id) {
    if (!document_) return;
    if (id == kToolBarFlip) {
        // The last flip or rotation of the current image again.
        Image* image = document_->GetCurrentImage();
        if (!image) return;
        // Indexed by the operation code and so the reverse of FlipCode: code 2 gives 32790, which
        // FlipCode turns back into 2. The two have to be changed together.
        static constexpr int kByKind[] = {32787, 32786, 32790, 32788, 32789};
        const int kind = image->lastTransform;
        // A kind outside the table does nothing, so the button has no effect on such an image.
        if (kind >= 0 && kind < 5) OnCommand(kByKind[kind]);
        return;
    }
    OnCommand(id);
}

// --- commands ---

void CDCMView::OnCommand(int id) {
    CDCMDoc* doc = document_;
    if (!doc) return;
    const NotifyWhenDone notify;
    // Set before any branch, so it holds for commands that turn out to do nothing too.
    // OnInitialUpdate is where the flag is cleared and the waiting records are taken.
    doc->holdIncoming = true;
    // A tool's own range goes to that tool; its ending command forgets the
    // current tool first.
    const ToolRange* range = RangeOf(id);
    // If the tool that owns the range has not been added, the command falls through to the
    // branches below and can end up at the document.
    if (ToolBase* tool = range ? Tool(range->activation) : nullptr) {
        if (id == range->exit) currentTool_ = nullptr;
        tool->ExecuteCommand(id);
        return;
    }
    if (id >= kFlipFirst && id <= kFlipLast) {
        SetTool(1);
        if (!doc->GetCurrentImage()) return;
        doc->OrientImages(FlipCode(id));
        Refresh(id == 32789 || id == 32790);
        return;
    }
    if (id >= kFirstFrame && id <= kLastFrame) {
        SetTool(1);
        // Id 33204 has offset 4 and code 2003, which becomes SetGrid(3, 2): three rows and two
        // columns. The grid changed is that of the series in series layout and that of the images
        // otherwise.
        const int code = kFrameGrids[id - kFirstFrame];
        doc->layoutDirty = true;
        (InSeriesLayout(*doc) ? doc->seriesGrid : doc->imageGrid).SetGrid(code % 1000, code / 1000);
        Refresh(true);
        return;
    }
    if ((id >= kFirstImages && id <= kLastImages) || id == kImagesFitAll) {
        // Layouts inside a series mean nothing when cells hold single images, so the command is
        // dropped before a tool is touched.
        if (!InSeriesLayout(*doc)) return;
        SetTool(1);
        // 0 stands for "Fit all". The view is repainted only if the document reports true.
        if (doc->SetSeriesLayouts(id == kImagesFitAll ? 0 : kImageLayouts[id - kFirstImages])) Refresh(true);
        return;
    }
    if (id >= kSortDefault && id <= kSortReverse) {
        Series* series = doc->CurrentSeries();
        if (!series) return;
        const int mode = series->sortMode;
        const int sign = mode < 0 ? -1 : 1;
        // The size of the mode is the sort key and its sign the direction. From mode -2, choosing
        // 33234 gives -3, so the direction is kept, while Reverse gives 2.
        series->SetSortMode(id == kSortReverse ? -mode : sign * (id - kSortDefault + 1));
        series->Sort();
        doc->InvalidateSeries(series, true);
        return;
    }
    if (id >= kFirstSeries && id <= kLastSeries) {
        // The target is the offset in the range, counted from 0. A result of 0 means that nothing
        // moved and no repaint is needed.
        if (doc->MoveSeries(doc->GetCurrentImageIndex(), id - kFirstSeries)) Refresh(true);
        return;
    }
    switch (id) {
        case kRefresh:
            // Escape comes here too, through OnKeyDown. Selection and views are reset before the
            // repaint that shows them.
            SetTool(1);
            doc->SelectAllImages(false);
            doc->ResetViews();
            Refresh(true);
            return;
        case kCopy: CopyToClipboard(); return;
        // The braces give the dialog its own scope, without which the later case labels would jump
        // past its construction. The call returns once the dialog is closed.
        case doccmd::kDicomTags: {
            // The header of the current image's file, modally.
            DICOMInfo header(this, GetDictionary());
            header.ShowFileModal(QString::fromStdString(doc->HeaderFilePath()));
            return;
        }
        case kUpdate:
            SetTool(1);
            doc->TakePendingRecords();
            Refresh(true);
            return;
        case kInfoText:
            doc->ShowOverlays(!doc->GetOverlayShown());
            SetTool(1);
            return;
        case kChangeImageLayout:
            doc->layoutDirty = true;
            doc->seriesPerCell = !doc->seriesPerCell;
            // The document's single image mode is the opposite of seriesPerCell, so both are set
            // together and the layout is marked for renewal.
            doc->SetSingleImageMode(!doc->seriesPerCell);
            Refresh(true);
            SetTool(1);
            return;
        case kClearAll:
        case kSelectAll:
            doc->SelectAllImages(id == kSelectAll);
            Refresh(false);
            doc->UpdateControlBars(false);
            return;
        default: break;
    }
    // Activation commands are not in kToolRanges, so they arrive here and switch their tool on or
    // off.
    if (Tool(id)) {
        ToggleTool(id);
        return;
    }
    // What the view does not know is left to the document, just as UpdateMenuItem leaves its
    // enable state to OnUpdateCommand.
    doc->OnCommand(id);
}

// Sets text, check mark and enable state from the present state of the document. Entries without
// an id are left as they are.
void CDCMView::UpdateMenuItem(QAction& item) {
    CDCMDoc* doc = document_;
    const int id = item.data().toInt();
    if (!doc || id == 0) return;
    const bool seriesLayout = InSeriesLayout(*doc);
    if ((id >= kFirstImages && id <= kLastImages) || id == kImagesFitAll ||
        (id >= kSortDefault && id <= kSortReverse)) {
        item.setEnabled(seriesLayout);
        // Outside series layout the first entry explains why the group is greyed out. The text is
        // set both ways, so it also comes back when the layout changes.
        if (id == kFirstImages) item.setText(QString::fromUtf8(seriesLayout ? kImageStack : kSeriesLayoutOnly));
        item.setCheckable(true);
        const int kept = doc->GetCurrentSeriesLayout();  // rows x 1000 + columns
        // Swaps the halves to compare with kImageLayouts: three rows and two columns are kept as
        // 3002 and become 2003.
        const int shown = (kept % 1000) * 1000 + kept / 1000;
        // "Fit all" is checked for kept values from 3004 up other than 4004, which has an entry of
        // its own. A sort entry compares the size of the mode, while Reverse looks at its sign.
        if (id >= kFirstImages && id <= kLastImages) item.setChecked(seriesLayout && shown == kImageLayouts[id - kFirstImages]);
        else if (id == kImagesFitAll) item.setChecked(seriesLayout && kept >= 3004 && kept != 4004);
        else if (Series* s = doc->CurrentSeries())
            item.setChecked(id == kSortReverse ? s->sortMode < 0 : std::abs(s->sortMode) == id - kSortDefault + 1);
        return;
    }
    if (id >= kFirstSeries && id <= kLastSeries) {
        const int index = id - kFirstSeries;
        // The index is checked against the count before At is called, because the menu has more
        // entries than the study may have series.
        if (Series* s = index < static_cast<int>(doc->Count()) ? doc->At(static_cast<std::uint32_t>(index)) : nullptr) {
            char text[80];
            // The title is cut to 50 bytes, which leaves room in the buffer for the number and the
            // space.
            std::snprintf(text, sizeof text, "%d %.50s", index + 1, s->GetTitle().c_str());
            item.setText(QString::fromUtf8(text));
        }
        // Moving the current series onto itself would change nothing, so its own entry is greyed.
        item.setEnabled(index != doc->currentSeries);
        return;
    }
    switch (id) {
        case kUpdate: {
            const int n = doc->NewRecordCount();
            item.setEnabled(n > 0);
            // The count is written into the text, and the plain word comes back when nothing is
            // waiting.
            item.setText(n > 0 ? QStringLiteral("Update with %1 new item(s)").arg(n) : QStringLiteral("Update"));
            return;
        }
        case kClearAll: item.setEnabled(doc->HasSelectedImages()); return;
        case kInfoText:
            item.setCheckable(true);
            item.setChecked(doc->GetOverlayShown());
            return;
        case kChangeImageLayout:
            item.setCheckable(true);
            item.setChecked(!seriesLayout);
            return;
        default: break;
    }
    if (ToolBase* tool = Tool(id)) {
        item.setCheckable(true);
        item.setChecked(tool->active);
        if (id == kCineTool) {
            // Playback needs at least two images in the study.
            item.setEnabled(doc->CountImages(-1) > 1);
        }
        return;
    }
    item.setEnabled(doc->OnUpdateCommand(id));
}

void CDCMView::UpdateMenuState(QMenu& menu) { ForEachAction(menu, [this](QAction& a) { UpdateMenuItem(a); }); }

std::unique_ptr<QMenu> CDCMView::BuildIdleMenu() {
    std::unique_ptr<QMenu> menu = LoadViewMenu(kIdleMenu);
    if (!menu || !document_) return menu;
    QMenu* popup = menu.get();
    // Takes the first submenu as the popup; a host menu without one is used directly.
    for (QAction* a : menu->actions())
        if (a->menu()) {
            popup = a->menu();
            break;
        }
    const bool seriesLayout = InSeriesLayout(*document_);
    const int seriesCount = static_cast<int>(document_->Count());
    ForEachAction(*popup, [&](QAction& a) {
        const QString text = a.text();
        const int id = a.data().toInt();
        if (seriesLayout && seriesCount <= 1 && text.contains(QStringLiteral("series to"))) a.setEnabled(false);
        if (!seriesLayout && (text.indexOf(QStringLiteral("frame"), 1) > 0 || text.indexOf(QStringLiteral("series to"), 1) > 0))
            a.setEnabled(false);
        // Hides the entries past the last series: with 3 series, ids from 33286 on disappear.
        // UpdateMenuItem does not touch visibility, so they stay hidden after the call below.
        if (seriesLayout && id >= kFirstSeries + seriesCount && id <= kLastSeries) a.setVisible(false);
    });
    UpdateMenuState(*popup);
    return menu;
}

std::unique_ptr<QMenu> CDCMView::BuildTabMenu() {
    std::unique_ptr<QMenu> menu = LoadViewMenu(kTabMenu);
    if (!menu) return menu;
    // The links may not exist yet, and the entry then counts as not marked.
    const bool marked = links_ && links_->FrameSelected();
    ForEachAction(*menu, [&](QAction& a) {
        // Just this entry is updated from the document. The others concern the set of open studies
        // and keep the state they were loaded with.
        if (a.data().toInt() == kUpdate) UpdateMenuItem(a);
        if (a.data().toInt() == kSelectCurrent) {
            a.setCheckable(true);
            a.setChecked(marked);
        }
    });
    return menu;
}

void CDCMView::ShowTabMenu(const QPoint& globalPoint) {
    std::unique_ptr<QMenu> menu = BuildTabMenu();
    if (!menu) return;
    QMenu* popup = menu->actions().isEmpty() || !menu->actions().first()->menu() ? menu.get()
                                                                                  : menu->actions().first()->menu();
    // exec waits until the menu closes and gives null when it is dismissed. The menu has to stay
    // alive until the chosen action's id has been read.
    if (QAction* chosen = popup->exec(globalPoint); chosen && chosen->data().isValid()) OnCommand(chosen->data().toInt());
}

void CDCMView::CopyToClipboard() {
    Image* image = document_ ? document_->GetCurrentImage() : nullptr;
    if (!image) return;
    const Rect& r = image->map.screen;
    // At least one pixel each way, because a QImage of zero size is null and can't be painted on.
    QImage picture(std::max(1, r.Width()), std::max(1, r.Height()), QImage::Format_RGB32);
    picture.fill(kViewBackground);
    QPainter painter(&picture);
    // Moves the pane's corner to the picture's origin: a pane whose left edge is 200 is drawn from
    // x = 0.
    painter.translate(-r.left, -r.top);
    Series::DrawImageInRect(painter, *image, r);
    // Painting has to be finished before the picture is handed to the clipboard.
    painter.end();
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setImage(picture);
}

// --- keys ---

bool CDCMView::focusNextPrevChild(bool) { return false; }

// Returns true if the key was used; otherwise keyPressEvent offers it to the base class. Escape
// comes first so that a tool can't hold it back, then the active tool, the function keys and at
// last the navigation.
bool CDCMView::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    CDCMDoc* doc = document_;
    if (!doc || !doc->GetCurrentImage()) return false;
    doc->holdIncoming = true;
    if (key == Qt::Key_Escape) {
        OnCommand(kRefresh);
        return true;
    }
    if (currentTool_ && currentTool_->active && currentTool_->OnKeyDown(key)) return true;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // F1 asks for button 0 and F12 for button 11. A command of 0 means no button there, and
        // the key is passed on.
        const int command = InstalledButtons() ? InstalledButtons()(key - Qt::Key_F1) : 0;
        if (command == 0) return false;
        // The flip button is known to OnToolBarCommand alone, which turns it into the last flip of
        // the image.
        if (command == kToolBarFlip) OnToolBarCommand(command);
        else if (Tool(command)) ToggleTool(command);
        else OnCommand(command);
        return true;
    }
    const bool keypad = modifiers & Qt::KeypadModifier;
    int step = 0;
    bool bySeries = false;
    switch (key) {
        case Qt::Key_Left: step = -1; break;
        case Qt::Key_Right: step = 1; break;
        case Qt::Key_Up: step = -1, bySeries = true; break;
        case Qt::Key_Down: step = 1, bySeries = true; break;
        // Home and End use a step far larger than a study has series, so they rely on StepImages
        // to keep it within bounds.
        case Qt::Key_Home: step = -10000000, bySeries = true; break;
        case Qt::Key_End: step = 10000000, bySeries = true; break;
        case Qt::Key_Delete: OnCommand(doc->HasSelectedImages() ? doccmd::kDeleteSelected : doccmd::kDeleteImage); return true;
        case Qt::Key_C:
            if (modifiers & Qt::ControlModifier) {
                CopyToClipboard();
                return true;
            }
            return false;
        default: break;
    }
    // Digits count as arrows only from the keypad; the same digits in the top row are not used
    // here. 4 and 6 step by image, 8 and 2 by series.
    if (keypad) {
        switch (key) {
            case Qt::Key_4: step = -1; break;
            case Qt::Key_6: step = 1; break;
            case Qt::Key_8: step = -1, bySeries = true; break;
            case Qt::Key_2: step = 1, bySeries = true; break;
            default: break;
        }
    }
    if (step == 0) return false;
    doc->StepImages(step, bySeries);
    return true;
}

void CDCMView::keyPressEvent(QKeyEvent* event) {
    // Recorded before the key is handled, so a tool that asks IsKeyDown already finds it. Repeats
    // are left out here and on release, so a key that is held down stays in the set.
    if (!event->isAutoRepeat()) keysDown_.insert(event->key());
    if (!OnKeyDown(event->key(), event->modifiers())) QAbstractScrollArea::keyPressEvent(event);
}

void CDCMView::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) keysDown_.erase(event->key());
    QAbstractScrollArea::keyReleaseEvent(event);
}

// --- mouse ---

void CDCMView::wheelEvent(QWheelEvent* event) {
    CDCMDoc* doc = document_;
    // Accepted before any check, so the wheel does not go on to a parent widget even when there is
    // nothing to step.
    event->accept();
    if (!doc || !doc->GetCurrentImage()) return;
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    doc->holdIncoming = true;
    // With Tab held the wheel steps through series. Tab arrives as a key because
    // focusNextPrevChild refuses to move the focus.
    const bool bySeries = keysDown_.count(Qt::Key_Tab) > 0;
    // An active tool takes the wheel for itself, except the annotation tool, during which the
    // wheel goes on stepping.
    if (currentTool_ && currentTool_->active && currentTool_ != Tool(32836)) {
        currentTool_->OnMouseWheel(delta);
        return;
    }
    // Turning the wheel towards the user gives a negative delta and goes forward. One event is one
    // step, whatever the size of the delta.
    doc->StepImages(delta < 0 ? 1 : -1, bySeries);
}

// A middle click goes to window/level and the next one back. With zoom current, the first click
// remembers zoom and selects window/level; the second toggles zoom on, and SetTool then switches
// window/level off.
void CDCMView::MiddleButtonWindowLevel() {
    ToolBase* windowLevel = Tool(kWindowLevelTool);
    if (!windowLevel) return;
    if (!currentTool_) {
        rememberedTool_ = nullptr;
        if (!windowLevel->active) ToggleTool(kWindowLevelTool);
    } else if (currentTool_ == windowLevel) {
        ToolBase* back = rememberedTool_;
        rememberedTool_ = nullptr;
        int backId = 0;
        // The remembered pointer is looked up among the tools to get its id. If none was
        // remembered the id stays 0, and window/level is just switched off.
        for (const auto& [id, tool] : tools_)
            if (tool.get() == back) backId = id;
        if (backId) ToggleTool(backId);
        else ToggleTool(kWindowLevelTool);
    } else {
        rememberedTool_ = currentTool_;
        // If the tool is already active but not current, toggling would switch it off, so it is
        // only selected.
        if (!windowLevel->active) ToggleTool(kWindowLevelTool);
        else SetTool(kWindowLevelTool);
    }
}

void CDCMView::mousePressEvent(QMouseEvent* event) {
    CDCMDoc* doc = document_;
    if (doc && event->button() == Qt::MiddleButton) {
        doc->holdIncoming = true;
        MiddleButtonWindowLevel();
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (!doc || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    doc->holdIncoming = true;
    // The view needs the focus for the keys that go with the mouse, such as Space and Tab.
    setFocus();
    const QPoint p = event->position().toPoint();
    const PointI point{p.x(), p.y()};
    // Moves are measured from the press.
    lastMouse_ = point;
    Series* before = doc->CurrentSeries();
    Image* image = doc->SelectImageAt(point, false);
    // Read after SelectImageAt, because the click can make another series the current one.
    Series* series = doc->CurrentSeries();
    if (!image || !series || series->Count() == 0) return;
    (void)before;
    const Qt::KeyboardModifiers keys = event->modifiers();
    // Selection clicks: Ctrl one image, Shift a range from the anchor.
    if (keys & Qt::ControlModifier) {
        const int index = series->currentImage;
        // A range from the index to itself toggles one image and leaves the rest of the selection
        // alone.
        series->SelectImages(index, index, !image->highlighted);
        Refresh(false);
        return;
    }
    if (keys & Qt::ShiftModifier) {
        doc->ExtendSelection(!InSeriesLayout(*doc));
        Refresh(false);
        doc->UpdateControlBars(false);
        return;
    }
    // A plain click ends an existing selection; the repaint is skipped when there was none.
    if (doc->HasSelectedImages()) {
        doc->SelectAllImages(false);
        Refresh(false);
    }
    // A later Shift click extends from here, so it is set on plain clicks and not on Ctrl or Shift
    // ones.
    doc->SetSelectionAnchor();
    // A drag with Space held moves images or series instead of working the tool. It needs
    // something to move to, so a study of one image does not start it.
    if (keysDown_.count(Qt::Key_Space) && (doc->CountImages(-1) > 1 || doc->Count() > 1)) {
        SetTool(1);
        seriesDrag_ = true;
        // The source is noted now, because the moves that follow change the current image and
        // series.
        dragImage_ = series->currentImage;
        dragSeries_ = doc->currentSeries;
        return;
    }
    if (currentTool_ && currentTool_->active) {
        // Set before OnButtonDown so that the tool can read the keys of this press. Ctrl and Shift
        // have already returned above.
        ToolKeyFlags() = static_cast<int>(keys);
        currentTool_->OnButtonDown(point);
    }
}

void CDCMView::mouseMoveEvent(QMouseEvent* event) {
    CDCMDoc* doc = document_;
    // During a move the buttons held are what counts; button() is empty for such events.
    if (!doc || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    const PointI point{p.x(), p.y()};
    if (seriesDrag_) {
        // This also selects the image under the pointer. MoveSeries is given just the source on
        // release, so the target is what was selected here.
        Image* under = doc->SelectImageAt(point, false);
        viewport()->setCursor(under ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        return;
    }
    // This move becomes the reference point and does not reach the tool.
    if (firstMove_) {
        firstMove_ = false;
        lastMouse_ = point;
        return;
    }
    // The distance is the sum of both axes. With a threshold of 2, a move by (1, 0) is dropped and
    // one by (1, 1) goes through. lastMouse_ is not advanced here, so the distance is still
    // counted from the reference point.
    if (std::abs(point.x - lastMouse_.x) + std::abs(point.y - lastMouse_.y) < DragThreshold()) return;
    std::string text;
    if (currentTool_ && currentTool_->active) currentTool_->OnMouseMove(point, text);
    if (!text.empty()) doc->SetStatusText(text.c_str());
}

void CDCMView::mouseReleaseEvent(QMouseEvent* event) {
    CDCMDoc* doc = document_;
    if (!doc || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    if (!seriesDrag_) {
        if (currentTool_ && currentTool_->active) currentTool_->OnButtonUp({p.x(), p.y()});
        return;
    }
    // Fetched before the move, since the index may mean another series afterwards. An index out of
    // range gives null.
    Series* before = dragSeries_ >= 0 && dragSeries_ < static_cast<int>(doc->Count())
                         ? doc->At(static_cast<std::uint32_t>(dragSeries_)) : nullptr;
    const int moved = doc->MoveSeries(dragImage_, dragSeries_);
    // With 2 the source and the now current series are repainted with erasing, or the whole view
    // if the series are synchronised. With 1 a repaint without erasing is enough, and with
    // anything else nothing is drawn.
    if (moved == 2) {
        if (doc->synchronised) Refresh(true);
        else {
            doc->InvalidateSeries(before, true);
            doc->InvalidateSeries(doc->CurrentSeries(), true);
        }
    } else if (moved == 1) {
        Refresh(false);
    }
    // Reset even when nothing moved, or later moves and releases would still count as part of this
    // drag.
    seriesDrag_ = false;
    dragImage_ = dragSeries_ = -1;
    viewport()->unsetCursor();
}

void CDCMView::mouseDoubleClickEvent(QMouseEvent* event) {
    CDCMDoc* doc = document_;
    if (!doc) return;
    const QPoint p = event->position().toPoint();
    // Qt sends this in place of a second press, so the reference point has to be set here as well.
    lastMouse_ = {p.x(), p.y()};
    // With Shift or Ctrl the double click selects everything, or clears the selection if there is
    // one. Without them it switches the study's layout, which needs at least two images.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        OnCommand(doc->HasSelectedImages() ? kClearAll : kSelectAll);
    } else if (doc->CountImages(-1) >= 2) {
        doc->ToggleStudyLayout();
        SetTool(1);
        Refresh(true);
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CDCMView::contextMenuEvent(QContextMenuEvent* event) {
    if (!document_) return;
    // An active tool shows its own menu, so the idle menu appears only when no tool is in use.
    if (currentTool_ && currentTool_->active) {
        currentTool_->ShowContextMenu(this, event->globalPos());
        return;
    }
    std::unique_ptr<QMenu> menu = BuildIdleMenu();
    if (!menu) return;
    QMenu* popup = menu->actions().isEmpty() || !menu->actions().first()->menu() ? menu.get()
                                                                                  : menu->actions().first()->menu();
    // A dismissed menu gives null and an entry without data has no command; both leave the view
    // unchanged.
    if (QAction* chosen = popup->exec(event->globalPos()); chosen && chosen->data().isValid())
        OnCommand(chosen->data().toInt());
}

}  // namespace ws
