/*
 * Moves patients, studies, series and images between the record tree in memory and their database
 * tables. Loading runs a query or stored procedure and builds records from its rows; storing and
 * deleting go through a RowWriter whose work counts only once Commit is reached, for which the
 * Change helper is the usual way. The methods that reach the tables depend on the open_ flag, so
 * Open or Reconnect comes first; AddImage is the one that reconnects by itself. Live objects are
 * also kept in a global list, through which a failed recordset open finds the object to reconnect.
 */
#include "acq/dataaccess/CDataAccess.h"

#include "RowWriter.h"
#include "acq/acqdata/CStoredProcedures.h"
#include "ado/CADOCommand.h"
#include "ado/CADOEnvironment.h"
#include "acq/records/CImageRecord.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/records/StoredFiles.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace dataaccess {

using ado::CADOValue;
using records::CImageRecord;
using records::CPatient;
using records::CSeries;
using records::CStudy;

namespace {

// Guards both the default connection string and the list of live objects, which several threads
// may reach.
std::mutex g_lock;
std::string g_defaultConnectionString;

// The live data access objects with the thread that made each. A failed
// recordset open answered with Retry reconnects the newest live object of
// the failing thread; a destroyed object is never reached (it leaves the
// list in its destructor), and no thread touches another thread's object.
struct LiveObject {
    CDataAccess* object;
    std::thread::id thread;
};
std::vector<LiveObject> g_live;

// Walks the list from its end because objects are appended as they are made, so the newest comes
// first. The lock is let go before ResetConnection, which may wait for the server or the operator
// and would otherwise hold up every thread that makes or destroys an object. A thread without a
// live object gets null.
ado::CADOConnectionPtr ReconnectCurrent() {
    CDataAccess* current = nullptr;
    {
        std::lock_guard lock(g_lock);
        for (auto it = g_live.rbegin(); it != g_live.rend(); ++it)
            if (it->thread == std::this_thread::get_id()) {
                current = it->object;
                break;
            }
    }
    return current ? current->ResetConnection() : nullptr;
}

// The attribute has the compiler check the arguments against the format text, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is formatted twice, once to measure it and once to write it. The first pass uses up
    // its argument list, so it works on a copy and leaves args for the second.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    // The size plus one leaves room for the closing zero, which falls on the terminator the string
    // already has. A format error gives a negative length and so an empty text.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

void Log(const std::string& line, bool forced = false) {
    ado::WriteLog(line, forced);
}

// Column names of the rows the layer writes (Patient, Study, Series, Image).
std::vector<ColumnValue> PatientColumns(const CPatient& patient) {
    // Patient_ID is not in this list because UpdatePatient uses it to rewrite the row found by
    // that ID. InsertPatientIfMissing puts the ID in front for a new row.
    return {{"Last_Name", TextOrNull(patient.GetLastName())},
            {"First_Name", TextOrNull(patient.GetFirstName())},
            {"Birth_Date", TextOrNull(patient.GetBirthDate())},
            {"Sex", TextOrNull(patient.GetSex())},
            {"Breed", TextOrNull(patient.GetBreed())},
            {"ClientFirstName", TextOrNull(patient.GetClientFirstName())},
            {"Neuter", TextOrNull(patient.GetNeuter())}};
}

// This and the three helpers below look only for the key. A stored row stays as it is even when
// the record in memory has other values, so storing a second image of a known study does not undo
// changes made to its patient.
void InsertPatientIfMissing(RowWriter& rows, const CPatient& patient) {
    if (rows.Exists("Patient", "Patient_ID", patient.GetPatientID()))
        return;
    std::vector<ColumnValue> values = PatientColumns(patient);
    values.insert(values.begin(), {"Patient_ID", TextOrNull(patient.GetPatientID())});
    rows.Insert("Patient", values);
}

void InsertStudyIfMissing(RowWriter& rows, const CPatient& patient, const CStudy& study) {
    if (rows.Exists("Study", "Study_Instance_UID", study.GetStudyInstanceUID()))
        return;
    // The link to the patient is taken from the patient passed in, so the caller has to hand over
    // the one that owns the study.
    rows.Insert("Study", {{"Patient_ID", TextOrNull(patient.GetPatientID())},
                          {"Study_Instance_UID", TextOrNull(study.GetStudyInstanceUID())},
                          {"Study_Date", TextOrNull(study.GetStudyDate())},
                          {"Study_Time", TextOrNull(study.GetStudyTime())},
                          {"Study_ID", TextOrNull(study.GetStudyID())},
                          {"Accession_Number", TextOrNull(study.GetAccessionNumber())},
                          {"Study_Description", TextOrNull(study.GetStudyDescription())}});
}

void InsertSeriesIfMissing(RowWriter& rows, const CStudy& study, const CSeries& series) {
    if (rows.Exists("Series", "Series_Instance_UID", series.GetSeriesInstanceUID()))
        return;
    rows.Insert("Series", {{"Study_Instance_UID", TextOrNull(study.GetStudyInstanceUID())},
                           {"Series_Instance_UID", TextOrNull(series.GetSeriesInstanceUID())},
                           {"Modality", TextOrNull(series.GetModality())},
                           {"Series_Number", CADOValue::Int32(series.GetSeriesNumber())},
                           {"Series_Date", TextOrNull(series.GetSeriesDate())},
                           {"Series_Time", TextOrNull(series.GetSeriesTime())},
                           {"Body_Part_Examined", TextOrNull(series.GetBodyPartExamined())},
                           {"Protocol_Name", TextOrNull(series.GetProtocolName())}});
}

void InsertImageIfMissing(RowWriter& rows, const CSeries& series, const CImageRecord& image) {
    if (rows.Exists("Image", "SOP_Instance_UID", image.GetSOPInstanceUID()))
        return;
    // Storage1 to Storage4 are not set here; SetArchived fills them as nodes accept the image.
    rows.Insert("Image", {{"Series_Instance_UID", TextOrNull(series.GetSeriesInstanceUID())},
                          {"SOP_Instance_UID", TextOrNull(image.GetSOPInstanceUID())},
                          {"Archived", CADOValue::Int16(std::int16_t(image.GetArchived()))}});
}

// Statements of the delete cascades; every value is bound.
constexpr const char* kImagesOfStudy =
    "SELECT im.SOP_Instance_UID FROM Image im JOIN Series se ON se.Series_Instance_UID = im.Series_Instance_UID "
    "WHERE se.Study_Instance_UID = ? ORDER BY im.SOP_Instance_UID";
// Serves two purposes: it lists the series to delete, and DeleteImagesOfStudy runs it to see
// whether a study has any series left.
constexpr const char* kSeriesOfStudy =
    "SELECT Series_Instance_UID FROM Series WHERE Study_Instance_UID = ? ORDER BY Series_Instance_UID";
// Needs no order, as its caller looks only at whether there are any rows.
constexpr const char* kImagesOfSeries = "SELECT SOP_Instance_UID FROM Image WHERE Series_Instance_UID = ?";
constexpr const char* kStudiesOfPatient =
    "SELECT Study_Instance_UID FROM Study WHERE Patient_ID = ? ORDER BY Study_Instance_UID";

// The image's row, then its series' row when no image of it is left.
void DeleteImageRows(RowWriter& rows, const std::string& sopUid, const std::string& seriesUid) {
    // An image whose row is already gone is no failure: nothing is logged for it and its series is
    // still checked below.
    if (rows.Delete("Image", "SOP_Instance_UID", sopUid))
        rows.Log(Format("\tImage %s has been deleted", sopUid.c_str()));
    // The query sees the delete just made in the same transaction. With images A and B in a
    // series, deleting A finds B and keeps the series; deleting B then finds none and the series
    // goes too.
    if (!rows.Texts(kImagesOfSeries, seriesUid).empty())
        return;
    if (rows.Delete("Series", "Series_Instance_UID", seriesUid))
        rows.Log(Format("\tSeries %s has been deleted", seriesUid.c_str()));
}

// Everything stored under one study, then the study's row.
void DeleteStudyRows(RowWriter& rows, const std::string& studyUid) {
    // Images go first because kImagesOfStudy reaches them through the Series table. Once the
    // series rows were gone the join would find nothing, and the image rows would be left without
    // a parent.
    for (const std::string& sopUid : rows.Texts(kImagesOfStudy, studyUid))
        if (rows.Delete("Image", "SOP_Instance_UID", sopUid))
            rows.Log(Format("\tImage %s has been deleted", sopUid.c_str()));
    for (const std::string& seriesUid : rows.Texts(kSeriesOfStudy, studyUid))
        if (rows.Delete("Series", "Series_Instance_UID", seriesUid))
            rows.Log(Format("\tSeries %s has been deleted", seriesUid.c_str()));
    if (rows.Delete("Study", "Study_Instance_UID", studyUid))
        rows.Log(Format("\tStudy %s has been deleted", studyUid.c_str()));
}

// Runs `body` on the rows in one transaction: true when it committed; on a
// failure nothing is changed and a forced log line says what failed.
template <typename Body>
bool Change(ado::CADOConnection& connection, const char* what, Body&& body) {
    try {
        // The writer lives inside the try block, so when the body throws it is destroyed without a
        // commit before the failure is logged.
        RowWriter rows(connection);
        // A return inside a body leaves only that body; the commit below still runs. Bodies use
        // this to stop early with what they have done so far, and a body that wants to undo its
        // work has to throw.
        body(rows);
        rows.Commit();
        return true;
    } catch (const ado::CADOException& error) {
        Log(Format("\tDB: %s failed, nothing was changed: %s", what, error.Description().c_str()), true);
        return false;
    }
}

} // namespace

