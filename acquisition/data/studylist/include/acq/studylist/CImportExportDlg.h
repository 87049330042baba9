#pragma once
// "Import": the studies read from a folder or a DICOMDIR, of which the
// operator picks those to import. OK checks the free space of the image
// storage's own file system (the files' sizes plus 30 MiB), then imports
// every image of the picked studies on a worker thread behind the wait box,
// which shows the file at hand, and tells whether all went in. The imported
// patients come back for the caller to merge into its loaded patients.

#include "acq/dataaccess/CDataAccess.h"

#include <QDialog>

#include <filesystem>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace studylist {

// The dialog's only mode.
inline constexpr int kModeImport = 0;

class CImportExportDlg : public QDialog {
    Q_OBJECT
public:
    explicit CImportExportDlg(QWidget* parent = nullptr);

    // The source folder and the candidate trees read from it (not owned).
    void SetImportSource(int mode, std::filesystem::path folder, dataaccess::PatientList* patients);
    // Where the files go and the database that records them (empty: the
    // data layer's default connection).
    void SetImportTarget(std::filesystem::path storageFolder, std::string connectionString = {});

    int exec() override;

    // After the import: whether every file went in, and the imported trees.
    bool AllImported() const { return allImported_; }
    bool Imported() const { return imported_.size() > 0; }
    dataaccess::PatientList TakeImported() { return std::move(imported_); }
    QTreeWidget* List() const { return list_; }

public slots:
    void accept() override;

private slots:
    void OnColumnClicked(int column);
    void OnSelectionChanged();

private:
    void InitDialog();
    void Sort();
    void RunImport(const std::vector<std::filesystem::path>& files);

    QLabel* prompt_;
    QTreeWidget* list_;
    QPushButton* ok_;
    int mode_ = kModeImport;
    std::filesystem::path folder_;
    dataaccess::PatientList* patients_ = nullptr;
    std::filesystem::path storageFolder_;
    std::string connectionString_;
    int sortColumn_ = 3;
    static bool descending_;
    bool allImported_ = false;
    dataaccess::PatientList imported_;
};

}  // namespace studylist
