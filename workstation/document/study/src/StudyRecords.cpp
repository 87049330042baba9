// How arriving records, loaded series and files are grouped into the series
// of the study, the pending records, removal, the database hand-over, the
// title, the note and the export of the series.

#include "ws/dicomdata/DICOMObject.h"
#include "ws/image/ImageHost.h"
#include "ws/series/SeriesHost.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/study/Study.h"

#include <algorithm>
#include <cstdio>

namespace ws {

namespace {

constexpr char kReady[] = "Ready";
constexpr int kMemoryLoadToCollapse = 80;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever. It also means that text formed by a replacement is not looked at
    // again in the same pass.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void Trim(std::string& text) {
    const char* blanks = "\n\r\t ";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text made of blanks alone has no first character to keep and becomes empty.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// The first image of the first series stands for the whole study: a record fits if its study-level
// keys agree. While there is no such image, any record is accepted.
bool Study::CanAccept(const DICOMRecord& record) {
    if (Count() == 0 || First()->element.Count() == 0) return true;
    return First()->element.First()->element.record.CompareKeys(record, kLevelStudy) == 0;
}

bool Study::IsDuplicate(const DICOMRecord& record) {
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        // A series whose first image differs at series level cannot hold the record and is skipped
        // without searching its images.
        if (series.Count() > 0 && series.First()->element.record.CompareKeys(record, kLevelSeries) != 0) continue;
        if (series.HasImageRecord(record)) return true;
    }
    for (Array<DICOMRecord>::Node* p = pendingRecords.First(); p; p = p->next)
        if (p->element.CompareKeys(record, kLevelImage) == 0) return true;
    return false;
}

// Takes the records that belong to this study out of the list; those of other studies stay in it
// for the caller. Existing series are offered the records first, then new series are made for the
// rest. The result counts the records that left the list, but while holdIncoming is set it is 0
// even though records were moved to the pending ones.
int Study::AddRecords(Array<DICOMRecord>& records) {
    const int entry = static_cast<int>(records.Count());
    if (entry <= 0) return 0;
    if (holdIncoming) {
        for (int i = 0; i <= records.LastIndex();) {
            DICOMRecord& record = *records.At(static_cast<std::uint32_t>(i));
            if (!CanAccept(record)) {
                ++i;
            } else {
                // A duplicate is not stored, yet it leaves the list as well, since it belongs to
                // this study.
                if (!IsDuplicate(record)) pendingRecords.Add(record);
                records.Remove(static_cast<std::uint32_t>(i));
            }
        }
        return 0;
    }
    // Noted before anything arrives and applied to all images at the end, so new images show or
    // hide their texts like the first one did.
    const bool overlay = GetOverlayShown();
    Series* noted = currentSeries >= 0 && currentSeries <= LastIndex() ? At(static_cast<std::uint32_t>(currentSeries))
                                                                        : nullptr;
    for (int i = 0; i < static_cast<int>(Count()) && records.Count() > 0; ++i) {
        Series& series = *At(static_cast<std::uint32_t>(i));
        const bool hadImages = series.Count() > 0;
        std::int64_t low = 0, high = 0;
        if (Image* image = hadImages ? series.CurrentImage() : nullptr) low = image->displayLow, high = image->displayHigh;
        // The loop changes the current series as it goes; the one noted above is selected again at
        // the end.
        SetCurrentSeries(i);
        if (!series.TakeRecords(records)) continue;
        if (hadImages) {
            // Gives the enlarged series the display range its current image had before the new
            // records came in.
            series.SetDisplayRange(low, high);
            series.AlignImageRects();
        }
        // Images that do not fit the series after all are moved out at once.
        SplitSeries(i);
    }
    for (int j = 0; j < static_cast<int>(records.Count());) {
        DICOMRecord& record = *records.At(static_cast<std::uint32_t>(j));
        if (Count() > 0 && First()->element.Count() > 0 &&
            record.CompareKeys(First()->element.First()->element.record, kLevelStudy) != 0) {
            ++j;
            continue;
        }
        // The records before j belong to other studies and stay.
        Array<DICOMRecord> tail(1);
        while (records.LastIndex() >= j) tail.TakeFrom(records, j);
        // All records from j on are now in tail, and what the new series does not take comes back
        // behind the others. With records A, B, C and only A from another study, j is 1: if the
        // series takes B, C returns to place 1. As j does not advance, each round relies on
        // TakeRecords using up at least one record.
        Series& added = AppendSeries();
        const bool took = added.TakeRecords(tail);
        while (tail.Count() > 0) records.TakeFrom(tail, 0);
        if (took) SplitSeries(LastIndex());
        else if (added.Count() == 0) {
            Remove(static_cast<std::uint32_t>(LastIndex()));
            // Nothing of this record could be read: it was dropped all the same.
        }
    }
    UnloadIdleSeries(nullptr);
    layoutDirty = true;
    RefreshImageStates();
    SetOverlayShown(overlay);
    const int taken = entry - static_cast<int>(records.Count());
    if (taken > 0) {
        // Applied only when something arrived, and after the series are complete, because the
        // protocol is looked up by the current image's record.
        ApplyHangingProtocol();
        NumberSeries();
    }
    if (noted) SelectSeries(noted);
    return taken > 0 ? taken : 0;
}

int Study::TakePendingRecords() {
    if (pendingRecords.Count() == 0) return 0;
    const bool hold = holdIncoming;
    // With the flag still set, AddRecords would only sort the pending records back into the
    // pending list it is reading from.
    holdIncoming = false;
    const int taken = AddRecords(pendingRecords);
    // Whatever AddRecords left behind is discarded here.
    pendingRecords.RemoveAll();
    holdIncoming = hold;
    return taken;
}

// Moves one image that does not fit its series into another that accepts it, or into a new series.
// A negative s or k means the last one. Returns true if the image left its series; a series with a
// single image is left alone.
bool Study::SplitOutImage(int s, int k) {
    if (s < 0) s = LastIndex();
    if (s < 0 || s > LastIndex()) return false;
    Series& series = *At(static_cast<std::uint32_t>(s));
    if (series.Count() <= 1) return false;
    if (k < 0) k = series.LastIndex();
    if (k > series.LastIndex()) return false;
    Image& image = *series.At(static_cast<std::uint32_t>(k));
    if (series.Accepts(image)) return false;
    layoutDirty = true;
    int i = 0;
    for (Node* n = First(); n; n = n->next, ++i) {
        if (i == s || !n->element.Accepts(image)) continue;
        n->element.TakeFrom(series, k);
        n->element.repaint = true;
        series.SetCurrentImage(series.currentImage, false);
        series.repaint = true;
        return true;
    }
    Array<DICOMRecord> one(1);
    // The record is put aside before the removal below, because image refers to an element inside
    // the series.
    one.Add(image.record);
    const int current = series.currentImage;
    series.Remove(static_cast<std::uint32_t>(k));
    // The removal may have taken the last place, so the current index is pulled back to the new
    // end.
    series.currentImage = std::min(current, series.LastIndex());
    series.repaint = true;
    AppendSeries().TakeRecords(one);
    if (Last()->element.Count() == 0) Remove(static_cast<std::uint32_t>(LastIndex()));
    return true;
}

int Study::SplitSeries(int index) {
    if (index < 0 || index > LastIndex()) {
        // An index out of range, such as -1, splits every series. The limit is read afresh each
        // time, so series added on the way are visited too. The result is then 0, not the number
        // of moves.
        for (int i = 0; i <= LastIndex(); ++i) SplitSeries(i);
        return 0;
    }
    Series& series = *At(static_cast<std::uint32_t>(index));
    int moved = 0;
    // Starts at 1, so image 0 stays as the one the series is built on. After a move k is not
    // advanced, because the next image has slipped into its place.
    for (int k = 1; k <= series.LastIndex();) {
        if (SplitOutImage(index, k)) ++moved;
        else ++k;
    }
    return moved;
}

// Merges an already loaded series into the study and returns how many images left it. A result of
// 0 can also mean that the images were turned into pending records. seriesIndex receives the place
// of the series that took images, or -1.
int Study::AddSeries(Series& loaded, int* seriesIndex) {
    if (seriesIndex) *seriesIndex = -1;
    Image* current = loaded.CurrentImage();
    if (loaded.Count() == 0 || !current || !CanAccept(current->record)) return 0;
    const int entry = static_cast<int>(loaded.Count());
    // Walking backwards keeps the indices still to be visited valid while images are removed.
    for (int i = loaded.LastIndex(); i >= 0; --i)
        if (IsDuplicate(loaded.At(static_cast<std::uint32_t>(i))->record)) loaded.Remove(static_cast<std::uint32_t>(i));
    if (loaded.Count() == 0) return 0;
    // Keeps only the records for TakePendingRecords and empties the loaded series.
    auto makePending = [&] {
        for (Array<Image>::Node* n = loaded.First(); n; n = n->next) pendingRecords.Add(n->element.record);
        loaded.RemoveAll();
        loaded.currentImage = -1;
    };
    if (holdIncoming) {
        makePending();
        return 0;
    }
    const bool overlay = GetOverlayShown();
    Series* noted = currentSeries >= 0 && currentSeries <= LastIndex() ? At(static_cast<std::uint32_t>(currentSeries))
                                                                        : nullptr;
    int i = 0;
    for (Node* n = First(); n && loaded.Count() > 0; n = n->next, ++i) {
        if (!n->element.Accepts(loaded.First()->element)) continue;
        // When the host preloads studies, images for a series that already has some wait as
        // records instead of being merged now.
        if (StudyHost().PreloadStudy() && n->element.Count() > 0) {
            makePending();
            return 0;
        }
        if (n->element.MergeFrom(loaded) && seriesIndex) *seriesIndex = i;
    }
    if (loaded.Count() > 0) {
        Series& added = AppendSeries();
        Series* addedPtr = &added;
        if (added.MergeFrom(loaded) && added.Count() > 0) {
            if (Count() > 1) Sort(
                [](const Series* a, const Series* b) {
                    return Series::Compare(const_cast<Series*>(a), const_cast<Series*>(b));
                },
                true);
            // Looked up by pointer, because sorting may have moved the new series away from the
            // end.
            if (seriesIndex) *seriesIndex = IndexOf(addedPtr);
        } else {
            Remove(static_cast<std::uint32_t>(LastIndex()));
        }
    }
    UnloadIdleSeries(nullptr);
    layoutDirty = true;
    RefreshImageStates();
    SetOverlayShown(overlay);
    const int taken = entry - static_cast<int>(loaded.Count());
    if (taken <= 0) return 0;
    ApplyHangingProtocol();
    NumberSeries();
    if (noted) SelectSeries(noted);
    return taken;
}

// Adds one file to the study. False means that it could not be read or belongs to another study; a
// file that is already present counts as success and is not added again.
bool Study::LoadFile(const char* path) {
    if (!path) return false;
    if (Count() == 0) {
        // The first file has no study to be compared with, so the series reads it directly. If
        // that fails, the empty series is removed again.
        if (!AppendSeries().AddImageFile(path)) Remove(static_cast<std::uint32_t>(LastIndex()));
        NumberSeries();
        return Count() > 0;
    }
    DICOMObject data;
    if (!data.LoadFile(path, false)) return false;
    DICOMRecord record;
    record.LoadFromObject(data, path);
    if (!CanAccept(record)) return false;
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        // The first series that is empty or agrees at series level decides the outcome; no later
        // one is tried.
        if (series.Count() > 0 && series.First()->element.record.CompareKeys(record, kLevelSeries) != 0) continue;
        if (series.HasImageRecord(record)) return true;
        if (!series.AddObject(path, data)) return false;
        NumberSeries();
        return true;
    }
    if (!AppendSeries().AddObject(path, data)) {
        Remove(static_cast<std::uint32_t>(LastIndex()));
        return false;
    }
    NumberSeries();
    return true;
}

