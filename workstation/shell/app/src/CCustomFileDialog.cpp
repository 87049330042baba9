/*
 * Shows a chooser for files and folders on top of Qt's file-system model. Both constructors parse
 * the filter and then run Init, which builds the controls before SetPurpose fits texts and options
 * to a purpose from 0 to 6. DoModal picks the start folder, and the first show completes the
 * controls. On acceptance CollectSelection turns the selected rows and the name text into the full
 * paths in names_, which the caller reads afterwards. The title, the last folders and the last
 * export row are shared by the dialogs of the process, so one dialog's choice affects the next.
 */
#include "ws/app/CCustomFileDialog.h"

#include "ws/app/AppTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace ws {
namespace {

struct PurposeTexts {
    int title;
    int button;
};
// SetPurpose uses the purpose as the index, so the order of the rows is fixed. The last one, 6,
// also serves numbers out of range; a further row needs the bound in SetPurpose raised with it.
constexpr PurposeTexts kPurposes[] = {
    {ids::kSelectDestinationFolder, ids::kExportRecords}, {ids::kSelectToImport, ids::kImportFilesFolders},
    {ids::kSelectToAttach, ids::kAttachFilesFolders},     {ids::kSelectToOpen, ids::kOpenFilesFolders},
    {ids::kSelectToExport, ids::kExportFilesFolders},     {ids::kRemoveFilesTitle, ids::kRemoveFileRecords},
    {ids::kSelectFilesFolders, ids::kSelect},
};

struct ExportRow {
    int type;
    int text;
};
// The export-type box: DICOM only where records are exported (purpose 0).
constexpr ExportRow kExportRows[] = {
    {filetype::kDicom, ids::kExportAsDicom},          {filetype::kBitmap, ids::kExportToBmp},
    {filetype::kJpeg, ids::kExportToJpeg},            {filetype::kPortableMap, ids::kExportToPgm},
    {filetype::kAnonymizedDicom, ids::kAnonymize},    {filetype::kCommaDelimited, ids::kCommaDelimited},
};

// The row chosen last in an export-type box, for the next box of the run.
int g_lastExportRow = 0;

QString Text(int id) { return QString::fromUtf8(GetResourceText(id)); }

// The slash at the end is what lets the rest of the code write folder_ + name: "/data/in" becomes
// "/data/in/", and "/" stays as it is.
QString WithSlash(QString folder) {
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// Controls carry their number as text for their object name, so findChild can reach them by it.
QString Name(int controlNumber) { return QString::number(controlNumber); }

}  // namespace

std::string& SharedDialogTitle() {
    static std::string title;
    return title;
}

void InitFileDialogTexts() {
    // Fills in the title only while it is empty; one set earlier through SetTitle is kept.
    if (SharedDialogTitle().empty()) SharedDialogTitle() = GetResourceText(ids::kSelectFileFolderTitle);
}

CCustomFileDialog::CCustomFileDialog(int purpose, QWidget* parent) : QDialog(parent) {
    // The filter has to be parsed before Init, because BuildControls fills the file-type box from
    // filters_.
    ParseFilter(GetResourceText(ids::kOpenFilter));
    Init(kInitialFileName, true, kOpenFlags, purpose);
}

CCustomFileDialog::CCustomFileDialog(bool open, const std::string&, const std::string& fileName, unsigned flags,
                                     const std::string& filter, QWidget* parent)
    : QDialog(parent) {
    ParseFilter(filter);
    Init(fileName, open, flags, 6);
}

CCustomFileDialog::~CCustomFileDialog() = default;

void CCustomFileDialog::Init(const std::string& fileName, bool open, unsigned flags, int purpose) {
    InitFileDialogTexts();
    flags_ = flags;
    open_ = open;
    // Purpose 0 asks for one destination folder, so it overrules the flag for multiple selection.
    multiple_ = (flags & kAllowMultiSelect) && purpose != 0;
    subfolders_ = true;
    openStudyList_ = false;
    preloadTarget_ = nullptr;
    chosenType_ = filetype::kNone;
    initialName_ = multiple_ ? QString::fromStdString(fileName).left(kMultipleBuffer - 1) : QString();
    // Has to come before SetTitle and SetPurpose, which write to the button, the list and the
    // option boxes made here.
    BuildControls();
    if ((flags & kExplorer) && (flags & kEnableTemplate))
        SetTitle(open ? SharedDialogTitle().c_str() : GetResourceText(ids::kSaveAs), "");
    SetPurpose(purpose);
}

void CCustomFileDialog::ParseFilter(const std::string& filter) {
    filters_.clear();
    const QStringList fields = QString::fromStdString(filter).split(QLatin1Char('|'));
    // Fields come in pairs of description and pattern. "Images|*.bmp|All|*.*||" splits into six
    // fields: two pairs are kept, and the empty fifth field ends the loop. A last description
    // without a pattern is dropped by the i + 1 test.
    for (int i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].isEmpty()) break;  // "||" ends the filter
        filters_.push_back({fields[i], fields[i + 1]});
    }
}