// ---- object and connection -------------------------------------------------

void CDataAccess::SetDefaultConnectionString(std::string connectionString) {
    // Objects that already exist took their own copy when they were made and go on using it.
    std::lock_guard lock(g_lock);
    g_defaultConnectionString = std::move(connectionString);
}

// The lambda holds the lock just while it copies the string. The constructor it hands over to
// takes the same lock, which cannot be taken twice by one thread, so it must be free again by
// then.
CDataAccess::CDataAccess() : CDataAccess([] {
    std::lock_guard lock(g_lock);
    return g_defaultConnectionString;
}()) {}

CDataAccess::CDataAccess(std::string connectionString) {
    // Comes before any query, because the loaders call getPatient, getStudy and others by name.
    acqdata::RegisterStoredProcedures();
    database_.SetConnectionTimeout(kConnectionTimeoutSeconds);
    // The string is stored without opening: an open with an empty string
    // keeps it. Open() then uses it.
    connectionString_ = std::move(connectionString);
    // The object enters the list as the last step, under the thread that constructs it. Setting
    // the reconnector again for each object does no harm, since it is the same function.
    std::lock_guard lock(g_lock);
    g_live.push_back({this, std::this_thread::get_id()});
    ado::SetReconnector(&ReconnectCurrent);
}