// Without keep, the current series is expanded and the others are collapsed only when the memory
// load is above 80. With keep, all series but that one and the current one are collapsed whatever
// the load.
bool Study::UnloadIdleSeries(Series* keep) {
    const int load = StudyHost().MemoryLoad();
    Series* current = currentSeries >= 0 && currentSeries <= LastIndex() ? At(static_cast<std::uint32_t>(currentSeries))
                                                                          : nullptr;
    for (Node* n = First(); n; n = n->next) {
        Series& series = n->element;
        if (!keep) {
            if (&series == current) series.SetCollapsed(false);
            else if (load > kMemoryLoadToCollapse) series.SetCollapsed(true);
        } else if (&series != keep && &series != current) {
            series.SetCollapsed(true);
        }
    }
    return true;
}

// Modes 0 and 1 work on the selected images of all series, 2 and 3 are passed to the current
// series, and 4 and 5 drop the current series as a whole. Modes 1 and 5 also update the database
// for a series before it is dropped. Without a database nothing is removed.
bool Study::RemoveImages(int mode) {
    Series* current = CurrentSeries();
    DICOMDatabase* database = SeriesHost().Database();
    if (!current || !database) return false;
    if (mode == 2 || mode == 3) {
        if (!current->RemoveImages(mode)) return false;
        if (current->Count() > 0) {
            if (current->referenceFlag) SyncSeriesPositions(true);
        } else {
            Remove(static_cast<std::uint32_t>(currentSeries));
            // The index may now lie past the end; selecting it again clamps it and marks the
            // series that took the place.
            SetCurrentSeries(currentSeries);
        }
        layoutDirty = true;
        return true;
    }
    if (mode < 0 || mode > 5) return false;
    std::vector<Series*> synced;
    CollectSyncedSeries(synced);
    // The pointer is taken out of the list before the series goes, so RestoreSync does not compare
    // against a series that no longer exists.
    auto drop = [&](int index) {
        Series* gone = At(static_cast<std::uint32_t>(index));
        synced.erase(std::remove(synced.begin(), synced.end(), gone), synced.end());
        Remove(static_cast<std::uint32_t>(index));
    };
    if (mode <= 1) {
        if (!HasSelectedImages()) return false;
        for (int i = 0; i <= LastIndex();) {
            Series& series = *At(static_cast<std::uint32_t>(i));
            // A fully selected series is dropped whole instead of image by image. After a drop i
            // stays, because the next series has moved into its place.
            if (series.IsFullySelected()) {
                if (mode == 1) series.UpdateDatabase(database, 2);
                drop(i);
                continue;
            }
            if (series.HasSelectedImages()) series.RemoveImages(mode);
            if (series.Count() == 0) {
                drop(i);
                continue;
            }
            ++i;
        }
    } else {
        if (mode == 5) current->UpdateDatabase(database, 2);
        drop(currentSeries);
    }
    if (Count() > 0) {
        UpdateLayout(true);
        GetCurrentImage();
        RestoreSync(synced);
    } else {
        // With no series left this sets currentSeries to -1.
        SetCurrentSeries(0);
    }
    return true;
}

