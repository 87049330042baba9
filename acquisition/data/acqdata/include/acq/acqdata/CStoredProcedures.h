#pragma once
// The database's stored procedures, as named statements of the data layer
// that give the same rows on SQLite and PostgreSQL: getPatient, getStudy
// (PatID), getStudyList (DayAgo) and getArchive (@StudyInstanceUID,
// @ArchiveStatus; its return value is 1 when the study counts as archived).

namespace acqdata {

// Registers the four statements with the wrapper; safe to call again.
void RegisterStoredProcedures();

} // namespace acqdata