void CCustomFileDialog::BuildControls() {
    model_ = new QFileSystemModel(this);
    // Read-only keeps the list from renaming, moving or deleting anything on disk.
    model_->setReadOnly(true);
    // Files that do not match the filter are hidden; by default Qt would show them greyed out.
    model_->setNameFilterDisables(false);

    list_ = new QTreeView(this);
    list_->setObjectName(Name(control::kList));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    // The tree view serves as a flat list of one folder. Going into a subfolder is left to
    // OnActivated, which makes it the new root.
    list_->setItemsExpandable(false);
    list_->setSortingEnabled(true);
    list_->sortByColumn(0, Qt::AscendingOrder);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this the last column would take the spare width too; it is meant for the name
    // column, which alone is set to stretch.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->setMinimumSize(460, 220);

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(Name(control::kFolder));
    up_ = new QToolButton(this);
    up_->setObjectName(Name(control::kUp));
    up_->setText(tr("Up"));
    fileNameLabel_ = new QLabel(tr("File &name:"), this);
    fileNameLabel_->setObjectName(Name(control::kFileNameLabel));
    fileName_ = new QLineEdit(this);
    fileName_->setObjectName(Name(control::kFileName));
    fileNameLabel_->setBuddy(fileName_);
    fileTypeLabel_ = new QLabel(tr("Files of &type:"), this);
    fileTypeLabel_->setObjectName(Name(control::kFileTypeLabel));
    fileType_ = new QComboBox(this);
    fileType_->setObjectName(Name(control::kFileType));
    fileTypeLabel_->setBuddy(fileType_);
    for (const FilterEntry& entry : filters_) fileType_->addItem(entry.description);
    select_ = new QPushButton(this);
    select_->setObjectName(Name(control::kSelect));
    select_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);

    subfolderBox_ = new QCheckBox(tr("For selected folder, select all subfolders"), this);
    subfolderBox_->setObjectName(Name(control::kSubfolders));
    exportTypeLabel_ = new QLabel(tr("Export type:"), this);
    exportType_ = new QComboBox(this);
    exportType_->setObjectName(Name(control::kExportType));
    exportTypeLabel_->setBuddy(exportType_);
    preloadBox_ = new QCheckBox(tr("Preload only (load image per series)"), this);
    preloadBox_->setObjectName(Name(control::kPreloadOnly));
    openStudyListBox_ = new QCheckBox(tr("Open study list"), this);
    openStudyListBox_->setObjectName(Name(control::kOpenStudyList));

    grid_ = new QGridLayout(this);
    grid_->addWidget(new QLabel(tr("Look in:"), this), 0, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(up_);
    grid_->addLayout(folderRow, 0, 1, 1, 2);
    grid_->addWidget(list_, 1, 0, 1, 3);
    grid_->addWidget(fileNameLabel_, 2, 0);
    grid_->addWidget(fileName_, 2, 1);
    grid_->addWidget(fileTypeLabel_, 3, 0);
    grid_->addWidget(fileType_, 3, 1);
    grid_->addWidget(select_, 2, 2);
    grid_->addWidget(cancel_, 3, 2);
    options_ = new QGridLayout;
    options_->addWidget(subfolderBox_, 0, 0, 1, 2);
    options_->addWidget(exportTypeLabel_, 1, 0);
    options_->addWidget(exportType_, 1, 1);
    options_->addWidget(preloadBox_, 2, 0, 1, 2);
    options_->addWidget(openStudyListBox_, 3, 0, 1, 2);
    options_->setColumnStretch(1, 1);
    grid_->addLayout(options_, 4, 0, 1, 2);
    grid_->setColumnStretch(1, 1);

    connect(select_, &QPushButton::clicked, this, &CCustomFileDialog::OnSelect);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QTreeView::activated, this, &CCustomFileDialog::OnActivated);
    // setModel gave the view its selection model. Another setModel later would replace it, and
    // this connection would be lost with the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCustomFileDialog::OnSelectionChanged);
    // Connected only after the box was filled: the first addItem makes row 0 current and would
    // otherwise already run OnFilterChosen.
    connect(fileType_, &QComboBox::currentIndexChanged, this, &CCustomFileDialog::OnFilterChosen);
    connect(folderEdit_, &QLineEdit::editingFinished, this, &CCustomFileDialog::OnFolderEdited);
    connect(up_, &QToolButton::clicked, this, &CCustomFileDialog::OnUp);
}