void Study::UpdateDatabase(int mode, DICOMDatabase* database) {
    for (Node* n = First(); n; n = n->next) n->element.UpdateDatabase(database, mode);
}

std::string Study::GetTitle() {
    std::string title;
    if (Count() > 0)
        if (Image* image = First()->element.CurrentImage()) title = image->record.GetDescription(63, false);
    if (title.size() > 63) title.resize(63);
    // The caret separates the parts of a DICOM person name, so "A^B" becomes "A, B". The cut to 63
    // comes first, so the finished title can be longer than that.
    ReplaceAll(title, "^", ", ");
    for (std::size_t at = title.find("  "); at != std::string::npos; at = title.find("  ", at)) title.erase(at, 2);
    ReplaceAll(title, " ,", ",");
    ReplaceAll(title, " .", ".");
    return title;
}

// Cleans the text in place, so the caller sees the stored form, then writes it to the database and
// to the images of the study.
void Study::StoreNote(std::string& text) {
    Image* image = GetCurrentImage();
    if (!image) return;
    ImageHost().ShowStatusProgress(0, kUpdatingImageDatabase);
    Trim(text);
    if (text.empty()) text = "<Empty>";
    // In DICOM, * and ? are wildcards in matching and the backslash separates multiple values, so
    // none of them may stay in the stored text.
    std::replace(text.begin(), text.end(), '*', '.');
    std::replace(text.begin(), text.end(), '\\', '/');
    ReplaceAll(text, "??", "?");
    ReplaceAll(text, "?", "(question)");
    const std::string studyUid = image->record.GetField(rec::StInstUID);
    if (DICOMDatabase* database = SeriesHost().Database()) database->SetStudyDescription(studyUid.c_str(), text.c_str(), false);
    ImageHost().ShowStatusProgress(0, kUpdatingCurrentStudy);
    SetStudyDescriptionOfImages(text.c_str());
    // Comes after the database has been written, so that the refresh reads the new description and
    // not the old one.
    for (Node* n = First(); n; n = n->next) n->element.RefreshFromDatabase();
    ImageHost().ShowStatusProgress(0, kReady);
}

