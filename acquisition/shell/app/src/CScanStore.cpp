/*
 * Puts scanned images into the storage folder and keeps those that cannot be stored in a subfolder
 * of the spool. StoreScan tries the write, spools a copy after a failure and asks the operator
 * what to do until the file is written or left for later. StoreUnstoredScans goes through the
 * spooled copies afterwards and imports them. A spooled copy is removed only once the image counts
 * as stored.
 */
#include "acq/app/CScanStore.h"

#include "acq/app/CStoreFailedDlg.h"
#include "acq/app/ViewContext.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CTessaroApp.h"
#include "acq/appcore/GetResString.h"
#include "acq/dicomfiles/CLeadToolsUtil.h"
#include "acq/imageobject/CAImage.h"
#include "acq/imageobject/DicomModelViews.h"
#include "acq/records/CPatient.h"
#include "acq/records/StoredFiles.h"
#include "acq/studyfiles/CStudyImporter.h"
#include "acq/widgets/COpenDialogList.h"
#include "acq/widgets/MessageBox.h"

#include <QFileDialog>

#include <algorithm>
#include <vector>

namespace app {

namespace fs = std::filesystem;
using imageobject::CAImage;

namespace {
// The spool's folder of scanned images whose files could not be stored yet.
constexpr char kUnstoredFolderName[] = "Unstored";
}  // namespace

CScanStore::CScanStore(ViewContext& context) : context_(context) {}

// Removes files with two particular endings from the spool. The iteration does not descend into
// subfolders, so the copies in the unstored folder are not touched, and a folder that cannot be
// opened simply yields no entries.
void CScanStore::DeleteSpoolerLeftovers() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(context_.app.Config().spoolerFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".dcm!^a") || name.ends_with(".dcm!^e")) fs::remove(entry.path(), ec);
    }
}

// Common writer for storage and spool. The settings are built from the current configuration for
// each call, with the given folder as the target. The prompt is handed over only when
// tellMissingFolder is set, and a result other than 1 counts as failure.
bool CScanStore::WriteScanFile(CAImage& image, const fs::path& folder, bool tellMissingFolder, fs::path* written,
                               std::string* failure, dicomkit::LDicomDS* dataSet) {
    appcore::CSystemConfiguration& config = context_.app.Config();
    dicomfiles::DicomFileSettings settings{config.uidRoot,  config.facilityName, config.facilityAddress,
                                           config.localAE,  folder,              config.defaultStoragePath,
                                           config.spoolerFolder};
    dicomfiles::DicomFileServices services{&appcore::AppLogger(),
                                           tellMissingFolder ? &platform::CurrentPrompt() : nullptr,
                                           context_.uids.get(),
                                           [](int id) { return std::string(appcore::GetResString(id)); }};
    imageobject::DicomModelViews views;
    return dicomfiles::CLeadToolsUtil(settings, services)
               .SaveImageAsDicom(views.ImageView(image), false, written, failure, dataSet) == 1;
}

fs::path CScanStore::UnstoredFolder() const {
    return fs::path(context_.app.Config().spoolerFolder) / kUnstoredFolderName;
}

bool CScanStore::SpoolScan(CAImage& image, std::string& failure) {
    // Only into the spool's own folder: the file utility would take a
    // missing folder's default instead.
    const fs::path folder = UnstoredFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result of create_directories is no test, since it is also false for a folder that exists
    // already; what counts is that a folder is there now.
    if (!fs::is_directory(folder, ec)) {
        failure = ec ? ec.message() : "the folder cannot be made";
        return false;
    }
    // No written path is asked for and no prompt is passed: the image keeps its own file path, and
    // StoreScan does the talking to the operator.
    return WriteScanFile(image, folder, false, nullptr, &failure, nullptr);
}

std::optional<fs::path> CScanStore::ChooseStoreFolder(const fs::path& start) {
    // A folder chooser set in the context takes the place of the file dialog. In both cases an
    // empty optional means that no folder was chosen.
    if (context_.chooseFolder) return context_.chooseFolder(true, start);
    const QString folder = QFileDialog::getExistingDirectory(
        &context_.view, QStringLiteral("Store the scanned image in"), QString::fromStdString(start.string()));
    if (folder.isEmpty()) return std::nullopt;
    return fs::path(folder.toStdString());
}

// Logs the failure and shows it, then returns the dialog's result code for StoreScan to act on.
// The patient may be null, in which case the log gets empty names. When the copy could not be
// spooled either, the text warns that the image exists only on the screen.
int CScanStore::AskAfterFailure(const CAImage& image, const fs::path& folder, const std::string& failure, bool spooled,
                                const std::string& spoolFailure, const records::CPatient* patient) {
    std::string text = "The scanned image could not be stored as " + image.GetFileName() + " in " + folder.string() +
                       ": " + failure + ".\n\n";
    text += spooled ? "It is kept in " + UnstoredFolder().string() +
                          " and is stored when the program starts again. Free space or mend the folder and "
                          "choose Retry, store it in another folder now, or choose Later."
                    : "It could not be kept in " + UnstoredFolder().string() + " either (" + spoolFailure +
                          "): until it is stored, the image is only on this screen.";
    appcore::Log("The scanned image " + image.GetFileName() + " of " +
                     appcore::PatientForLog(patient ? patient->GetPatientName() : std::string(),
                                            patient ? patient->GetPatientID() : std::string()) +
                     " could not be stored in " + folder.string() + ": " + failure +
                     (spooled ? "; kept in " + UnstoredFolder().string() : "; not kept: " + spoolFailure),
                 true);
    CStoreFailedDlg dialog(&context_.view);
    dialog.SetMessage(QString::fromStdString(text));
    widgets::OpenDialogs().Add(&dialog);
    return dialog.exec();
}

