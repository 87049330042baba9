// What an index tells its database and asks of it.

#include "ws/studydb/StudyIndex.h"

#include "ws/studydb/DICOMDatabase.h"

namespace ws {

void StudyIndex::Stored(const DICOMRecord& record, bool studyChanged) {
    database_.SetCurrentRecord(record);
    if (studyChanged) database_.NotifyStudyChange(true, record);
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
