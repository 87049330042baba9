#include "acq/acqdata/CStoredProcedures.h"

#include "ado/CADONamedStatements.h"

namespace acqdata {

namespace {

// Patients by name; NULL names sort as empty texts and texts compare by
// bytes, so that both engines give the same order.
constexpr const char* kGetPatientSQLite =
    "SELECT Patient_ID, Last_Name, First_Name, Birth_Date, Sex, Breed, ClientFirstName, Neuter "
    "FROM Patient ORDER BY COALESCE(Last_Name, ''), COALESCE(First_Name, ''), Patient_ID";
constexpr const char* kGetPatientPostgreSQL =
    "SELECT Patient_ID, Last_Name, First_Name, Birth_Date, Sex, Breed, ClientFirstName, Neuter "
    "FROM Patient ORDER BY COALESCE(Last_Name, '') COLLATE \"C\", COALESCE(First_Name, '') COLLATE \"C\", "
    "Patient_ID COLLATE \"C\"";

// One row per image of the patient; the rows of a study stay together.
constexpr const char* kGetStudyBody =
    "SELECT st.Study_Instance_UID, st.Study_Date, st.Study_Time, st.Study_ID, st.Accession_Number, "
    "st.Study_Description, se.Series_Instance_UID, se.Modality, se.Series_Number, se.Body_Part_Examined, "
    "se.Protocol_Name, im.SOP_Instance_UID, im.Archived "
    "FROM Study st JOIN Series se ON se.Study_Instance_UID = st.Study_Instance_UID "
    "JOIN Image im ON im.Series_Instance_UID = se.Series_Instance_UID "
    "WHERE st.Patient_ID = ? ";
constexpr const char* kGetStudyOrderSQLite =
    "ORDER BY COALESCE(st.Study_Date, ''), COALESCE(st.Study_Time, ''), st.Study_Instance_UID, "
    "COALESCE(se.Series_Number, 0), se.Series_Instance_UID, im.SOP_Instance_UID";
constexpr const char* kGetStudyOrderPostgreSQL =
    "ORDER BY COALESCE(st.Study_Date, '') COLLATE \"C\", COALESCE(st.Study_Time, '') COLLATE \"C\", "
    "st.Study_Instance_UID COLLATE \"C\", COALESCE(se.Series_Number, 0), se.Series_Instance_UID COLLATE \"C\", "
    "im.SOP_Instance_UID COLLATE \"C\"";

// Studies of the last DayAgo days (by study date, today included); all
// studies when DayAgo is 0 or less. Newest first.
constexpr const char* kGetStudyListSQLite =
    "SELECT p.First_Name, p.Last_Name, st.Patient_ID, st.Accession_Number, st.Study_Instance_UID, "
    "st.Study_Date, st.Study_Time FROM Study st LEFT JOIN Patient p ON p.Patient_ID = st.Patient_ID "
    "WHERE CAST(? AS INTEGER) <= 0 OR st.Study_Date >= "
    "strftime('%Y%m%d', 'now', 'localtime', (-CAST(? AS INTEGER)) || ' days') "
    "ORDER BY COALESCE(st.Study_Date, '') DESC, COALESCE(st.Study_Time, '') DESC, st.Study_Instance_UID";
constexpr const char* kGetStudyListPostgreSQL =
    "SELECT p.First_Name, p.Last_Name, st.Patient_ID, st.Accession_Number, st.Study_Instance_UID, "
    "st.Study_Date, st.Study_Time FROM Study st LEFT JOIN Patient p ON p.Patient_ID = st.Patient_ID "
    "WHERE CAST(? AS INTEGER) <= 0 OR st.Study_Date >= "
    "to_char(CURRENT_DATE - CAST(? AS INTEGER), 'YYYYMMDD') "
    "ORDER BY COALESCE(st.Study_Date, '') COLLATE \"C\" DESC, COALESCE(st.Study_Time, '') COLLATE \"C\" DESC, "
    "st.Study_Instance_UID COLLATE \"C\"";

// 1 when the study has images and every one has been accepted by a
// storage node (Archived 1); a NULL Archived counts as not archived.
constexpr const char* kGetArchive =
    "SELECT CASE WHEN COUNT(*) > 0 AND SUM(CASE WHEN COALESCE(im.Archived, 0) = 1 THEN 0 ELSE 1 END) = 0 "
    "THEN 1 ELSE 0 END FROM Image im JOIN Series se ON se.Series_Instance_UID = im.Series_Instance_UID "
    "WHERE se.Study_Instance_UID = ?";

} // namespace

void RegisterStoredProcedures() {
    ado::RegisterNamedStatement("getPatient", {kGetPatientSQLite, kGetPatientPostgreSQL, {}});
    ado::RegisterNamedStatement("getStudy", {std::string(kGetStudyBody) + kGetStudyOrderSQLite,
                                             std::string(kGetStudyBody) + kGetStudyOrderPostgreSQL,
                                             {"PatID"}});
    ado::RegisterNamedStatement("getStudyList",
                                {kGetStudyListSQLite, kGetStudyListPostgreSQL, {"DayAgo", "DayAgo"}});
    ado::RegisterNamedStatement("getArchive", {kGetArchive, kGetArchive, {"@StudyInstanceUID"}});
}

} // namespace acqdata