void CCustomFileDialog::SetTitle(const char* title, const char* buttonText) {
    SharedDialogTitle() = title ? title : "";
    setWindowTitle(QString::fromStdString(SharedDialogTitle()));
    const QString button = QString::fromUtf8(buttonText ? buttonText : "");
    // An empty text or a single character counts as no button text and gives the general "Select"
    // wording. The result is kept in buttonText_ because OnInitDialog writes it to the button
    // again.
    buttonText_ = button.size() < 2 ? Text(ids::kSelect) : button;
    select_->setText(buttonText_);
}

void CCustomFileDialog::SetPurpose(int purpose) {
    purpose_ = purpose < 0 || purpose > 6 ? 6 : purpose;
    const PurposeTexts& texts = kPurposes[purpose_];
    SetTitle(GetResourceText(texts.title), GetResourceText(texts.button));
    if (purpose_ == 0) {
        multiple_ = false;
        // With two or more filters the second is preset, with one the first. With none this gives
        // -1, which OnInitDialog raises to 0.
        initialFilter_ = std::min<int>(1, static_cast<int>(filters_.size()) - 1);
    }
    list_->setSelectionMode(multiple_ ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    const bool exportBox = purpose_ == 0 || purpose_ == 4;
    exportTypeLabel_->setVisible(exportBox);
    exportType_->setVisible(exportBox);
    openStudyListBox_->setVisible(purpose_ == 3);
    // For purpose 0 the same box asks whether to remove the records after the export, so
    // subfolders_ then carries that answer. OnInitDialog therefore leaves it unticked for this
    // purpose.
    subfolderBox_->setText(purpose_ == 0 ? Text(ids::kRemoveAfterExport)
                                         : tr("For selected folder, select all subfolders"));
}

void CCustomFileDialog::FillExportTypeBox() {
    exportType_->clear();
    if (purpose_ != 0 && purpose_ != 4) return;
    for (const ExportRow& row : kExportRows) {
        if (row.type == filetype::kDicom && purpose_ != 0) continue;
        // The type travels with the row as item data, so CollectSelection gets the right one
        // although purpose 4 has no DICOM row and its rows are shifted.
        exportType_->addItem(Text(row.text), row.type);
    }
    // Purpose 0 offers six rows and purpose 4 five, so a remembered row 5 becomes 4 there.
    exportType_->setCurrentIndex(std::clamp(g_lastExportRow, 0, exportType_->count() - 1));
}

int CCustomFileDialog::DoModal() {
    const FileDialogFolders& folders = SharedFileDialogFolders();
    QString start = QString::fromStdString(open_ ? folders.strOpenDir : folders.strSaveDir);
    // The remembered folder may be unset or gone since the last run; the home folder then takes
    // its place.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    SetFolder(start);
    return exec() == QDialog::Accepted ? 1 : 0;
}

void CCustomFileDialog::showEvent(QShowEvent* event) {
    // The controls are completed on the first show only; a later one would undo what the user has
    // set. A dialog shown without DoModal has no folder yet and gets the home folder.
    if (!initialised_) {
        initialised_ = true;
        if (folder_.isEmpty()) SetFolder(QDir::homePath());
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CCustomFileDialog::OnInitDialog() {
    fileType_->setCurrentIndex(std::clamp(initialFilter_, 0, std::max(0, fileType_->count() - 1)));
    // Called directly because setCurrentIndex sends no signal when the row is already the current
    // one, and the model would be left without its filter.
    ApplyFilter();
    if (!open_) {
        // The save template has its own options; the open template's stay hidden.
        fileName_->setText(initialName_);
        select_->setText(Text(ids::kSave));
        // SetPurpose may have made some of these visible, so they are hidden here, after it has
        // run.
        for (QWidget* w : std::initializer_list<QWidget*>{subfolderBox_, exportTypeLabel_, exportType_, preloadBox_,
                                                          openStudyListBox_})
            w->hide();
        return;
    }
    names_.clear();
    // The open dialogs take their names from the selection: the typed name
    // and its label make way for the file type.
    fileNameLabel_->hide();
    fileName_->hide();
    // Adding a widget again takes it out of its old cell, so label and box move up from row 3 to
    // row 2.
    grid_->addWidget(fileTypeLabel_, 2, 0);
    grid_->addWidget(fileType_, 2, 1);
    fileName_->setText(initialName_);
    select_->setText(buttonText_);
    FillExportTypeBox();
    // preloadTarget_ leads to a flag of the caller's, which has to live until the dialog is
    // closed. Without it the box is hidden; with it, the box starts at the flag's value and
    // OnSelect writes the answer back.
    preloadBox_->setChecked(preloadTarget_ && *preloadTarget_);
    preloadBox_->setEnabled(preloadTarget_ != nullptr);
    preloadBox_->setVisible(preloadTarget_ != nullptr);
    subfolderBox_->setChecked(purpose_ == 0 ? false : subfolders_);
    openStudyListBox_->setVisible(purpose_ == 3);
}

// --- the folder and its listing ---

void CCustomFileDialog::SetFolder(const QString& folder) {
    // The start folder, a typed one, Up and an activated subfolder all come through here, which
    // keeps folder_ absolute and closed by a slash and the edit line, model and list on the same
    // folder.
    folder_ = WithSlash(QDir(folder).absolutePath());
    folderEdit_->setText(QDir::toNativeSeparators(folder_));
    model_->setRootPath(folder_);
    list_->setRootIndex(model_->index(folder_));
    list_->clearSelection();
}

// The model lists in its own thread; done when it shows what the folder
// holds under the same filter (the model lists folders before it has read
// them, so its signals alone cannot tell).
bool CCustomFileDialog::WaitForListing(int timeoutMs) {
    QDir dir(folder_);
    dir.setFilter(model_->filter());
    dir.setNameFilters(model_->nameFilters());
    // QDir counts the entries at once and under the model's own filters, which gives the number of
    // rows to wait for. For an empty folder that is 0: the loop is skipped and the result is true.
    const int expected = static_cast<int>(dir.entryList().size());
    QElapsedTimer clock;
    clock.start();
    const QModelIndex root = list_->rootIndex();
    while (model_->rowCount(root) < expected && clock.elapsed() < timeoutMs) {
        if (model_->canFetchMore(root)) model_->fetchMore(root);
        // Other events of the program are handled during the wait, so the caller has to expect its
        // own slots to run before this returns. If the time runs out, the result tells whether the
        // rows came in after all.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    model_->sort(0, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    return model_->rowCount(root) >= expected;
}

void CCustomFileDialog::OnFolderEdited() {
    const QString typed = QDir::fromNativeSeparators(folderEdit_->text());
    if (QFileInfo(typed).isDir()) SetFolder(typed);
    else folderEdit_->setText(QDir::toNativeSeparators(folder_));
}

void CCustomFileDialog::OnUp() {
    QDir dir(folder_);
    // cdUp fails at the root of the file system, and the listing then stays where it is.
    if (dir.cdUp()) SetFolder(dir.absolutePath());
}

void CCustomFileDialog::OnActivated(const QModelIndex& index) {
    // Activating a folder opens it. To choose the folder itself, the user selects it and presses
    // the button.
    if (model_->isDir(index)) {
        SetFolder(model_->filePath(index));
        return;
    }
    open_ ? OnSelect() : static_cast<void>(OnFileNameOK());
}

int CCustomFileDialog::ChosenFilter() const { return fileType_->currentIndex(); }

void CCustomFileDialog::OnFilterChosen(int) {
    ApplyFilter();
    emit FilterChanged();
}

// "." lists folders only; other patterns are name filters for the files.
void CCustomFileDialog::ApplyFilter() {
    const int chosen = ChosenFilter();
    // An empty file-type box has the current row -1; every file is then listed.
    const QString pattern = chosen >= 0 && chosen < static_cast<int>(filters_.size()) ? filters_[chosen].pattern
                                                                                      : QStringLiteral("*.*");
    if (pattern == QLatin1String(".")) {
        model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
        model_->setNameFilters({});
        return;
    }
    // AllDirs exempts folders from the name filters, so the user can still move through them when
    // the pattern is "*.bmp;*.jpg", which becomes two name filters below.
    model_->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (patterns.contains(QStringLiteral("*.*"))) patterns.clear();  // every file, with or without a dot
    model_->setNameFilters(patterns);
}

// --- the selection ---

std::vector<QString> CCustomFileDialog::SelectedEntries() const {
    std::vector<QString> selected;
    const QModelIndex root = list_->rootIndex();
    const QItemSelectionModel* selection = list_->selectionModel();
    // Visual order: the model's rows as sorted for the view.
    for (int row = 0; row < model_->rowCount(root); ++row) {
        const QModelIndex index = model_->index(row, 0, root);
        if (selection->isRowSelected(row, root)) selected.push_back(model_->fileName(index));
    }
    return selected;
}

// Selects the listed entries with the given names and returns how many it found. Rows the model
// has not read yet cannot match, so WaitForListing should have succeeded first.
int CCustomFileDialog::SelectEntries(const QStringList& names) {
    QItemSelectionModel* selection = list_->selectionModel();
    selection->clearSelection();
    int found = 0;
    const QModelIndex root = list_->rootIndex();
    for (int row = 0; row < model_->rowCount(root); ++row) {
        const QModelIndex index = model_->index(row, 0, root);
        if (!names.contains(model_->fileName(index))) continue;
        // The first match clears the old selection, and further ones are added only in a multiple
        // selection. In a single one each match replaces the one before, while found still counts
        // them all.
        const auto how = multiple_ && found > 0 ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
        // Rows extends the selection over all columns, as SelectedEntries counts a row only when
        // it is selected as a whole.
        selection->select(index, how | QItemSelectionModel::Rows);
        if (found == 0) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        ++found;
    }
    return found;
}

// As the common dialogs write it: one file plain, several quoted; folders
// do not appear in the name text.
void CCustomFileDialog::OnSelectionChanged() {
    QStringList files;
    for (const QString& name : SelectedEntries())
        if (!QFileInfo(folder_ + name).isDir()) files << name;
    if (files.isEmpty()) return;
    if (files.size() == 1) {
        fileName_->setText(files.front());
        return;
    }
    QString text;
    // Two files give "a.dcm" "b.dcm" with the quotes; ParseFileSpec takes the same form apart
    // again.
    for (const QString& f : files) text += QLatin1Char('"') + f + QStringLiteral("\" ");
    fileName_->setText(text.trimmed());
}

QString CCustomFileDialog::FileNameText() const { return fileName_->text(); }

std::string CCustomFileDialog::GetSelectedFile(int n) const {
    // An index outside the list gives an empty string; the sign is tested before the cast.
    return n >= 0 && n < SelectedCount() ? names_[static_cast<std::size_t>(n)] : std::string();
}

// Joins the folder and the name text without looking at names_, so a name typed in a save dialog
// counts even when no row is selected.
std::string CCustomFileDialog::GetPathName() const { return (folder_ + fileName_->text().trimmed()).toStdString(); }

void CCustomFileDialog::ParseFileSpec() {
    const QString text = fileName_->text().left(kMultipleBuffer - 2);
    // The preset name counts as no entry. In a single selection the text is not taken apart
    // either, and GetPathName gives the chosen file.
    if (text == QLatin1String(kInitialFileName) || !multiple_) return;
    auto isSkipped = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\''); };
    int i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSkipped(text[i])) ++i;
        if (i >= text.size()) break;
        int end = i;
        while (end < text.size() && text[end] != QLatin1Char('"') && text[end] != QLatin1Char('\'')) ++end;
        // A name runs up to the next quote, so blanks within it survive. From "a b.dcm" "c.dcm"
        // the loop skips the first quote, takes a b.dcm, skips the quotes and the blank between,
        // and takes c.dcm.
        const QString name = text.mid(i, end - i).trimmed();
        if (!name.isEmpty()) names_.push_back((folder_ + name).toStdString());
        i = end;
    }
}

