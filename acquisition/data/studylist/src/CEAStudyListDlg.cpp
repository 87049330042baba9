/*
 * Lists the studies of the last so many days and archives or exports the ones selected. SetMode
 * must come before exec(), which rebuilds the columns for that mode; the rows are read after the
 * window shows, if asked for, and at each refresh. A row carries only an index into items_, so the
 * two are cleared and filled together. On OK the selected rows are resolved to image records of
 * the view's loaded patients, and CStudyTransfer does the work once the dialog is hidden.
 */
#include "acq/studylist/CEAStudyListDlg.h"

#include "ado/CADORecordset.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/records/CPatient.h"
#include "acq/records/CStudy.h"
#include "acq/records/DateStyle.h"
#include "acq/strings/StringIds.h"
#include "acq/studylist/CStudyTransfer.h"
#include "acq/studylist/IStudyListHost.h"
#include "acq/studylist/StudyListRules.h"
#include "acq/widgets/MessageBox.h"
#include "SortTopLevelItems.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace studylist {

using platform::PromptButtons;
using platform::PromptIcon;

namespace {

namespace ids = strings::id;
// Exists in the archive layout only and must match the position of the last entry in
// kArchiveColumns.
constexpr int kColumnArchived = 4;
const std::string kArchivedMark = "Y", kNotArchivedMark = "N";

struct Column {
    int title;
    int width;
};
// Both tables agree on the first four positions, because CellText and SortKey go by column number
// whatever the mode.
const Column kArchiveColumns[] = {{ids::kColumnPatientName, 180}, {ids::kColumnPatientId, 80},
                                   {ids::kColumnAccession, 100},   {ids::kColumnStudyDateTime, 130},
                                   {ids::kColumnArchived, 70}};
const Column kExportColumns[] = {{ids::kColumnPatientName, 180}, {ids::kColumnPatientId, 110},
                                  {ids::kColumnAccession, 110},   {ids::kColumnStudyDateTime, 160}};

QString Text(int id) {
    return QString::fromUtf8(appcore::GetResString(id));
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// ---- CStudyItem ----------------------------------------------------------------

void CStudyItem::SetStudyDate(const std::string& raw) {
    // The raw text is kept beside the formatted one: sorting needs the first, the cell shows the
    // second.
    studyDate_ = raw;
    displayDate_ = records::FormatDisplayDate(raw, records::GetDateStyle());
}

void CStudyItem::SetStudyTime(const std::string& raw) {
    studyTime_ = raw;
    displayTime_ = records::FormatDisplayTime(raw);
}

const std::string& CStudyItem::GetDisplayName() {
    // The name parts are plain members that can change without notice, so the cached name is
    // checked against them at each call. With "Smith, Ann" cached and lastName now "Jones",
    // "Jones" is not found in it and the name becomes "Jones, Ann".
    const bool stale = (displayName_.empty() && (!lastName.empty() || !firstName.empty())) ||
                       (!lastName.empty() && !Contains(displayName_, lastName)) ||
                       (!firstName.empty() && !Contains(displayName_, firstName));
    if (stale) {
        if (firstName.empty())
            displayName_ = lastName;
        else
            displayName_ = lastName + ", " + firstName;
    }
    return displayName_;
}

// ---- the dialog ----------------------------------------------------------------

CEAStudyListDlg::CEAStudyListDlg(IStudyListHost& view, QWidget* parent) : QDialog(parent), view_(view) {
    prompt_ = new QLabel;
    days_ = new QLineEdit;
    days_->setValidator(new QIntValidator(0, 99999, days_));
    days_->setMaximumWidth(60);
    auto* refresh = new QPushButton(tr("Refresh"));
    refresh->setAutoDefault(false);
    list_ = new QTreeWidget;
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAlternatingRowColors(true);
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);

    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(new QLabel(tr("Show last")));
    daysRow->addWidget(days_);
    daysRow->addWidget(new QLabel(tr("days")));
    daysRow->addWidget(refresh);
    daysRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(list_);
    layout->addLayout(daysRow);
    layout->addWidget(buttons);

    connect(refresh, &QPushButton::clicked, this, &CEAStudyListDlg::OnRefresh);
    connect(days_, &QLineEdit::returnPressed, this, &CEAStudyListDlg::OnRefresh);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEAStudyListDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CEAStudyListDlg::OnItemChanged);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CEAStudyListDlg::OnColumnClick);
    resize(640, 420);
}

CEAStudyListDlg::~CEAStudyListDlg() {
    // The rows point at the items: they go first.
    list_->clear();
}