// Returns true once the file is written and false when the operator puts it off. The loop has no
// limit of its own: after Retry or a new folder the write is tried again, and another failure asks
// again.
bool CScanStore::StoreScan(CAImage& image, const records::CPatient* patient, dicomkit::LDicomDS* stored) {
    fs::path folder = context_.app.Config().imageStoragePath;
    fs::path written;
    std::string failure, spoolFailure;
    bool spooled = false;
    while (!WriteScanFile(image, folder, true, &written, &failure, stored)) {
        // The plate is erased by now: until its file is written the image
        // is kept, in the spool when it can be (that survives a restart).
        if (!spooled && spoolFailure.empty()) spooled = SpoolScan(image, spoolFailure);
        const int choice = AskAfterFailure(image, folder, failure, spooled, spoolFailure, patient);
        if (choice == CStoreFailedDlg::kRetry) continue;
        if (choice == CStoreFailedDlg::kAnotherFolder) {
            // Cancelling the folder choice keeps the previous folder, so the next round tries that
            // one again.
            if (const std::optional<fs::path> chosen = ChooseStoreFolder(folder)) folder = *chosen;
            continue;
        }
        appcore::Log("The scanned image " + image.GetFileName() + " is left for later", true);
        return false;
    }
    // The stored file replaces the spool copy. Left in place, the copy would be picked up by
    // StoreUnstoredScans as an image still to be stored. An error in removing it does not undo the
    // success.
    if (spooled) {
        std::error_code ec;
        fs::remove(UnstoredFolder() / image.GetFileName(), ec);
    }
    // A missing storage folder sends the file to the default folder, the
    // operator's choice to another one; the image, its raw data and its
    // presentation state go with it.
    if (written.lexically_normal() != image.GetFilePath().lexically_normal()) image.SetStoredFile(written);
    return true;
}

void CScanStore::StoreUnstoredScans() {
    std::vector<fs::path> files;
    std::error_code ec;
    // The paths are collected before the first import, because the loop below removes files from
    // this same folder. A missing folder gives an empty list and no message.
    for (const auto& entry : fs::directory_iterator(UnstoredFolder(), ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".dcm") files.push_back(entry.path());
    if (files.empty()) return;
    // Sorting makes the order of imports and messages independent of the order in which the file
    // system lists the files.
    std::sort(files.begin(), files.end());
    const fs::path storage = context_.app.Config().imageStoragePath;
    studyfiles::CStudyImporter importer(storage, context_.dataAccess);
    int stored = 0;
    std::string failures;
    for (const fs::path& file : files) {
        const studyfiles::ImportOutcome outcome = importer.ImportFile(file);
        // Stored before the copy could be removed (the program ended in
        // between): the stored file and its row stand for it.
        const std::string uid = file.stem().string();
        // A failed import still counts as stored when the database has the image and its file is
        // in the storage folder. The file's stem is the key: "1.2.3.dcm" gives "1.2.3", as only
        // the last extension is cut. A database query without an answer counts as no, which keeps
        // the copy.
        const bool alreadyStored = !outcome.ok && context_.dataAccess.HasImage(uid).value_or(false) &&
                                   fs::exists(storage / records::StoredFileName(uid), ec);
        if (outcome.ok || alreadyStored) {
            fs::remove(file, ec);
            ++stored;
            appcore::Log("The scanned image " + file.filename().string() + " kept in the spool is stored now", true);
        } else {
            failures += "\n" + file.filename().string() + ": " + outcome.reason;
            appcore::Log("The scanned image " + file.filename().string() + " kept in the spool is still not stored: " +
                             outcome.reason,
                         true);
        }
    }
    std::string text;
    if (stored > 0)
        text = std::to_string(stored) + (stored == 1 ? " scanned image" : " scanned images") +
               " that could not be stored before " + (stored == 1 ? "was" : "were") + " stored now.";
    if (!failures.empty())
        text += (text.empty() ? "" : "\n\n") + std::string("These scanned images are still not stored; they stay in ") +
                UnstoredFolder().string() + ":" + failures;
    // One message covers the whole run; a single failure is enough to turn it from information
    // into a warning.
    widgets::MessageBox(text, platform::PromptButtons::Ok,
                        failures.empty() ? platform::PromptIcon::Information : platform::PromptIcon::Exclamation);
}

}  // namespace app
