/*
 * Creates study documents, each with a view and a child frame, and carries out the application's
 * requests on them through opaque handles. A file is first read into a series, which can be
 * offered to the open documents; CreateFromSeries builds a new document from a series. The entry
 * list is the shared state: handles, documents and the active window are all resolved by searching
 * it. Closing goes through the frame, whose destruction leads to Forget, and that is where the
 * document is closed and its entry removed. The object also registers itself as the document host,
 * so documents can reach the main frame's bars through it.
 */
#include "ws/app/StudyDocuments.h"

#include "platform/Prompt.h"
#include "ws/display/DCMView.h"
#include "ws/display/ToolBarBinding.h"
#include "ws/doc/DCMDoc.h"
#include "ws/frame/CMDITabs.h"
#include "ws/frame/CMainFrame.h"
#include "ws/frame/MonitorLayout.h"
#include "ws/frame/MultiControlBar.h"
#include "ws/series/SeriesHost.h"

#include <QMetaObject>

#include <algorithm>

namespace ws {
namespace {

// A series read from a file, before a document takes it.
class ReadSeriesHandle : public SeriesHandle {
public:
    Series series;
};

}  // namespace

// A document, its view and its frame; the handle the application holds.
struct StudyDocuments::Entry : DocumentHandle {
    // The entry owns the document, but not the view or the frame. The view is deleted with its
    // frame, and the QPointer turns null by itself when the frame goes.
    std::unique_ptr<CDCMDoc> doc;
    CDCMView* view = nullptr;
    QPointer<CChildFrame> frame;
};

StudyDocuments::StudyDocuments(std::function<CMainFrame*()> frame, std::function<bool()> openingRecent)
    : frame_(std::move(frame)), openingRecent_(std::move(openingRecent)) {
    SetDocumentHost(this);
}

StudyDocuments::~StudyDocuments() {
    // Dropped first, so that the tool bar callback, which holds a weak pointer to it, finds no
    // documents from here on.
    self_.reset();
    if (DocumentHost() == this) SetDocumentHost(nullptr);
    for (auto& entry : entries_) {
        if (entry->doc) entry->doc->SetFirstView(nullptr);
        if (entry->frame) {
            // Without this, deleting the frame would emit destroyed and call Forget, which would
            // erase from entries_ while this loop is walking it.
            QObject::disconnect(entry->frame, nullptr, nullptr, nullptr);
            delete entry->frame.data();
        }
    }
    entries_.clear();
}

// Compares addresses only and returns null for a handle that isn't in the list, so the methods
// built on it do nothing for such a handle.
StudyDocuments::Entry* StudyDocuments::Find(const DocumentHandle& handle) {
    for (auto& entry : entries_)
        if (entry.get() == &handle) return entry.get();
    return nullptr;
}

CDCMView* StudyDocuments::ViewOf(const CDCMDoc& document) const {
    for (const auto& entry : entries_)
        if (entry->doc.get() == &document) return entry->view;
    return nullptr;
}

std::unique_ptr<SeriesHandle> StudyDocuments::ReadSeries(const std::string& path) {
    auto handle = std::make_unique<ReadSeriesHandle>();
    // DICOM is tried first, then an ordinary picture. If both fail the result is null, and the
    // user is told only while load messages are switched on.
    if (handle->series.AddImageFile(path.c_str())) return handle;
    if (handle->series.AddPictureFile(path.c_str())) return handle;
    if (CDCMDoc::LoadMessages())
        platform::CurrentPrompt().Ask({"", path + kNotInDicomFormat, platform::PromptButtons::Ok,
                                       platform::PromptIcon::Information});
    return nullptr;
}

bool StudyDocuments::OfferSeries(SeriesHandle& handle) {
    // The cast is unchecked: the handle must be one made by ReadSeries.
    Series& series = static_cast<ReadSeriesHandle&>(handle).series;
    CDCMDoc::OfferSeries(series);
    // True means the open documents left nothing in the series, so no new document is needed for
    // it.
    return series.Count() == 0;
}

DocumentHandle* StudyDocuments::CreateFromSeries(std::unique_ptr<SeriesHandle> handle) {
    CMainFrame* frame = frame_ ? frame_() : nullptr;
    if (!frame || !handle) return nullptr;
    auto entry = std::make_unique<Entry>();
    entry->doc = std::make_unique<CDCMDoc>();
    entry->view = new CDCMView;
    auto* child = new CChildFrame;
    entry->frame = child;
    child->Create(frame->MdiArea(), entry->view, MonitorCount());
    entry->view->AttachDocument(entry->doc.get());
    if (!entry->doc->OnNewDocument(&static_cast<ReadSeriesHandle&>(*handle).series)) {
        entry->doc->SetFirstView(nullptr);
        // The destroyed signal isn't connected yet, so this doesn't reach Forget, and the entry,
        // not yet in the list, is freed on return.
        delete child;
        return nullptr;
    }
    // Moving the unique_ptr into the list leaves the entry at the same address, so this pointer
    // stays good and also serves as the key for Forget.
    Entry* raw = entry.get();
    QObject::connect(child, &QObject::destroyed, frame, [this, raw] { Forget(raw); });
    // The tab follows the view's title (a count of held images, a loading share).
    QObject::connect(entry->view, &QWidget::windowTitleChanged, frame,
                     [frame, view = entry->view] { frame->ControlBars().RenameTab(view); });
    QObject::connect(child, &CChildFrame::tabMenuRequested, entry->view,
                     [view = entry->view](const QPoint& at) { view->ShowTabMenu(at); });
    // Listed before the opening is completed, so that Find, ViewOf and ActiveDocument already know
    // the document during the calls below.
    entries_.push_back(std::move(entry));
    raw->doc->CompleteOpen(false);
    raw->view->OnUpdate();
    raw->view->UpdateTitle();
    child->ActivateFrame(CDCMDoc::GetOpenDocuments());
    return raw;
}

void StudyDocuments::Forget(Entry* entry) {
    const auto at = std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
    if (at == entries_.end()) return;
    std::unique_ptr<Entry> gone = std::move(*at);
    // The entry leaves the list before its document is closed, so counts and searches made during
    // the closing no longer see it. The local pointer keeps it alive until then, and the tabs are
    // updated last, from the shortened list.
    entries_.erase(at);
    // The view went with its frame.
    gone->doc->SetFirstView(nullptr);
    gone->doc->OnCloseDocument();
    gone.reset();
    if (CMainFrame* frame = frame_ ? frame_() : nullptr) frame->ControlBars().UpdateTabs();
}

bool StudyDocuments::HasSeries(DocumentHandle& handle) {
    Entry* entry = Find(handle);
    return entry && entry->doc->Count() > 0;
}

void StudyDocuments::Close(DocumentHandle& handle) {
    // Only asks the frame to close; the entry stays listed until the frame is destroyed.
    if (Entry* entry = Find(handle); entry && entry->frame) entry->frame->close();
}

std::string StudyDocuments::Title(DocumentHandle& handle) {
    Entry* entry = Find(handle);
    return entry ? entry->doc->GetTitle() : std::string();
}

void StudyDocuments::UpdateDatabase(DocumentHandle& handle, int mode) {
    if (Entry* entry = Find(handle)) entry->doc->UpdateDatabase(mode, SeriesHost().Database());
}

void StudyDocuments::DocumentOpened(DocumentHandle& handle) {
    CMainFrame* frame = frame_ ? frame_() : nullptr;
    Entry* entry = Find(handle);
    if (!frame || !entry) return;
    BindFrameToolBar(*frame);
    frame->ControlBars().OnDocumentCountChanged(true);
    frame->ControlBars().UpdateTabs();
    // The bars show the active document, so one opened in the background must not overwrite them.
    if (ActiveDocument() == entry->doc.get()) entry->doc->UpdateControlBars(true);
}

void StudyDocuments::BindFrameToolBar(CMainFrame& frame) {
    IEToolBar* bar = frame.ControlBars().toolBar;
    // Each tool bar is bound once; a different bar is bound anew.
    if (!bar || bar == boundToolBar_) return;
    boundToolBar_ = bar;
    // The view is looked up at each call, so the buttons follow the active document. The weak
    // pointer makes the callback return null once this object is gone.
    BindToolBar(*bar, [self = std::weak_ptr<StudyDocuments*>(self_)]() -> CDCMView* {
        const auto documents = self.lock();
        if (!documents) return nullptr;
        CDCMDoc* doc = (*documents)->ActiveDocument();
        return doc ? (*documents)->ViewOf(*doc) : nullptr;
    });
}

void StudyDocuments::OfferRecords(Array<DICOMRecord>& records) { CDCMDoc::OfferRecords(records, nullptr); }

void StudyDocuments::AddRecords(DocumentHandle& handle, Array<DICOMRecord>& records) {
    if (Entry* entry = Find(handle)) entry->doc->AddRecords(records);
}

bool StudyDocuments::IsClosedStudy(const DICOMRecord& record) {
    // A record without a study UID never counts as closed.
    const char* uid = record.GetField(rec::StInstUID);
    return uid && closedStudies_.count(uid) > 0;
}

CDCMDoc* StudyDocuments::ActiveDocument() {
    CMainFrame* frame = frame_ ? frame_() : nullptr;
    QMdiSubWindow* active = frame ? frame->MdiArea().activeSubWindow() : nullptr;
    for (const auto& entry : entries_)
        if (entry->frame && entry->frame.data() == active) return entry->doc.get();
    return nullptr;
}

DocumentHandle* StudyDocuments::Active() {
    CDCMDoc* doc = ActiveDocument();
    for (const auto& entry : entries_)
        if (entry->doc.get() == doc && doc) return entry.get();
    return nullptr;
}

void StudyDocuments::CloseAll() {
    // Works on a copy, since closing a frame can remove its entry from entries_. A frame destroyed
    // along the way turns null in the copy and is skipped.
    std::vector<QPointer<CChildFrame>> frames;
    for (const auto& entry : entries_) frames.push_back(entry->frame);
    for (auto& f : frames)
        if (f) f->close();
}

void StudyDocuments::CloseAllButActive() {
    CDCMDoc* active = ActiveDocument();
    std::vector<QPointer<CChildFrame>> frames;
    for (const auto& entry : entries_)
        if (entry->doc.get() != active) frames.push_back(entry->frame);
    for (auto& f : frames)
        if (f) f->close();
}

void StudyDocuments::RefreshActiveView() {
    if (CDCMDoc* doc = ActiveDocument()) {
        doc->RefreshView(true);
        doc->UpdateControlBars(true);
        if (CDCMView* view = ViewOf(*doc)) view->UpdateTitle();
    }
}

void StudyDocuments::SetLoadMessages(bool on) { CDCMDoc::SetLoadMessages(on); }

int StudyDocuments::DocumentCount() { return static_cast<int>(entries_.size()); }

void StudyDocuments::UpdateControls(int number, int count, int field, const DICOMRecord* record,
                                    const std::string& text) {
    if (CMainFrame* frame = frame_ ? frame_() : nullptr)
        frame->ControlBars().UpdateControls(number, count, field, record, text);
}

void StudyDocuments::DocumentCountChanged(bool opened) {
    if (CMainFrame* frame = frame_ ? frame_() : nullptr) frame->ControlBars().OnDocumentCountChanged(opened);
}

void StudyDocuments::SetStatusText(const std::string& text) {
    CMainFrame* frame = frame_ ? frame_() : nullptr;
    if (!frame) return;
    CMultiStatusBar& bar = frame->StatusBar();
    // Writes to one pane per monitor, five apart: with three monitors these are panes 0, 5 and 10.
    for (int group = 0; group < bar.MonitorCount(); ++group) bar.SetText(group * 5, text);
}

void StudyDocuments::BringToForeground() {
    if (CMainFrame* frame = frame_ ? frame_() : nullptr) frame->activateWindow();
}

void StudyDocuments::CloseDocument(CDCMDoc& document) {
    for (const auto& entry : entries_)
        if (entry->doc.get() == &document && entry->frame) {
            // Later: the document's own command is still running.
            QMetaObject::invokeMethod(entry->frame.data(), "close", Qt::QueuedConnection);
            return;
        }
}

void StudyDocuments::NoteStudyClosed(const DICOMRecord& record) {
    // Empty UIDs are left out, otherwise IsClosedStudy would treat all records with an empty UID
    // as one closed study.
    if (const char* uid = record.GetField(rec::StInstUID); uid && *uid) closedStudies_.insert(uid);
}

}  // namespace ws