void CEAStudyListDlg::SetMode(int mode, std::filesystem::path destination, bool loadOnOpen, bool withViewer) {
    // Every value other than kModeArchive is taken as export; an archive has no destination
    // folder, so that is dropped.
    mode_ = mode == kModeArchive ? kModeArchive : kModeExport;
    destination_ = mode_ == kModeArchive ? std::filesystem::path() : std::move(destination);
    loadOnOpen_ = loadOnOpen;
    withViewer_ = withViewer;
    const appcore::CSystemConfiguration& config = view_.Config();
    // Each mode has its own day count in the settings; OnRefresh stores it back in the same one.
    days_->setText(QString::number(mode_ == kModeExport ? config.showExportDays : config.showArchiveDays));
}

int CEAStudyListDlg::exec() {
    InitDialog();
    return QDialog::exec();
}

void CEAStudyListDlg::InitDialog() {
    const bool archive = mode_ == kModeArchive;
    setWindowTitle(archive ? tr("Archive Study") : tr("Export"));
    prompt_->setText(archive ? tr("Please select the studies for archiving:")
                             : tr("Please select the studies for exporting:"));
    // Rows go before the items they index, here and in LoadStudyList.
    list_->clear();
    items_.clear();
    images_.clear();
    QStringList titles;
    const Column* columns = archive ? kArchiveColumns : kExportColumns;
    const int count = archive ? int(std::size(kArchiveColumns)) : int(std::size(kExportColumns));
    for (int column = 0; column < count; ++column)
        titles << Text(columns[column].title);
    list_->setHeaderLabels(titles);
    for (int column = 0; column < count; ++column)
        list_->setColumnWidth(column, columns[column].width);
    if (archive)
        list_->headerItem()->setTextAlignment(kColumnArchived, Qt::AlignCenter);
    // These values only prepare the first header click, as nothing is sorted here: the rows stay
    // in the order the database returns them, and a click on the date column then sorts ascending.
    sortColumn_ = 3;
    ascending_ = false;
    ok_->setEnabled(false);
    loadPending_ = loadOnOpen_;
}

void CEAStudyListDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can be shown more than once within one exec(); the flag limits the automatic load
    // to the first time. The timer lets this event finish before the database is read.
    if (loadPending_) {
        loadPending_ = false;
        QTimer::singleShot(0, this, &CEAStudyListDlg::OnRefresh);
    }
}

// ---- loading -------------------------------------------------------------------

void CEAStudyListDlg::OnRefresh() {
    // The list is filled before the day count is saved, so a failed write costs the operator only
    // a message and not the result.
    LoadStudyList();
    appcore::CSystemConfiguration& config = view_.Config();
    (mode_ == kModeExport ? config.showExportDays : config.showArchiveDays) = days_->text().toInt();
    if (!config.SaveGeneral())
        widgets::MessageBox(config.LastWriteError(), platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
}

void CEAStudyListDlg::LoadStudyList() {
    // An empty field reads as 0.
    const int days = days_->text().toInt();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list_->clear();
    items_.clear();
    dataaccess::CDataAccess& access = view_.DataAccess();
    if (!access.IsOpen())
        access.Open();
    ado::CADORecordset rows;
    try {
        // If the query reports failure the loop is skipped and the list stays empty, as it does
        // after an exception.
        if (access.GetStudyList(&rows, days))
            for (; !rows.IsEOF(); rows.MoveNext()) {
                auto item = std::make_unique<CStudyItem>();
                std::string date, time;
                rows.GetFieldText("Last_Name", item->lastName);
                rows.GetFieldText("First_Name", item->firstName);
                rows.GetFieldText("Patient_ID", item->patientId);
                rows.GetFieldText("Accession_Number", item->accessionNumber);
                rows.GetFieldText("Study_Instance_UID", item->studyInstanceUid);
                rows.GetFieldText("Study_Date", date);
                rows.GetFieldText("Study_Time", time);
                item->SetStudyDate(date);
                item->SetStudyTime(time);
                items_.push_back(std::move(item));
            }
    } catch (const ado::CADOException&) {
        // A failed read leaves the list empty.
        items_.clear();
    }
    rows.Close();
    // One status lookup per study; a return other than exactly 1 is shown as "N".
    if (mode_ == kModeArchive)
        for (auto& item : items_)
            item->archived = access.GetArchiveStatus(item->studyInstanceUid) == 1 ? kArchivedMark : kNotArchivedMark;
    const int columns = list_->columnCount();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* row = new QTreeWidgetItem(list_);
        // Sorting moves rows but not items_, so the stored index, and not the row's position,
        // leads back to the study.
        row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(i)));
        for (int column = 0; column < columns; ++column)
            row->setText(column, QString::fromStdString(CellText(i, column)));
        if (mode_ == kModeArchive)
            row->setTextAlignment(kColumnArchived, Qt::AlignCenter);
    }
    // The columns keep their widths unless this font needs more for a text.
    for (int column = 0; column < columns; ++column) {
        // The width only grows: a column of 80 whose texts need 95 becomes 95, while one needing
        // 60 stays at 80.
        const int width = list_->columnWidth(column);
        list_->resizeColumnToContents(column);
        list_->setColumnWidth(column, std::max(width, list_->columnWidth(column)));
    }
    // The new rows are unselected, so this disables OK until the operator picks one.
    OnItemChanged();
    QApplication::restoreOverrideCursor();
}

