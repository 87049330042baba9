#pragma once
// The study documents as the application opens them: each a CDCMDoc with
// its study view in a child frame of the main frame's MDI area, under the
// tab strip. It is the application's document template and the documents'
// host (the control bars, the status bar, the active document, closing).
// GUI thread only.

#include "ws/app/DocumentTemplate.h"
#include "ws/doc/DocumentView.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ws {

class IEToolBar;

class CChildFrame;
class CDCMDoc;
class CDCMView;
class CMainFrame;

class StudyDocuments : public IDocumentTemplate, public IDocumentHost {
public:
    // The frame is asked for when a document comes (the application makes
    // it during its start); openingRecent says when a recent file opens.
    StudyDocuments(std::function<CMainFrame*()> frame, std::function<bool()> openingRecent = {});
    ~StudyDocuments() override;

    // IDocumentTemplate
    std::unique_ptr<SeriesHandle> ReadSeries(const std::string& path) override;
    bool OfferSeries(SeriesHandle& series) override;
    DocumentHandle* CreateFromSeries(std::unique_ptr<SeriesHandle> series) override;
    bool HasSeries(DocumentHandle& document) override;
    void Close(DocumentHandle& document) override;
    std::string Title(DocumentHandle& document) override;
    void UpdateDatabase(DocumentHandle& document, int mode) override;
    void DocumentOpened(DocumentHandle& document) override;
    void OfferRecords(Array<DICOMRecord>& records) override;
    void AddRecords(DocumentHandle& document, Array<DICOMRecord>& records) override;
    bool IsClosedStudy(const DICOMRecord& record) override;
    DocumentHandle* Active() override;
    void CloseAll() override;
    void CloseAllButActive() override;
    void RefreshActiveView() override;
    void SetLoadMessages(bool on) override;
    int DocumentCount() override;

    // IDocumentHost
    void UpdateControls(int number, int count, int field, const DICOMRecord* record,
                        const std::string& text) override;
    void DocumentCountChanged(bool opened) override;
    void SetStatusText(const std::string& text) override;
    CDCMDoc* ActiveDocument() override;
    void UpdateMainWindowTitle() override {}
    void BringToForeground() override;
    void CloseDocument(CDCMDoc& document) override;
    void NoteStudyClosed(const DICOMRecord& record) override;
    bool OpeningRecentFile() override { return openingRecent_ && openingRecent_(); }

    CDCMView* ViewOf(const CDCMDoc& document) const;

private:
    struct Entry;
    Entry* Find(const DocumentHandle& handle);
    void Forget(Entry* entry);

    // The frame's tool bar runs its commands in the active document's view;
    // bound once, when the first document opens (the frame exists by then).
    void BindFrameToolBar(CMainFrame& frame);

    std::function<CMainFrame*()> frame_;
    IEToolBar* boundToolBar_ = nullptr;
    // What the tool bar's binding holds of this object: emptied first when
    // it goes, since the bar (the frame's) may outlive it.
    std::shared_ptr<StudyDocuments*> self_ = std::make_shared<StudyDocuments*>(this);
    std::function<bool()> openingRecent_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::set<std::string> closedStudies_;
};

}  // namespace ws
