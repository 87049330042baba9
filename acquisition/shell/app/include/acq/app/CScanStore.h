#pragma once
// The road from a scanned image to its file: "<uid>.dcm" in the image
// storage folder, else where the operator says (CStoreFailedDlg: the
// cause, Retry, another folder, Later); until it is written the image is
// kept in the spool ("Spooler/Unstored"), and the next start stores what an
// earlier session could not, with its rows. No row is added for a file that
// is not there (the scan workflow adds them after StoreScan).

#include <filesystem>
#include <optional>
#include <string>

namespace dicomkit {
class LDicomDS;
}
namespace imageobject {
class CAImage;
}
namespace records {
class CPatient;
}

namespace app {

struct ViewContext;

class CScanStore {
public:
    explicit CScanStore(ViewContext& context);

    // The scanned image's file, before any row of it: false when the
    // operator leaves it for later (it stays on the screen and in the spool).
    // `patient` only names the image in the log; `stored`, when given, gets
    // the data set the stored file was written from.
    bool StoreScan(imageobject::CAImage& image, const records::CPatient* patient,
                   dicomkit::LDicomDS* stored = nullptr);
    // At start-up: the marked temporary copies of interrupted work go, and
    // the images an earlier session could not store go into the storage
    // folder with their rows; the operator is told.
    void DeleteSpoolerLeftovers();
    void StoreUnstoredScans();
    std::filesystem::path UnstoredFolder() const;

private:
    bool WriteScanFile(imageobject::CAImage& image, const std::filesystem::path& folder, bool tellMissingFolder,
                       std::filesystem::path* written, std::string* failure, dicomkit::LDicomDS* dataSet);
    bool SpoolScan(imageobject::CAImage& image, std::string& failure);
    std::optional<std::filesystem::path> ChooseStoreFolder(const std::filesystem::path& start);
    // The operator's answer to a file that could not be written.
    int AskAfterFailure(const imageobject::CAImage& image, const std::filesystem::path& folder,
                        const std::string& failure, bool spooled, const std::string& spoolFailure,
                        const records::CPatient* patient);

    ViewContext& context_;
};

}  // namespace app