bool Study::GetNote(std::string& out) {
    Image* image = GetCurrentImage();
    if (!image) return false;
    // Synchronising works on a copy, so asking for the note does not change the record of the
    // image.
    DICOMRecord copy = image->record;
    if (DICOMDatabase* database = SeriesHost().Database()) database->SyncRecord(copy, false, false);
    out = copy.GetField(rec::StDescr);
    if (out.size() > rec::kMaxFieldText) out.resize(rec::kMaxFieldText);
    Trim(out);
    if (out.empty()) out = "<Empty>";
    return true;
}

void Study::SetStudyDescriptionOfImages(const char* text) {
    if (!text) return;
    for (Node* n = First(); n; n = n->next) n->element.SetRecordField(rec::StDescr, text);
}

void Study::SetOverlayShown(bool shown) {
    for (Node* n = First(); n; n = n->next)
        for (Array<Image>::Node* i = n->element.First(); i; i = i->next) i->element.showTexts = shown;
}

bool Study::GetOverlayShown() {
    // The first image speaks for all, which holds as long as the flag is set through
    // SetOverlayShown. An empty study reports false.
    return Count() > 0 && First()->element.Count() > 0 && First()->element.First()->element.showTexts;
}

// Exports the current series for scope 0 or 1 and all series for a higher scope. An empty study
// counts as success; the result is false as soon as one series fails.
bool Study::SaveSeries(int kind, const std::string& basePath, int scope, bool text, int quality,
                       ExportReport* report) {
    if (Count() == 0) return true;
    int from = 0, to = LastIndex();
    if (scope <= 1) {
        if (currentSeries < 0) return false;
        from = to = currentSeries;
    }
    bool ok = true;
    for (int i = from; i <= to; ++i) {
        Series& series = *At(static_cast<std::uint32_t>(i));
        // A collapsed series is expanded for the export and collapsed again afterwards, so at most
        // one extra series at a time stays expanded because of it.
        const bool back = series.SetCollapsed(false) > 0;
        std::string path = basePath;
        if (Count() > 1 && !basePath.empty()) {
            char suffix[16];
            // Numbers the files from 1, so the third series gets "_003". The suffix is used even
            // if only the current series is saved, as long as the study has several.
            std::snprintf(suffix, sizeof suffix, "_%03d", i + 1);
            path += suffix;
        }
        if (report && kind >= 0 && kind <= 2) {
            // Every series is tried: one that fails keeps no other from being saved.
            const int selection = scope == 0 ? 0 : scope == 3 ? 3 : 2;
            std::vector<std::string> files;
            if (!series.ExportImages(&files, kind, path, selection, text, quality, report)) ok = false;
        } else if (ok) {
            // On this path the first failure stops further exports, though the loop still runs to
            // its end.
            ok = StudyHost().ExportSeries(series, kind, path, scope, text, quality);
        }
        if (back) series.SetCollapsed(true);
    }
    return ok;
}

}  // namespace ws
