// What an index tells its database and asks of it.

#include "ws/studydb/StudyIndex.h"

#include "ws/studydb/DICOMDatabase.h"

namespace ws {

// The file's end and the call of WhenFileEnds may come in either order. If a continuation is
// already waiting it runs here; otherwise the answer stays in fileAnswer_ for WhenFileEnds to
// find.
void ArrivalRow::FileEnded(bool durable) {
    std::function<void(bool)> next;
    {
        std::lock_guard lock(lock_);
        fileAnswer_ = durable ? 1 : 0;
        next.swap(next_);
    }
    // Run outside the lock, since the continuation may end this row and End takes the same lock.
    // No member is touched afterwards.
    if (next) next(durable);
}

void ArrivalRow::WhenFileEnds(std::function<void(bool durable)> next) {
    int answer = -1;
    {
        std::lock_guard lock(lock_);
        answer = fileAnswer_;
        // Checked and stored under one lock, so the file cannot end unnoticed between the two. A
        // negative answer means it has not ended yet.
        if (answer < 0) next_ = std::move(next);
    }
    if (answer >= 0) next(answer == 1);
}

// Told under the lock: the waiter may free the row as soon as it sees the
// end.
void ArrivalRow::End(bool stored, bool changed) {
    std::lock_guard lock(lock_);
    stored_ = stored;
    changed_ = changed;
    ended_ = true;
    endedSignal_.notify_one();
}

bool ArrivalRow::Wait(bool& changed) {
    std::unique_lock lock(lock_);
    // The condition is the flag, not the signal, so an End that came before this wait is not
    // missed.
    endedSignal_.wait(lock, [this] { return ended_; });
    changed = changed_;
    return stored_;
}

void StudyIndex::Stored(const DICOMRecord& record, bool studyChanged) {
    database_.SetCurrentRecord(record);
    if (studyChanged) database_.NotifyStudyChange(true, record);
}

// Runs on the waiting thread, which reads the record only after the row has ended; a row that was
// not stored changes no current record and notifies nobody.
bool StudyIndex::AwaitArrivalRecord(ArrivalRow& row) {
    bool changed = false;
    if (!row.Wait(changed)) return false;
    Stored(row.record, changed);
    return true;
}

void StudyIndex::StudyRemoved(const DICOMRecord& row) { database_.NotifyStudyChange(false, row); }

bool StudyIndex::RemoveFile(const char* path) { return database_.RemoveStoredFile(path); }

int StudyIndex::Progress(int percent, const char* text) { return database_.ReportProgress(percent, text, 0); }

DatabaseSettings& StudyIndex::Settings() { return database_.Settings(); }

void StudyIndex::ClearAliasCache() { database_.ClearAliasCache(); }

bool StudyIndex::AliasCacheDecides(const DICOMRecord& record, bool& alias) {
    return database_.AliasCacheDecides(record, alias);
}

void StudyIndex::RememberAlias(const DICOMRecord& found) { database_.RememberAlias(found); }

void StudyIndex::SetQueryFailed(bool failed) { DICOMDatabase::SetQueryFailed(failed); }

}  // namespace ws