CDataAccess::~CDataAccess() {
    {
        std::lock_guard lock(g_lock);
        // Leaves the list before anything is torn down, so that a reconnect cannot reach an object
        // that is half destroyed.
        g_live.erase(std::remove_if(g_live.begin(), g_live.end(), [this](const LiveObject& o) { return o.object == this; }),
                     g_live.end());
    }
    // The recordset was made on database_ and has to go while that connection still exists.
    studyTable_.reset();
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
    try {
        database_.Close();
    } catch (...) {
    }
}

bool CDataAccess::Open() {
    open_ = database_.Open(connectionString_);
    return open_;
}

bool CDataAccess::Reconnect() {
    // With the flag down an old connection may still be half alive, so it is closed first. An
    // error from that close does not matter, as the connection is being given up anyway.
    if (!open_) {
        try {
            database_.Close();
        } catch (const ado::CADOException&) {
        }
    }
    open_ = database_.Open(connectionString_);
    return open_;
}

ado::CADOConnectionPtr CDataAccess::ResetConnection() {
    // Lowering the flag makes Reconnect close the old connection before it opens a new one, which
    // it would not do while the flag is up.
    open_ = false;
    Reconnect();
    return database_.GetActiveConnection();
}

bool CDataAccess::CloseTables() {
    try {
        // Having no table open counts as success. The recordset object is kept, and
        // GetStudyRecordset opens it again when next asked.
        if (studyTable_)
            studyTable_->Close();
        return true;
    } catch (const ado::CADOException&) {
        return false;
    }
}

void CDataAccess::RequeryTables() {
    if (studyTable_ && studyTable_->IsOpen())
        studyTable_->Requery();
}

// The first call makes and opens the recordset, and later calls requery it, or open it again after
// CloseTables. The pointer stays this object's property: callers must not delete it or keep it
// beyond the object's life.
ado::CADORecordset* CDataAccess::GetStudyRecordset() {
    if (!open_)
        return nullptr;
    if (!studyTable_)
        studyTable_ = std::make_unique<ado::CADORecordset>(&database_);
    if (!studyTable_->IsOpen())
        return studyTable_->Open("Study", ado::CADORecordset::openTable) ? studyTable_.get() : nullptr;
    return studyTable_->Requery() ? studyTable_.get() : nullptr;
}

// ---- loading ---------------------------------------------------------------

namespace {

// Turns a column that cannot be read into an exception, so the loaders need no check after each
// field and a failed read cannot pass for an empty value.
std::string Field(ado::CADORecordset& rows, const char* column) {
    std::string text;
    if (!rows.GetFieldText(column, text))
        throw ado::CADOException(ado::kE_FAIL, "CDataAccess", std::string("Cannot read ") + column);
    return text;
}

int IntField(ado::CADORecordset& rows, const char* column) {
    int value = 0;
    if (!rows.GetFieldValue(column, value))
        throw ado::CADOException(ado::kE_FAIL, "CDataAccess", std::string("Cannot read ") + column);
    return value;
}

void ReadPatientColumns(ado::CADORecordset& rows, CPatient& patient) {
    patient.SetPatientID(Field(rows, "Patient_ID"));
    patient.SetLastName(Field(rows, "Last_Name"));
    patient.SetFirstName(Field(rows, "First_Name"));
    patient.SetBirthDate(Field(rows, "Birth_Date"));
    patient.SetSex(Field(rows, "Sex"));
    patient.SetBreed(Field(rows, "Breed"));
    patient.SetClientFirstName(Field(rows, "ClientFirstName"));
    patient.SetNeuter(Field(rows, "Neuter"));
}

} // namespace

