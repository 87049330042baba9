#pragma once
// The acquisition application's road between the record tree (patients,
// studies, series, images) and the tables Patient, Study, Series and Image.
// Each object owns its own connection and is used by the thread that made
// it: the main view keeps one for its patient list, dialogs and workers make
// their own for one task.
//
// Every change that touches several rows (storing an image with its parents,
// the delete cascades) runs in one transaction: it happens whole or not at
// all, and failure is reported as failure. Values are always bound
// parameters. Database changes are written to the acquisition log (forced
// lines) once they are committed.

#include "ado/CADODatabase.h"
#include "ado/CADORecordset.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace records {
class CImageRecord;
class CPatient;
class CSeries;
class CStudy;
} // namespace records

namespace dataaccess {

// Seconds the data layer waits for its connection to open.
inline constexpr int kConnectionTimeoutSeconds = 10;

// The main view's list of loaded patients; the view owns the patients.
using PatientList = std::vector<std::unique_ptr<records::CPatient>>;

// What deleting a study's images took with them.
struct DeleteImagesResult {
    bool ok = false;             // every row went, or (false) none did
    bool studyDeleted = false;   // the study had no series left
    bool patientDeleted = false; // the patient had no study left in the database
};

class CDataAccess {
public:
    // On the connection string set with SetDefaultConnectionString.
    CDataAccess();
    explicit CDataAccess(std::string connectionString);
    virtual ~CDataAccess();
    CDataAccess(const CDataAccess&) = delete;
    CDataAccess& operator=(const CDataAccess&) = delete;

    // The ODBC connection string new objects use (the application sets it at
    // start-up from its database settings). Thread-safe.
    static void SetDefaultConnectionString(std::string connectionString);

    // ---- connection --------------------------------------------------
    // Opens the connection; the result is the object's open flag. A failed
    // open has asked the operator Retry or Abort.
    bool Open();
    bool IsOpen() const { return open_; }
    // Reopens the connection (closing it first when the flag is down).
    bool Reconnect();
    // Flag down, reconnect, and hand out the connection: a failed recordset
    // open answered with Retry continues on it.
    ado::CADOConnectionPtr ResetConnection();
    bool CloseTables();
    void RequeryTables();
    // The whole Study table, reread on every call; null when it cannot open.
    ado::CADORecordset* GetStudyRecordset();
    ado::CADODatabase& Database() { return database_; }
    // Where questions about database failures go (null: the process's form).
    void SetPrompt(platform::IPrompt* prompt) { database_.SetPrompt(prompt); }
    void SetPatientList(PatientList* patients) { patients_ = patients; }

    // ---- loading (false, 0 or -2 on failure) -------------------------
    // Patients of the database into the patient list: loaded ones are kept
    // as they are, new ones appended, ones no longer stored deleted.
    bool LoadPatients();
    // Rereads the patient's row; true when the row no longer exists.
    bool LoadPatient(records::CPatient* patient);
    // Appends the patient's studies with their series and images.
    bool LoadStudies(records::CPatient* patient);
    // The number of the patient's stored studies; -1 when it could not be
    // read (a 0 would have callers drop what they hold, or the patient).
    int GetStudyCount(records::CPatient* patient);
    // Brings the patient's studies in memory up to those stored when the
    // stored count was read and differs. A patient in use (shown, or being
    // scanned) only gets the studies it lacks: the view holds its others.
    // Any other patient's studies are read anew.
    void RefreshStudies(records::CPatient* patient, bool inUse);
    // Studies of the last `days` days into `recordset` (all for 0).
    bool GetStudyList(ado::CADORecordset* recordset, int days);
    // 1 when every image of the study has been archived, 0 when not or
    // while closed, -2 when the query fails.
    int GetArchiveStatus(const std::string& studyInstanceUid);
    // Whether an Image row has the SOP instance UID; nothing when the
    // question cannot be asked (closed, or the query failed).
    std::optional<bool> HasImage(const std::string& sopInstanceUid);
    // The Patient_ID the study is stored under: "" when the study is not
    // stored, nothing when the database cannot be read.
    std::optional<std::string> StudyPatientId(const std::string& studyInstanceUid);

    // ---- storing and changing ----------------------------------------
    // Inserts the patient's row when missing.
    bool AddPatient(records::CPatient* patient);
    // Inserts, each only when missing, the rows of the image's patient,
    // study, series and the image, all or none; stored rows are never
    // changed. Reconnects first when the connection is down.
    bool AddImage(records::CImageRecord* image);
    // Rewrite a stored row; true also when there is no such row.
    bool UpdatePatient(records::CPatient* patient);
    bool UpdateStudyPatientID(records::CPatient* patient, records::CStudy* study);
    bool UpdateSeries(records::CSeries* series);
    // The series' number as it is now (a series before it was deleted).
    bool UpdateSeriesNumber(records::CSeries* series);
    // The image became a new instance (reprocessed): its row is stored under
    // its new SOP instance UID in place of `previousSopUid`'s, in one
    // transaction; the series keeps its row.
    bool ReplaceImage(const std::string& previousSopUid, records::CImageRecord* image);
    // A storage node accepted the image: Archived 1, and the node's name in
    // the first empty of Storage1..4 unless one holds exactly that name.
    bool SetArchived(const std::string& sopInstanceUid, const std::string& nodeName);

    // ---- deleting (rows only; files are the callers') ------------------
    // The image's row, and its series' row when no image of it is left.
    bool DeleteImage(records::CImageRecord* image);
    // One row each.
    bool DeleteStudy(records::CStudy* study);
    bool DeletePatient(records::CPatient* patient);
    // The study's image, series and study rows as stored, in one transaction.
    bool DeleteStudyCascade(records::CStudy* study);
    // Every stored study of the patient with its series and images, then the
    // patient's row, in one transaction.
    bool DeletePatientCascade(records::CPatient* patient);
    // The operator deleted these images of one study: their rows, each
    // series left empty, the study when it has no series left, and the
    // patient when the database holds no other study of it; one transaction.
    DeleteImagesResult DeleteImagesOfStudy(records::CStudy* study,
                                           const std::vector<records::CImageRecord*>& images);

private:
    ado::CADOConnection& Connection() { return *database_.GetActiveConnection(); }
    // `onlyMissing`: rows of studies the patient already has are skipped.
    void ReadStudyRows(ado::CADORecordset& rows, records::CPatient& patient, bool onlyMissing = false);
    bool RunStudyQuery(ado::CADORecordset& rows, const std::string& patientId);

    std::string connectionString_;
    ado::CADODatabase database_;
    std::unique_ptr<ado::CADORecordset> studyTable_;
    PatientList* patients_ = nullptr;
    bool open_ = false;
};

// The patient as a forced log line names it: "Last, First (ID: id)" while
// the program's logging is on (ado::LoggingOn), else only "ID id", so that a
// log kept with logging switched off names no patient.
std::string PatientForLog(const records::CPatient& patient);

} // namespace dataaccess
