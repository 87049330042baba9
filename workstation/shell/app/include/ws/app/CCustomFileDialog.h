#pragma once
// The workstation's chooser of files and folders together (the platform's
// file dialog picks no folders): import, attach, open, export and remove
// pick their items here. One list over a QFileSystemModel shows the
// current folder's folders and files; the names of the selected files go
// into a (hidden) file-name text as the common dialogs write it, and
// collecting the selection reads that text first and then adds the
// selected folders in list order.
//
// Purposes 0 to 6 (above 6 counts as 6): 0 pick one destination folder of
// an export, 1 import, 2 attach, 3 open, 4 export, 5 remove, 6 select.
// Every dialog remembers its folders in the shared folders of the settings
// (SharedFileDialogFolders).
//
// Widgets keep the numbers of the controls they stand for as object names
// ("1008" the Select button, ...), so callers and tests find them.

#include "ws/app/AppSettings.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace ws {

// What a file dialog saves as: the export types and the office, video and
// text kinds.
namespace filetype {
inline constexpr int kDicom = 0, kCompressedDicom = 1, kAnonymizedDicom = 2, kBitmap = 3, kJpeg = 4,
                     kPortableMap = 5, kPowerPoint = 6, kWord = 7, kAvi = 8, kCommaDelimited = 9;
inline constexpr int kNone = 10;  // no choice made yet
}  // namespace filetype

// The picture export quality of JPEG exports, and the codes of the other
// picture kinds.
inline constexpr int kJpegExportQuality = 96;
inline constexpr int kMinimumJpegQuality = 20;
inline constexpr char kSingleFolderMessage[] = "Please select a single destination folder.";
inline constexpr char kInitialFileName[] = "This is the initial default file name";
inline constexpr char kDefaultExtension[] = "dcm";

// Control numbers.
namespace control {
inline constexpr int kSelect = 1008, kSubfolders = 1000, kExportType = 1327, kPreloadOnly = 1001,
                     kOpenStudyList = 1439, kFileName = 1152, kFileNameLabel = 1090, kFileType = 1136,
                     kFileTypeLabel = 1089, kList = 1121, kFolder = 1137, kUp = 40961;
}  // namespace control

// The title all dialogs share (string 241 "Select File/Folder" at start).
std::string& SharedDialogTitle();
// Loads the shared texts that are still empty (start of the program).
void InitFileDialogTexts();

class CCustomFileDialog : public QDialog {
    Q_OBJECT

public:
    // The dialog flags callers pass.
    static constexpr unsigned kExplorer = 0x80000, kFileMustExist = 0x1000, kAllowMultiSelect = 0x200,
                              kEnableTemplate = 0x40, kHideReadOnly = 0x4, kEnableHelp = 0x10;
    static constexpr unsigned kOpenFlags = kExplorer | kFileMustExist | kAllowMultiSelect | kEnableTemplate | kHideReadOnly;
    static constexpr int kMultipleBuffer = 52000, kSingleBuffer = 260;

    // An open dialog for a purpose, over the open filter.
    explicit CCustomFileDialog(int purpose, QWidget* parent = nullptr);
    // The general form (purpose 6): open or save, a file name, flags and a
    // filter "description|pattern|...||".
    CCustomFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName, unsigned flags,
                      const std::string& filter, QWidget* parent = nullptr);
    ~CCustomFileDialog() override;

    void SetTitle(const char* title, const char* buttonText);
    void SetPurpose(int purpose);
    int Purpose() const { return purpose_; }
    // Runs the dialog from the remembered folder; 1 for OK.
    int DoModal();

    // The collected names, in collection order.
    int SelectedCount() const { return static_cast<int>(names_.size()); }
    std::string GetSelectedFile(int n) const;
    // The chosen type as a picture-export code: -4 bitmap, the JPEG quality,
    // -6 portable map, else -1.
    int GetImageExportCode() const;
    int ChosenType() const { return chosenType_; }
    bool SelectSubfolders() const { return subfolders_; }
    bool OpenStudyList() const { return openStudyList_; }
    // The caller's bool that receives "Preload only" (shown only when bound).
    void BindPreloadOnly(bool* target) { preloadTarget_ = target; }
    // The folder shown and the typed name (save dialogs).
    QString CurrentFolder() const { return folder_; }
    std::string GetPathName() const;

    // The legacy record of the shared folders.
    static bool SerializeSettings(std::FILE* stream, bool load);

    // Shows a folder; WaitForListing returns when its entries are listed.
    void SetFolder(const QString& folder);
    bool WaitForListing(int timeoutMs = 5000);
    // Selects the named entries of the current folder, as a click and
    // control-clicks would (tests, snapshots).
    int SelectEntries(const QStringList& names);
    // The file-name text, as the user or the selection left it.
    QString FileNameText() const;

protected:
    void showEvent(QShowEvent* event) override;
    virtual void OnInitDialog();
    // Accepts after the framework's check of the name.
    virtual bool OnFileNameOK();
    void CollectSelection();
    void ParseFileSpec();
    void FillExportTypeBox();
    // A refusal the dialog shows and stays open after.
    void ShowRefusal(const QString& text);
    bool IsOpenDialog() const { return open_; }
    bool AllowsMultiple() const { return multiple_; }
    // The rows of the layout below the list where a derived dialog adds its controls.
    QGridLayout* OptionsLayout() const { return options_; }
    // The filter entries: description and pattern, and the chosen one.
    struct FilterEntry {
        QString description;
        QString pattern;
    };
    const std::vector<FilterEntry>& Filters() const { return filters_; }
    int ChosenFilter() const;
    void SetChosenType(int type) { chosenType_ = type; }
    QComboBox* FileTypeBox() const { return fileType_; }

signals:
    void FilterChanged();

private slots:
    void OnSelect();
    void OnActivated(const QModelIndex& index);
    void OnSelectionChanged();
    void OnFilterChosen(int index);
    void OnFolderEdited();
    void OnUp();

private:
    void Init(const std::string& fileName, bool open, unsigned flags, int purpose);
    void BuildControls();
    void ParseFilter(const std::string& filter);
    void ApplyFilter();
    std::vector<QString> SelectedEntries() const;  // names, in list order

    bool open_ = true;
    bool multiple_ = true;
    unsigned flags_ = 0;
    int purpose_ = 6;
    int chosenType_ = filetype::kNone;
    bool subfolders_ = true;
    bool openStudyList_ = false;
    bool* preloadTarget_ = nullptr;
    QString buttonText_;
    QString initialName_;
    QString folder_;  // ends with "/"
    std::vector<std::string> names_;
    std::vector<FilterEntry> filters_;
    int initialFilter_ = 0;
    bool initialised_ = false;

    QFileSystemModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QToolButton* up_ = nullptr;
    QLabel* fileNameLabel_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QLabel* fileTypeLabel_ = nullptr;
    QComboBox* fileType_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* subfolderBox_ = nullptr;
    QLabel* exportTypeLabel_ = nullptr;
    QComboBox* exportType_ = nullptr;
    QCheckBox* preloadBox_ = nullptr;
    QCheckBox* openStudyListBox_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QGridLayout* options_ = nullptr;
};

}  // namespace ws