// Works by marking: all loaded patients are marked, each one met in the database is unmarked, and
// those still marked at the end are removed. With A and B loaded and B and C stored, A is deleted,
// B keeps its object and C is appended.
bool CDataAccess::LoadPatients() {
    if (!open_ || !patients_)
        return false;
    Reconnect();
    PatientList& patients = *patients_;
    try {
        ado::CADORecordset rows(&database_);
        if (!rows.Open("getPatient", ado::CADORecordset::openStoredProc))
            return false;
        // The marks are set only once the query has opened. If reading fails later the removal is
        // never reached, so a broken connection does not empty the list.
        for (auto& patient : patients)
            patient->SetRefreshMark(true);
        for (; !rows.IsEOF(); rows.MoveNext()) {
            std::string id = Field(rows, "Patient_ID");
            // A row without an ID matches no loaded patient and is appended as new, while the
            // entry it gave on the previous load is still marked and gets removed.
            auto loaded = std::find_if(patients.begin(), patients.end(),
                                       [&](const auto& p) { return !id.empty() && p->GetPatientID() == id; });
            if (loaded != patients.end()) {
                (*loaded)->SetRefreshMark(false);
                continue;
            }
            // The patient is filled before it joins the list, so a row that fails to read leaves
            // no half-filled entry. A new patient has to start unmarked, or the removal below
            // would take it out again.
            auto patient = std::make_unique<CPatient>();
            ReadPatientColumns(rows, *patient);
            patients.push_back(std::move(patient));
        }
        // The list owns its patients, so pointers to the removed ones are invalid from here on.
        std::erase_if(patients, [](const auto& p) { return p->GetRefreshMark(); });
        return true;
    } catch (const ado::CADOException&) {
        return false;
    }
}

// The result does not tell success from failure: false stands for a row that was read as well as
// for a closed connection or a failed query. Only true is a definite answer.
bool CDataAccess::LoadPatient(CPatient* patient) {
    if (!open_ || !patient)
        return false;
    Reconnect();
    try {
        ado::CADORecordset rows(&database_);
        rows.Parameters().push_back({"Patient_ID", ado::adVarChar, ado::adParamInput,
                                     long(patient->GetPatientID().size()), CADOValue::Text(patient->GetPatientID())});
        if (!rows.Open("SELECT * FROM Patient WHERE Patient_ID = ?", ado::CADORecordset::openQuery))
            return false;
        if (rows.IsEOF())
            return true;
        ReadPatientColumns(rows, *patient);
        return false;
    } catch (const ado::CADOException&) {
        return false;
    }
}

bool CDataAccess::RunStudyQuery(ado::CADORecordset& rows, const std::string& patientId) {
    // The parameter is appended, so the recordset must come in with none; the callers here each
    // pass a fresh one.
    rows.Parameters().push_back(
        {"PatID", ado::adVarChar, ado::adParamInput, long(patientId.size()), CADOValue::Text(patientId)});
    return rows.Open(database_.GetActiveConnection(), "getStudy", ado::CADORecordset::openStoredProc);
}

