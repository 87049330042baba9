/*
 * Carries out what the user does to an open study: opening a file, taking in further images,
 * closing or deleting images, and saving. OpenFile loads a path and hands over to CompleteOpen,
 * which first offers the image's record to the other open documents, then adds stored records and
 * redraws. Records and series go round the open documents, and one counts as taken once it has
 * left the caller's list. Adding and removing images do nothing until the view is set. OnCommand
 * and SaveAs set holdIncoming before they act.
 */
#include "ws/doc/DCMDoc.h"

#include "platform/Prompt.h"
#include "ws/series/SeriesHost.h"
#include "ws/studydb/DICOMDatabase.h"

#include <cmath>
#include <cstdio>

namespace ws {
namespace {

// One flag for all documents. Turning it off silences just the message about a file that is not in
// DICOM format; an empty path or a file without images is still reported.
bool g_loadMessages = true;

void Tell(const std::string& text, platform::PromptIcon icon) {
    platform::CurrentPrompt().Ask({"", text, platform::PromptButtons::Ok, icon});
}

bool AskYesNo(const char* question) {
    return platform::CurrentPrompt().Ask({"", question, platform::PromptButtons::YesNo, platform::PromptIcon::Question}) ==
           platform::PromptAnswer::Yes;
}

// Ties a command to its question and to the code RemoveImages takes. Even codes close, and the odd
// code one higher deletes the same target: 2 closes the current image, 3 deletes it.
struct RemoveCommand {
    int id, code;
    const char* question;
};
constexpr RemoveCommand kRemoveCommands[] = {
    {doccmd::kCloseSelected, 0, "Do you want to close all selected images ?"},
    {doccmd::kCloseImage, 2, "Do you want to close current image ?"},
    {doccmd::kCloseSeries, 4, "Do you want to close current series ?"},
    {doccmd::kDeleteSelected, 1, "Do you want to permanently delete all selected images ?"},
    {doccmd::kDeleteImage, 3, "Do you want to permanently delete current image ?"},
    {doccmd::kDeleteSeries, 5, "Do you want to permanently delete current series ?"},
};

}  // namespace

void CDCMDoc::SetLoadMessages(bool on) { g_loadMessages = on; }
bool CDCMDoc::LoadMessages() { return g_loadMessages; }

// --- opening ---

bool CDCMDoc::OpenFile(const char* path) {
    if (!path || !*path) {
        Tell(kCannotOpenAFile, platform::PromptIcon::None);
        opened = false;
        return false;
    }
    if (!LoadFile(path)) {
        if (g_loadMessages) Tell(std::string(path) + kNotInDicomFormat, platform::PromptIcon::Information);
        opened = false;
        return false;
    }
    return CompleteOpen(true);
}

// Offers a copy of the current image's record to the other documents. A document that takes it
// removes it from the list, so an empty list afterwards means the study is open elsewhere.
bool CDCMDoc::IsTakenElsewhere() {
    Image* image = GetCurrentImage();
    if (!image) return false;
    Array<DICOMRecord> one;
    one.AddNew()->element.Copy(image->record);
    OfferRecords(one, this);
    return one.Count() == 0;
}

bool CDCMDoc::CompleteOpen(bool checkImages) {
    if (checkImages) {
        Series* series = CurrentSeries();
        if (!series || series->Count() == 0) {
            Tell(kNoImageData, platform::PromptIcon::Information);
            opened = false;
            return false;
        }
        // A file of a study already open joins it: no second window.
        if (IsTakenElsewhere()) {
            opened = false;
            return false;
        }
    }
    IDocumentHost* host = DocumentHost();
    Image* image = GetCurrentImage();
    if (image && host && host->OpeningRecentFile()) {
        if (DICOMDatabase* database = SeriesHost().Database()) {
            DICOMRecord query;
            // Only the study UID is set, so that the search is not narrowed to the opened file's
            // own series or image.
            query.SetField(rec::StInstUID, image->record.GetField(rec::StInstUID));
            Array<DICOMRecord> found;
            database->FindRecords(query, found, 2, 0);
            AddRecords(found);
        }
    }
    // Fetched again because AddRecords may have added images to the series or reordered it, and
    // the earlier pointer must not be relied on.
    image = GetCurrentImage();
    if (image && host) {
        const int expected = host->TakeExpectedStudy(image->record);
        // Zero or less leaves expectedImages alone. A positive number makes later arrivals update
        // the title even when none was held back.
        if (expected > 0) expectedImages = expected;
    }
    ApplyHangingProtocol();
    RefreshView(true);
    if (Series* series = CurrentSeries()) series->SetCurrentImage(series->Count() > 0 ? 0 : -1, false);
    UpdateControlBars(false);
    if (host) host->BringToForeground();
    return true;
}

bool CDCMDoc::OnNewDocument(Series* handOver) {
    if (handOver) AddSeries(*handOver);
    return Count() > 0;
}

void CDCMDoc::AddSeries(Series& series) {
    if (!view_) return;
    const std::uint32_t seriesBefore = Count(), pendingBefore = pendingRecords.Count();
    int index = -1;
    const int taken = Study::AddSeries(series, &index);
    // Runs before the check of taken, so that images which were merely held back still reach the
    // title.
    if (pendingRecords.Count() != pendingBefore || expectedImages > 0) view_->UpdateTitle();
    if (taken <= 0 || index < 0) return;
    view_->SetTool(1);
    if (GetActive() != this) return;
    const bool synced = SyncSeries(true);
    UpdateControlBars(true);  // the series' count changed under the same image
    if (synced) return;
    // A new series changes the whole view, while images that joined an existing series need just
    // that series redrawn.
    if (Count() != seriesBefore) {
        RefreshView(true);
        return;
    }
    Series* receiving = At(static_cast<std::uint32_t>(index));
    const bool oneAtATime = receiving->imageLayout == kOneSeriesLayout && receiving->Count() > 1;
    InvalidateSeries(receiving, !oneAtATime);
}

void CDCMDoc::AddRecords(Array<DICOMRecord>& records) {
    if (!view_) return;
    const std::uint32_t pendingBefore = pendingRecords.Count();
    const int taken = Study::AddRecords(records);
    if (pendingRecords.Count() != pendingBefore || expectedImages > 0) view_->UpdateTitle();
    if (taken <= 0) return;
    view_->SetTool(1);
    if (GetActive() != this) return;
    if (!SyncSeries(true)) RefreshView(true);
    // The shown image is the same one; its series' count is not.
    UpdateControlBars(true);
}

void CDCMDoc::OfferRecords(Array<DICOMRecord>& records, CDCMDoc* skip) {
    if (records.Count() == 0) return;
    std::vector<CDCMDoc*> documents;
    GetOpenDocuments(&documents);
    for (CDCMDoc* doc : documents) {
        // Earlier documents have first pick; once the list is empty the rest are not asked.
        if (records.Count() == 0) break;
        if (doc != skip) doc->AddRecords(records);
    }
}

void CDCMDoc::OfferSeries(Series& series) {
    if (series.Count() == 0) return;
    std::vector<CDCMDoc*> documents;
    GetOpenDocuments(&documents);
    for (CDCMDoc* doc : documents) {
        if (series.Count() == 0) break;
        doc->AddSeries(series);
    }
}

int CDCMDoc::UnloadIdleSeries(Series* keep) {
    std::vector<CDCMDoc*> documents;
    GetOpenDocuments(&documents);
    // The Study:: qualifier is needed: without it the call would reach this method again and
    // recurse without end. The result counts the documents visited, not the series unloaded.
    for (CDCMDoc* doc : documents) doc->Study::UnloadIdleSeries(keep);
    return static_cast<int>(documents.size());
}

// --- commands ---

void CDCMDoc::OnCommand(int id) {
    // The series the user works on are not rearranged under them.
    holdIncoming = true;
    // The range test relies on the six close and delete ids lying between these two. An id inside
    // the range but not in kRemoveCommands is ignored later.
    if (id >= doccmd::kCloseSelected && id <= doccmd::kDeleteSeries) OnCloseOrDeleteImages(id);
    else if (id == doccmd::kFileSave) OnFileSave();
}

bool CDCMDoc::OnUpdateCommand(int id) {
    if (id == doccmd::kCloseSelected || id == doccmd::kDeleteSelected) return HasSelectedImages();
    return true;
}

void CDCMDoc::OnCloseOrDeleteImages(int id) {
    if (!view_) return;
    const RemoveCommand* command = nullptr;
    for (const RemoveCommand& c : kRemoveCommands)
        if (c.id == id) command = &c;
    if (!command || !AskYesNo(command->question)) return;
    if (RemoveImages(command->code)) {
        view_->SetTool(1);
        RefreshView(true);
    }
    // Checked even when RemoveImages reports no change. Closing stays the last step, since the
    // host may destroy this document in the call.
    if (CountImages(-1) == 0) {
        if (IDocumentHost* host = DocumentHost()) host->CloseDocument(*this);
    }
}

bool CDCMDoc::ReportSave(bool ok, const ExportReport& report) {
    // The two messages are independent. Images kept back because their pixels changed are
    // mentioned, but they do not turn a successful save into a failed one.
    if (report.keptAltered > 0) {
        char text[256];
        std::snprintf(text, sizeof text, kChangedImagesNotSaved, report.keptAltered);
        Tell(text, platform::PromptIcon::Information);
    }
    if (!ok) {
        std::string text = kCannotSaveStudy;
        for (const std::string& file : report.failed) text += "\n" + file;
        Tell(text, platform::PromptIcon::Exclamation);
    }
    return ok;
}

bool CDCMDoc::OnFileSave() {
    // Cancel returns false just as a failed save does, so the result alone does not tell them
    // apart.
    if (platform::CurrentPrompt().Ask({"", kOverwriteOriginals, platform::PromptButtons::OkCancel,
                                       platform::PromptIcon::Question}) != platform::PromptAnswer::Ok)
        return false;
    ExportReport report;
    const bool ok = SaveSeries(0, "", 2, true, -1, &report);
    RefreshView(true);
    return ReportSave(ok, report);
}

bool CDCMDoc::SaveAs(int format, const std::string& path, int scope, bool text, double number) {
    holdIncoming = true;
    // Rounds to the nearest whole number, so 84.5 gives 85. The DICOM formats ignore it and pass
    // -1 or 96 instead.
    const int quality = static_cast<int>(number + 0.5);
    ExportReport report;
    bool ok = false;
    switch (format) {
        case saveas::kDicom: ok = SaveSeries(1, path, scope, text, -1, &report); break;
        case saveas::kCompressedDicom: ok = SaveSeries(1, path, scope, text, 96, &report); break;
        case saveas::kAnonymisedDicom: ok = SaveSeries(2, path, scope, text, -1, &report); break;
        // The picture formats return at once, without the redraw and without ReportSave; a failure
        // reaches the caller through the result.
        case saveas::kBmp: return SaveSeries(4, path, scope, text, quality);
        case saveas::kJpeg: return SaveSeries(5, path, scope, text, quality);
        case saveas::kPgm: return SaveSeries(6, path, scope, text, quality);
        default: return false;  // office documents and AVI: their own exports
    }
    RefreshView(true);
    return ReportSave(ok, report);
}

bool CDCMDoc::SaveToPath(const std::string& path) {
    ExportReport report;
    // ReportSave takes the report by reference, and SaveSeries has finished before its body runs,
    // so it sees the filled report.
    return ReportSave(SaveSeries(1, path, 2, false, -1, &report), report);
}

std::string CDCMDoc::HeaderFilePath() {
    Image* image = GetCurrentImage();
    const char* name = image ? image->record.GetField(rec::Filename) : nullptr;
    // A std::string must not be built from a null pointer, so a missing image or file name becomes
    // an empty string.
    return name ? name : "";
}

void CDCMDoc::OnCloseDocument() {
    IDocumentHost* host = DocumentHost();
    if (!host) return;
    if (Image* image = GetCurrentImage()) host->NoteStudyClosed(image->record);
    // A document whose opening failed has opened set to false and is not counted down.
    if (opened) host->DocumentCountChanged(false);
}

}  // namespace ws