void CCustomFileDialog::CollectSelection() {
    names_.clear();
    // The box is filled only in an open dialog with purpose 0 or 4; otherwise it has no rows and
    // chosenType_ keeps its earlier value.
    if (exportType_->count() > 0) {
        const int row = std::max(0, exportType_->currentIndex());
        g_lastExportRow = row;
        chosenType_ = exportType_->itemData(row).toInt();
    }
    const std::vector<QString> selected = SelectedEntries();
    // Nothing selected leaves names_ empty and the remembered folders as they were.
    if (selected.empty()) return;
    FileDialogFolders& folders = SharedFileDialogFolders();
    if (open_) {
        // With DefaultOpenDir set, the stored open folder is kept, provided it has at least two
        // characters; a lone "/" is still replaced.
        if (!(folders.DefaultOpenDir && folders.strOpenDir.size() >= 2)) folders.strOpenDir = folder_.toStdString();
    } else {
        folders.strSaveDir = folder_.toStdString();
    }
    if (purpose_ != 0) {
        ParseFileSpec();
        // As many names as selected rows means the text covered them all. With two files and one
        // folder selected the text yields two names, fewer than three, and the loop below adds the
        // folder. Purpose 0 skips the text, so only folders can become the destination.
        if (names_.size() >= selected.size()) return;
    }
    for (const QString& name : selected)
        if (QFileInfo(folder_ + name).isDir()) names_.push_back((folder_ + name).toStdString());
}