std::string CEAStudyListDlg::CellText(size_t item, int column) {
    // Not const, because GetDisplayName may rebuild its cached text.
    CStudyItem& study = *items_[item];
    switch (column) {
    case 0: return study.GetDisplayName();
    case 1: return study.patientId;
    case 2: return study.accessionNumber;
    case 3: return study.DisplayDate() + " " + study.DisplayTime();
    // Reached for the archived mark, the fifth column of the archive layout.
    default: return study.archived;
    }
}

std::string CEAStudyListDlg::SortKey(size_t item, int column) {
    // Dates compare by their raw text, since the displayed form depends on the user's style.
    // "20231231" sorts before "20240105", whereas "12/31/2023" would sort after "01/05/2024".
    return column == 3 ? items_[item]->StudyDate() + items_[item]->StudyTime() : CellText(item, column);
}

// ---- selection and sorting -----------------------------------------------------

void CEAStudyListDlg::OnItemChanged() {
    ok_->setEnabled(!list_->selectedItems().isEmpty());
}

void CEAStudyListDlg::OnColumnClick(int column) {
    // A click on the current column reverses the direction; a different column starts ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    Sort();
}

void CEAStudyListDlg::Sort() {
    auto index = [](const QTreeWidgetItem* row) { return size_t(row->data(0, Qt::UserRole).value<quintptr>()); };
    SortTopLevelItems(list_, [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // Equal keys give false in both directions, which keeps this a valid strict ordering for
        // the sort.
        const int order = CompareNoCase(SortKey(index(a), sortColumn_), SortKey(index(b), sortColumn_));
        return ascending_ ? order < 0 : order > 0;
    });
}

// ---- OK ------------------------------------------------------------------------

// Every image of the selected studies, in list order, from the view's
// loaded patients brought up to date with the database; a row whose
// patient or study is not loaded contributes nothing.
void CEAStudyListDlg::CollectImages() {
    // Starts afresh, so images from an earlier press of OK that was refused for lack of space are
    // not taken twice.
    images_.clear();
    dataaccess::CDataAccess& access = view_.DataAccess();
    dataaccess::PatientList& loaded = view_.LoadedPatients();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const CStudyItem& item = *items_[size_t(row->data(0, Qt::UserRole).value<quintptr>())];
        auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& patient) {
            // A row with an empty patient ID matches nobody, even if a loaded patient's ID is
            // empty too.
            return !item.patientId.empty() && patient->GetPatientID() == item.patientId;
        });
        if (found == loaded.end())
            continue;
        records::CPatient* patient = found->get();
        // Done before the study is looked up, so the search runs on the refreshed studies. The
        // second argument tells whether the view holds objects of this patient, which must not be
        // dropped from under it.
        access.RefreshStudies(patient, view_.PatientInUse(patient));
        if (records::CStudy* study = patient->FindStudyByUID(item.studyInstanceUid)) {
            std::vector<records::CImageRecord*> images = CStudyTransfer::ImagesOf({study});
            // The pointers are borrowed: the records belong to the loaded patients, not to this
            // dialog.
            images_.insert(images_.end(), images.begin(), images.end());
        }
    }
}

void CEAStudyListDlg::OnOK() {
    if (list_->selectedItems().isEmpty()) {
        widgets::MessageBox(ids::kNoStudySelected, PromptButtons::Ok, PromptIcon::Exclamation);
        return;
    }
    const bool archive = mode_ == kModeArchive;
    // Kept so the prompt can be put back when the export is refused and the dialog stays open.
    const QString before = prompt_->text();
    prompt_->setText(archive ? tr("Archiving...  This may take several minutes.")
                             : tr("Exporting... This may take several minutes."));
    CollectImages();
    // The transfer's boxes get the dialog's parent as theirs, because the dialog itself is hidden
    // while they show.
    CStudyTransfer transfer(view_, parentWidget());
    // Only the export is checked here, while the operator can still change the selection; Archive
    // makes its own space check and shows its own message.
    if (!archive && !transfer.CheckSpaceForExport(images_, destination_)) {
        widgets::MessageBox(ids::kNoSpaceForOperation, PromptButtons::Ok, PromptIcon::Stop);
        prompt_->setText(before);
        return;
    }
    // The dialog ends first; the work runs behind its own boxes.
    hide();
    if (archive)
        transfer.Archive(images_);
    else
        transfer.Export(images_, destination_, withViewer_);
    // Reached whatever Archive or Export returned, so an accepted result means the operation was
    // attempted, not that it succeeded. Because this comes last, the caller's exec() does not
    // return before the transfer call has ended.
    QDialog::accept();
}

}  // namespace studylist