void CDataAccess::ReadStudyRows(ado::CADORecordset& rows, CPatient& patient, bool onlyMissing) {
    // Filled once before the loop and not added to afterwards. A study created during this pass is
    // therefore not taken for one already held, and its further rows are still read.
    std::set<std::string> held;
    if (onlyMissing)
        for (const auto& study : patient.Studies()) held.insert(study->GetStudyInstanceUID());
    CStudy* study = nullptr;
    std::string previousUid;
    // Needed because previousUid starts out empty: a first row whose study UID is empty would
    // otherwise look like a continuation, with no study to add to.
    bool first = true;
    // Each row carries the columns of a study, a series and an image. The rows of one study must
    // follow each other: 1.2.1, 1.2.1, 1.2.2 gives two studies, while 1.2.1, 1.2.2, 1.2.1 would
    // give three.
    for (; !rows.IsEOF(); rows.MoveNext()) {
        std::string studyUid = Field(rows, "Study_Instance_UID");
        if (held.count(studyUid) != 0)
            continue;
        // A new study starts at every change of the study UID.
        if (first || studyUid != previousUid) {
            auto created = std::make_unique<CStudy>();
            created->SetStudyInstanceUID(studyUid);
            created->SetStudyDate(Field(rows, "Study_Date"));
            created->SetStudyTime(Field(rows, "Study_Time"));
            created->SetStudyID(Field(rows, "Study_ID"));
            created->SetAccessionNumber(Field(rows, "Accession_Number"));
            created->SetStudyDescription(Field(rows, "Study_Description"));
            // The patient takes ownership of the study; the pointer returned is where the series
            // of this and the following rows are added.
            study = patient.AddStudy(std::move(created));
        }
        auto series = std::make_unique<CSeries>();
        series->SetSeriesInstanceUID(Field(rows, "Series_Instance_UID"));
        series->SetModality(Field(rows, "Modality"));
        series->SetSeriesNumber(IntField(rows, "Series_Number"));
        series->SetProtocolName(Field(rows, "Protocol_Name"));
        series->SetBodyPartExamined(Field(rows, "Body_Part_Examined"));

        // The UID names the image's file only when it passes the UID check.
        std::string sopUid = Field(rows, "SOP_Instance_UID");
        std::unique_ptr<CImageRecord> image = records::MakeImage(records::StoredFileName(sopUid));
        image->SetArchived(IntField(rows, "Archived"));
        image->SetSOPInstanceUID(sopUid);
        series->AddImage(std::move(image));
        study->AddSeries(std::move(series));

        previousUid = studyUid;
        first = false;
    }
}