void CCustomFileDialog::ShowRefusal(const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
}

void CCustomFileDialog::OnSelect() {
    if (!open_) {
        OnFileNameOK();
        return;
    }
    CollectSelection();
    subfolders_ = subfolderBox_->isChecked();
    // Purpose 0 needs exactly one folder; otherwise the message appears and the dialog stays open.
    // The other purposes are accepted even with an empty names_, so the caller has to expect that.
    if (purpose_ != 0 || names_.size() == 1) {
        openStudyList_ = openStudyListBox_->isChecked();
        if (preloadTarget_) *preloadTarget_ = preloadBox_->isChecked();
        accept();
        return;
    }
    ShowRefusal(QString::fromUtf8(kSingleFolderMessage));
}

bool CCustomFileDialog::OnFileNameOK() {
    // The preload and study-list boxes are not read on this path, as OnInitDialog hides them in a
    // save dialog.
    CollectSelection();
    subfolders_ = subfolderBox_->isChecked();
    accept();
    return true;
}

// Packs format and quality into one number: bitmap and portable map have negative codes of their
// own, and JPEG gives its quality, raised to the minimum if it is lower. DICOM, anonymized and
// comma-delimited exports, like no choice at all, give -1.
int CCustomFileDialog::GetImageExportCode() const {
    switch (chosenType_) {
        case filetype::kBitmap: return -4;
        case filetype::kJpeg: return std::max(kJpegExportQuality, kMinimumJpegQuality);
        case filetype::kPortableMap: return -6;
        default: return -1;
    }
}

bool CCustomFileDialog::SerializeSettings(std::FILE* stream, bool load) {
    // Reads or writes the folders shared by all dialogs and nothing of this one, so a load also
    // changes where the next dialog starts.
    return SharedFileDialogFolders().SerializeSettings(stream, load);
}

}  // namespace ws
