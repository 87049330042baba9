#pragma once
// The seam between the application and its documents: what CDCMApp asks
// of the study documents (CDCMDoc's static operations and the few of its
// study it needs), installed once by the program. Until the documents
// exist, NoDocuments answers for them: no file opens as a document, which
// the application reports as it reports an unreadable file.
//
// Every operation runs on the GUI thread.

#include "ws/foundation/Array.h"
#include "ws/records/DICOMRecord.h"

#include <memory>
#include <string>

namespace ws {

// A document, opaque to the application.
class DocumentHandle {
public:
    virtual ~DocumentHandle() = default;
};

// The series read from one file, before a document takes it.
class SeriesHandle {
public:
    virtual ~SeriesHandle() = default;
};

class IDocumentTemplate {
public:
    virtual ~IDocumentTemplate() = default;
    // The file as a DICOM file, else as a picture; null when it is neither.
    virtual std::unique_ptr<SeriesHandle> ReadSeries(const std::string& path) = 0;
    // True when the open documents took every image of the series.
    virtual bool OfferSeries(SeriesHandle& series) = 0;
    // A new document for the series; null when none could be made.
    virtual DocumentHandle* CreateFromSeries(std::unique_ptr<SeriesHandle> series) = 0;
    virtual bool HasSeries(DocumentHandle& document) = 0;
    virtual void Close(DocumentHandle& document) = 0;
    virtual std::string Title(DocumentHandle& document) = 0;
    // Study::UpdateDatabase: 0 attach, 1 import, 2 remove.
    virtual void UpdateDatabase(DocumentHandle& document, int mode) = 0;
    // After a document came: control bars and the current record.
    virtual void DocumentOpened(DocumentHandle& document) = 0;
    // Records offered to the open documents; taken ones leave the list.
    virtual void OfferRecords(Array<DICOMRecord>& records) = 0;
    // The document takes the records of its own study from the list.
    virtual void AddRecords(DocumentHandle& document, Array<DICOMRecord>& records) = 0;
    // True when the user closed the study's document in this session: its
    // late images stay in the database and open no document again.
    virtual bool IsClosedStudy(const DICOMRecord&) { return false; }
    virtual DocumentHandle* Active() = 0;
    // 33177 and 33178.
    virtual void CloseAll() = 0;
    virtual void CloseAllButActive() = 0;
    // After an import: the active view repainted, its bars and title.
    virtual void RefreshActiveView() = 0;
    // The load-message switch: off around the imports the application runs.
    virtual void SetLoadMessages(bool on) = 0;
    virtual int DocumentCount() = 0;
};

// No documents yet: nothing opens, nothing is offered or taken.
class NoDocuments final : public IDocumentTemplate {
public:
    std::unique_ptr<SeriesHandle> ReadSeries(const std::string&) override { return nullptr; }
    bool OfferSeries(SeriesHandle&) override { return false; }
    DocumentHandle* CreateFromSeries(std::unique_ptr<SeriesHandle>) override { return nullptr; }
    bool HasSeries(DocumentHandle&) override { return false; }
    void Close(DocumentHandle&) override {}
    std::string Title(DocumentHandle&) override { return {}; }
    void UpdateDatabase(DocumentHandle&, int) override {}
    void DocumentOpened(DocumentHandle&) override {}
    void OfferRecords(Array<DICOMRecord>&) override {}
    void AddRecords(DocumentHandle&, Array<DICOMRecord>&) override {}
    DocumentHandle* Active() override { return nullptr; }
    void CloseAll() override {}
    void CloseAllButActive() override {}
    void RefreshActiveView() override {}
    void SetLoadMessages(bool) override {}
    int DocumentCount() override { return 0; }
};

}  // namespace ws