// Appends without looking at the studies the patient already holds, which is why RefreshStudies
// empties the patient before calling it.
bool CDataAccess::LoadStudies(CPatient* patient) {
    if (!open_ || !patient)
        return false;
    try {
        ado::CADORecordset rows(&database_);
        if (!RunStudyQuery(rows, patient->GetPatientID()))
            return false;
        ReadStudyRows(rows, *patient);
        return true;
    } catch (const ado::CADOException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Uses the same query as LoadStudies and counts a study at each change of UID, just as
// ReadStudyRows creates one, so the number can be compared with the studies in memory. Rows 1.2.1,
// 1.2.1, 1.2.2 count as 2.
int CDataAccess::GetStudyCount(CPatient* patient) {
    if (!open_ || !patient)
        return -1;
    try {
        ado::CADORecordset rows(&database_);
        if (!RunStudyQuery(rows, patient->GetPatientID()))
            return -1;
        int count = 0;
        std::string previousUid;
        for (bool first = true; !rows.IsEOF(); rows.MoveNext(), first = false) {
            std::string uid = Field(rows, "Study_Instance_UID");
            if (first || uid != previousUid)
                ++count;
            previousUid = uid;
        }
        return count;
    } catch (const ado::CADOException&) {
        return -1;
    }
}

void CDataAccess::RefreshStudies(CPatient* patient, bool inUse) {
    const int stored = GetStudyCount(patient);
    // The test for a negative count comes first for two reasons: a failed read must not lead to
    // the delete below, and a null patient also gives -1 and so is never dereferenced.
    if (stored < 0 || stored == patient->GetStudyCount())
        return;
    if (!inUse) {
        // Destroys the study objects, so it is only for patients to whose studies nobody holds
        // pointers.
        patient->DeleteAllStudies();
        LoadStudies(patient);
        return;
    }
    // Nothing is removed for a patient in use, even when the database holds fewer studies than
    // memory does. If the query fails the patient simply stays as it was.
    try {
        ado::CADORecordset rows(&database_);
        if (RunStudyQuery(rows, patient->GetPatientID()))
            ReadStudyRows(rows, *patient, true);
    } catch (const ado::CADOException&) {
    } catch (const std::bad_alloc&) {
    }
}

bool CDataAccess::GetStudyList(ado::CADORecordset* recordset, int days) {
    if (!open_ || !recordset)
        return false;
    std::string text = std::to_string(days);
    try {
        // The recordset is the caller's and may have been used before; a parameter left from an
        // earlier call would shift the one added here.
        recordset->Parameters().clear();
        recordset->Parameters().push_back(
            {"DayAgo", ado::adVarChar, ado::adParamInput, long(text.size()), CADOValue::Text(text)});
        return recordset->Open(database_.GetActiveConnection(), "getStudyList", ado::CADORecordset::openStoredProc);
    } catch (const ado::CADOException&) {
        return false;
    }
}

int CDataAccess::GetArchiveStatus(const std::string& studyInstanceUid) {
    if (!open_)
        return 0;
    ado::CADOCommand command(&database_, "getArchive ", ado::adCmdStoredProc);
    // The answer is taken from the procedure's return value; the output parameter is passed along
    // but not read here.
    command.Parameters() = {
        {"RETURN_VALUE", ado::adInteger, ado::adParamReturnValue, 4, {}},
        {"@StudyInstanceUID", ado::adVarChar, ado::adParamInput, long(studyInstanceUid.size()),
         CADOValue::Text(studyInstanceUid)},
        {"@ArchiveStatus", ado::adInteger, ado::adParamOutput, 4, CADOValue::Int32(-1)}};
    if (!command.Execute())
        return -2;
    return int(command.ReturnValue().Integer());
}

// An optional that holds false is itself true in a condition, so callers must look at the value
// inside and not just test the result.
std::optional<bool> CDataAccess::HasImage(const std::string& sopInstanceUid) {
    if (!open_)
        return std::nullopt;
    try {
        return !Connection()
                    .Execute("SELECT SOP_Instance_UID FROM Image WHERE SOP_Instance_UID = ?",
                             {CADOValue::Text(sopInstanceUid)})
                    .rows.empty();
    } catch (const ado::CADOException&) {
        return std::nullopt;
    }
}

std::optional<std::string> CDataAccess::StudyPatientId(const std::string& studyInstanceUid) {
    if (!open_)
        return std::nullopt;
    try {
        const ado::CADOResult rows = Connection().Execute(
            "SELECT Patient_ID FROM Study WHERE Study_Instance_UID = ?", {CADOValue::Text(studyInstanceUid)});
        // An empty text means the query ran and found no such study, which callers can tell from
        // the missing value that stands for a failed read.
        if (rows.rows.empty())
            return std::string();
        return rows.rows.front()[0].String();
    } catch (const ado::CADOException&) {
        return std::nullopt;
    }
}

// ---- storing and changing ----------------------------------------------------

bool CDataAccess::AddPatient(CPatient* patient) {
    // The patient's row being stored already counts as success, so the call may be repeated.
    if (!open_ || !patient)
        return false;
    return Change(Connection(), "adding a patient", [&](RowWriter& rows) {
        InsertPatientIfMissing(rows, *patient);
    });
}

bool CDataAccess::AddImage(CImageRecord* image) {
    if (!open_) {
        // Looks at the image before reconnecting, so that a call that cannot succeed does not open
        // a connection or bother the operator.
        if (!image) {
            Log("AddImage:pImage == NULL");
            return false;
        }
        Log("AddImage:Reset DB connection");
        Reconnect();
        if (!open_) {
            Log("AddImage:DB is not open");
            return false;
        }
    }
    if (!image) {
        Log("AddImage:pImage == NULL");
        return false;
    }
    // The parents are reached through the image's own links, so it has to be part of the record
    // tree before it can be stored.
    CPatient* patient = image->GetPatient();
    CStudy* study = image->GetStudy();
    CSeries* series = image->GetSeries();
    if (!patient) {
        Log("AddImage:pPatien == NULL");
        return false;
    }
    if (!study) {
        Log("AddImage:pStudy == NULL");
        return false;
    }
    if (!series) {
        Log("AddImage:pSeries == NULL");
        return false;
    }
    // Does the work of Change by hand, because here the log line carries the error code and
    // source, and exceptions of other kinds also end as false instead of passing to the caller.
    try {
        RowWriter rows(Connection());
        // Goes from parent to child, so each row finds the one it refers to already there. An
        // exception at any step skips the commit, so a patient is not left behind without the
        // image it was added for.
        InsertPatientIfMissing(rows, *patient);
        InsertStudyIfMissing(rows, *patient, *study);
        InsertSeriesIfMissing(rows, *study, *series);
        InsertImageIfMissing(rows, *series, *image);
        rows.Commit();
        return true;
    } catch (const ado::CADOException& error) {
        Log(Format("AddImage:COM error %08X, source=%s, description=%s", unsigned(error.Code()),
                   error.Source().c_str(), error.Description().c_str()));
        return false;
    } catch (...) {
        Log("AddImage:*** Unhandled Exception ***");
        return false;
    }
}

bool CDataAccess::UpdatePatient(CPatient* patient) {
    if (!open_ || !patient)
        return false;
    return Change(Connection(), "changing a patient", [&](RowWriter& rows) {
        // Update tells whether a row was found. Without one nothing is logged, but the change
        // still commits and the method returns true.
        if (rows.Update("Patient", "Patient_ID", patient->GetPatientID(), PatientColumns(*patient)))
            rows.Log(ado::LoggingOn()
                         ? Format("\tDB: Patient record changed %s - %s  %s", patient->GetPatientID().c_str(),
                                  patient->GetPatientName().c_str(), patient->GetDisplayBirthDate().c_str())
                         : "\tDB: Patient record changed " + PatientForLog(*patient));
    });
}

bool CDataAccess::UpdateStudyPatientID(CPatient* patient, CStudy* study) {
    if (!open_ || !patient || !study)
        return false;
    return Change(Connection(), "moving a study", [&](RowWriter& rows) {
        // Only the study's own row is touched. Series and images refer to the study by its UID and
        // so move with it. No row is made for the new patient here.
        if (rows.Update("Study", "Study_Instance_UID", study->GetStudyInstanceUID(),
                        {{"Patient_ID", TextOrNull(patient->GetPatientID())}}))
            rows.Log(Format("\tDB: Study %s has been updated to new patient ID %s",
                            study->GetStudyInstanceUID().c_str(), patient->GetPatientID().c_str()));
    });
}

bool CDataAccess::UpdateSeries(CSeries* series) {
    if (!open_ || !series)
        return false;
    return Change(Connection(), "changing a series", [&](RowWriter& rows) {
        // Just these two columns are written; other changes to the series in memory stay there,
        // and its number has UpdateSeriesNumber.
        if (rows.Update("Series", "Series_Instance_UID", series->GetSeriesInstanceUID(),
                        {{"Body_Part_Examined", TextOrNull(series->GetBodyPartExamined())},
                         {"Protocol_Name", TextOrNull(series->GetProtocolName())}}))
            rows.Log(Format("\tDB: Series %s has been updated to new BodyPart and Protocol Name ID",
                            series->GetSeriesInstanceUID().c_str()));
    });
}

bool CDataAccess::UpdateSeriesNumber(CSeries* series) {
    if (!open_ || !series)
        return false;
    return Change(Connection(), "renumbering a series", [&](RowWriter& rows) {
        if (rows.Update("Series", "Series_Instance_UID", series->GetSeriesInstanceUID(),
                        {{"Series_Number", CADOValue::Int32(series->GetSeriesNumber())}}))
            rows.Log(Format("\tDB: Series %s is now series %d", series->GetSeriesInstanceUID().c_str(),
                            series->GetSeriesNumber()));
    });
}

bool CDataAccess::SetArchived(const std::string& sopInstanceUid, const std::string& nodeName) {
    if (!open_ || sopInstanceUid.empty())
        return false;
    // The order must match the columns of the query below, because one index serves for both the
    // name and the value.
    static constexpr const char* kSlots[] = {"Storage1", "Storage2", "Storage3", "Storage4"};
    return Change(Connection(), "marking an image archived", [&](RowWriter& rows) {
        ado::CADOResult stored = rows.Query(
            "SELECT Storage1, Storage2, Storage3, Storage4 FROM Image WHERE SOP_Instance_UID = ?", sopInstanceUid);
        // An image that is not stored ends the body early, which still counts as success.
        if (stored.rows.empty())
            return;
        // The first slot that names exactly this node (recorded already) or
        // is empty (the node's slot); slots of other nodes are passed over.
        std::vector<ColumnValue> values = {{"Archived", CADOValue::Int16(1)}};
        // With "A" in Storage1 and the rest empty, node "B" passes slot 0 and goes into Storage2,
        // while node "A" stops at slot 0 and only Archived is written. When all four slots name
        // other nodes, the image is still marked archived but the node's name is not recorded.
        for (size_t i = 0; i < std::size(kSlots); ++i) {
            const CADOValue& slot = stored.rows[0][i];
            // Null and empty text both count as a free slot.
            std::string name = slot.IsNullOrEmpty() ? std::string() : slot.String();
            if (name == nodeName)
                break;
            if (name.empty()) {
                values.push_back({kSlots[i], TextOrNull(nodeName)});
                break;
            }
        }
        rows.Update("Image", "SOP_Instance_UID", sopInstanceUid, values);
    });
}

// ---- deleting ----------------------------------------------------------------

bool CDataAccess::ReplaceImage(const std::string& previousSopUid, CImageRecord* image) {
    if (!open_ || !image || !image->GetSeries()) return false;
    return Change(Connection(), "replacing an image", [&](RowWriter& rows) {
        // The new row takes its archived state from the image in memory and starts without the
        // storage names of the old one.
        InsertImageIfMissing(rows, *image->GetSeries(), *image);
        // When the UID has not changed, the insert above found the row already stored, and
        // deleting it here would remove the image's only row. An old row that is missing is no
        // failure; the new one is stored all the same.
        if (previousSopUid != image->GetSOPInstanceUID() && rows.Delete("Image", "SOP_Instance_UID", previousSopUid))
            rows.Log(Format("\tImage %s has been replaced by %s", previousSopUid.c_str(),
                            image->GetSOPInstanceUID().c_str()));
    });
}

bool CDataAccess::DeleteImage(CImageRecord* image) {
    // The image must be linked up to its patient, although only its own UID and that of its series
    // are used.
    if (!open_ || !image || !image->GetPatient() || !image->GetStudy() || !image->GetSeries())
        return false;
    return Change(Connection(), "deleting an image", [&](RowWriter& rows) {
        DeleteImageRows(rows, image->GetSOPInstanceUID(), image->GetSeries()->GetSeriesInstanceUID());
    });
}

bool CDataAccess::DeleteStudy(CStudy* study) {
    if (!open_ || !study || !study->GetPatient())
        return false;
    return Change(Connection(), "deleting a study", [&](RowWriter& rows) {
        // The series and images of the study are left in their tables; DeleteStudyCascade is the
        // method that takes them along.
        if (rows.Delete("Study", "Study_Instance_UID", study->GetStudyInstanceUID()))
            rows.Log(Format("\tStudy %s has been deleted", study->GetStudyInstanceUID().c_str()));
    });
}

bool CDataAccess::DeletePatient(CPatient* patient) {
    if (!open_ || !patient)
        return false;
    return Change(Connection(), "deleting a patient", [&](RowWriter& rows) {
        if (rows.Delete("Patient", "Patient_ID", patient->GetPatientID()))
            rows.Log("\tPatient " + PatientForLog(*patient) + " has been deleted");
    });
}

bool CDataAccess::DeleteStudyCascade(CStudy* study) {
    if (!open_ || !study)
        return false;
    const CPatient* owner = study->GetPatient();
    // A study without a patient is logged with an empty name. The patient's name goes into the
    // line only while logging is on, otherwise just the ID.
    const std::string patient = !owner ? std::string()
                                : ado::LoggingOn() ? owner->GetPatientName()
                                                   : "ID " + owner->GetPatientID();
    return Change(Connection(), "deleting a study with its series and images", [&](RowWriter& rows) {
        rows.Log("Deleting Study for Patient " + patient);
        DeleteStudyRows(rows, study->GetStudyInstanceUID());
    });
}

bool CDataAccess::DeletePatientCascade(CPatient* patient) {
    if (!open_ || !patient)
        return false;
    return Change(Connection(), "deleting a patient with its studies", [&](RowWriter& rows) {
        // The studies are listed from the database and not from the patient in memory, so those
        // never loaded go too. All share one transaction: if the third study fails, the first two
        // are still stored.
        for (const std::string& studyUid : rows.Texts(kStudiesOfPatient, patient->GetPatientID()))
            DeleteStudyRows(rows, studyUid);
        if (rows.Delete("Patient", "Patient_ID", patient->GetPatientID()))
            rows.Log("\tPatient " + PatientForLog(*patient) + " has been deleted");
    });
}

DeleteImagesResult CDataAccess::DeleteImagesOfStudy(CStudy* study, const std::vector<CImageRecord*>& images) {
    DeleteImagesResult result;
    if (!open_ || !study)
        return result;
    const std::string studyUid = study->GetStudyInstanceUID();
    CPatient* patient = study->GetPatient();
    result.ok = Change(Connection(), "deleting images", [&](RowWriter& rows) {
        // Entries that are null or belong to no series are passed over without failing the call. A
        // list with no usable entry still goes on to the checks below, so a study that has no
        // series is removed.
        for (CImageRecord* image : images)
            if (image && image->GetSeries())
                DeleteImageRows(rows, image->GetSOPInstanceUID(), image->GetSeries()->GetSeriesInstanceUID());
        // The study and the patient go only when the database, not the
        // records in memory, holds nothing more of them.
        if (!rows.Texts(kSeriesOfStudy, studyUid).empty())
            return;
        // Comes before the question about the patient's studies, so that this study no longer
        // counts among them.
        if (rows.Delete("Study", "Study_Instance_UID", studyUid))
            rows.Log(Format("\tStudy %s has been deleted", studyUid.c_str()));
        // Tells that the study is no longer stored, and is set even when there was no row to
        // delete.
        result.studyDeleted = true;
        // If patient P1 has a second study in the database, the body ends here and patientDeleted
        // stays false, even when that study was never loaded.
        if (!patient || !rows.Texts(kStudiesOfPatient, patient->GetPatientID()).empty())
            return;
        if (rows.Delete("Patient", "Patient_ID", patient->GetPatientID()))
            rows.Log("\tPatient " + PatientForLog(*patient) + " has been deleted");
        result.patientDeleted = true;
    });
    // The flags were set inside the body, before the commit. If that fails the rows are all still
    // there, so a fresh result with every flag false is returned.
    if (!result.ok)
        return DeleteImagesResult{};
    return result;
}

std::string PatientForLog(const CPatient& patient) {
    if (!ado::LoggingOn())
        return "ID " + patient.GetPatientID();
    return patient.GetPatientName() + " (ID: " + patient.GetPatientID() + ")";
}

} // namespace dataaccess
