#pragma once
// The archive and export study list: the studies of the acquisition
// database from the last N days, of which the administrator sends the
// selected ones to storage nodes ("Archive Study") or exports them with a
// DICOMDIR into a folder ("Export": a folder the administrator picked, or
// the CD/DVD writer's staging folder with the viewer program).
//
// The view calls SetMode before exec(). OK collects every image of the
// selected studies from the view's loaded patients (brought up to date with
// the database first), ends the dialog and runs the archive or export.

#include <QDialog>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace records {
class CImageRecord;
}

namespace studylist {

class IStudyListHost;

inline constexpr int kModeArchive = 0;
inline constexpr int kModeExport = 1;

// One row of the list: the texts of a study row and their display forms.
class CStudyItem {
public:
    std::string lastName, firstName, patientId, accessionNumber, studyInstanceUid;
    std::string archived;  // "Y"/"N" in archive mode, empty in export mode

    // The raw date (YYYYMMDD) and its display form in the user's date
    // style; any other length is shown as it is.
    void SetStudyDate(const std::string& raw);
    // The raw time and its display form hh:mm:ss (shorter texts as they are).
    void SetStudyTime(const std::string& raw);
    const std::string& StudyDate() const { return studyDate_; }
    const std::string& StudyTime() const { return studyTime_; }
    const std::string& DisplayDate() const { return displayDate_; }
    const std::string& DisplayTime() const { return displayTime_; }
    // "Last, First", ", First" or "Last", rebuilt whenever the stored form
    // no longer holds a non-empty name part.
    const std::string& GetDisplayName();

private:
    std::string studyDate_, studyTime_, displayDate_, displayTime_, displayName_;
};

class CEAStudyListDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEAStudyListDlg(IStudyListHost& view, QWidget* parent = nullptr);
    ~CEAStudyListDlg() override;

    // Archive (destination empty, no viewer) or export into `destination`
    // (the medium's "IMAGES" folder); the days come from "Show Archive
    // Days" or "Show Export Days". With `loadOnOpen` the list is read as
    // soon as the dialog shows.
    void SetMode(int mode, std::filesystem::path destination, bool loadOnOpen, bool withViewer);
    int Mode() const { return mode_; }

    int exec() override;

    QTreeWidget* List() const { return list_; }
    QLineEdit* DaysEdit() const { return days_; }
    QPushButton* OkButton() const { return ok_; }
    QLabel* Prompt() const { return prompt_; }
    // The images of the selected studies, after OK.
    const std::vector<records::CImageRecord*>& Images() const { return images_; }

public slots:
    void OnRefresh();
    void OnOK();

private slots:
    void OnItemChanged();
    void OnColumnClick(int column);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();
    void LoadStudyList();
    void CollectImages();
    void Sort();
    std::string CellText(size_t item, int column);
    std::string SortKey(size_t item, int column);

    IStudyListHost& view_;
    QLabel* prompt_;
    QLineEdit* days_;
    QTreeWidget* list_;
    QPushButton* ok_;
    int mode_ = kModeExport;
    std::filesystem::path destination_;
    bool loadOnOpen_ = false;
    bool loadPending_ = false;
    bool withViewer_ = false;
    int sortColumn_ = 3;
    bool ascending_ = false;
    std::vector<std::unique_ptr<CStudyItem>> items_;
    std::vector<records::CImageRecord*> images_;
};

}  // namespace studylist
