/*
 * Shows the loaded patients and the studies of the selected one, and offers viewing, acquiring,
 * editing, merging, deleting, archiving and exporting them. exec() resets the dialog and searches;
 * selecting a patient row leads through OnPatientSelectionChanged() to FillStudyList(), which
 * checks the patient against the database and refreshes the studies. Rows carry plain addresses of
 * records owned elsewhere, so a row has to go before its record does. shownPatient_ names the
 * patient whose studies are listed, and is set to null to force a refill or to report that the
 * patient is gone. The caller reads the chosen command from resultCode_ and its subject from
 * selectedPatient_ and selectedStudies_.
 */
#include "acq/studylist/CStudyListDlg.h"

#include "acq/appcore/GetResString.h"
#include "acq/records/CPatient.h"
#include "acq/records/CSeries.h"
#include "acq/records/CStudy.h"
#include "acq/strings/StringIds.h"
#include "acq/studylist/CEditPatientDlg.h"
#include "acq/studylist/CMergeStudyDlg.h"
#include "acq/studylist/CStudyTransfer.h"
#include "acq/studylist/IStudyListHost.h"
#include "acq/studylist/PatientChanges.h"
#include "acq/studylist/StudyListRules.h"
#include "SortTopLevelItems.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace studylist {

using records::CPatient;
using records::CStudy;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// The sort directions are static and outlive a dialog object, so a later dialog starts with the
// direction last used.
bool CStudyListDlg::patientsDescending_ = false;
bool CStudyListDlg::studiesDescending_ = false;

namespace {

namespace ids = strings::id;

// Shares of the study list's width per column, in percent.
constexpr int kStudyColumnShare[] = {12, 18, 18, 27, 18, 50, 18, 10};
constexpr int kStudyColumns = 8;

QString Text(int id) {
    return QString::fromUtf8(appcore::GetResString(id));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Reads back the address stored in column 0 of a row, or null for a null item. The type is not
// checked: T must be CPatient for rows of patients_ and CStudy for rows of studies_.
template <typename T>
T* Record(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<T*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

std::string PatientColumn(const CPatient& patient, int column) {
    return column == 0 ? patient.GetPatientName() : patient.GetPatientID();
}

std::string StudyColumn(const CStudy& study, int column) {
    switch (column) {
    case 0: return study.IsArchived() ? appcore::GetResString(ids::kArchivedMark) : "";
    case 1: return study.GetAccessionNumber();
    case 2: return study.GetBodyPartExamined();
    case 3: return study.GetDisplayStudyDate() + " " + study.GetDisplayStudyTime();
    case 4: return study.GetStudyID();
    case 5: return study.GetStudyDescription();
    // Series count and image count, so 2 series with 40 images in all read 2/40.
    case 6: return std::to_string(study.GetSeriesCount()) + "/" + std::to_string(study.GetImageCount());
    case 7: return study.GetModality();
    default: return {};
    }
}

// What a study sorts by in a column; nothing for the unsortable ones.
std::optional<std::string> StudySortKey(const CStudy& study, int column) {
    switch (column) {
    case 0:
    case 6: return std::nullopt;
    // The stored values are used instead of the display text; the time follows the date so that it
    // decides between studies of the same day.
    case 3: return study.GetStudyDate() + study.GetStudyTime();
    default: return StudyColumn(study, column);
    }
}

QTreeWidget* MakeList(const QStringList& headers, QAbstractItemView::SelectionMode mode) {
    auto* list = new QTreeWidget;
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(mode);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(false);
    return list;
}

}  // namespace

// Only the controls are built here; exec() fills the lists, again at each opening. The host is
// kept by reference and must outlive the dialog.
CStudyListDlg::CStudyListDlg(IStudyListHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setWindowTitle(tr("Study List"));
    BuildControls();
}

// The Tab key visits the parts in the order the layout receives them: the
// search, the patients and their details, the studies, the buttons.
void CStudyListDlg::BuildControls() {
    QGroupBox* search = BuildSearchBox();
    patients_ =
        MakeList({Text(ids::kColumnPatientName), Text(ids::kColumnPatientId)}, QAbstractItemView::SingleSelection);
    patients_->header()->setStretchLastSection(true);
    QGroupBox* details = BuildPatientDetails();
    studies_ = MakeList({Text(ids::kColumnArchived), Text(ids::kColumnAccession), Text(ids::kColumnBodyPart),
                         Text(ids::kColumnStudyDateTime), Text(ids::kColumnStudyId), Text(ids::kColumnStudyDescription),
                         Text(ids::kColumnSeriesImages), Text(ids::kColumnModality)},
                        QAbstractItemView::ExtendedSelection);
    // Has to come before the button row below, which places the buttons this call creates.
    QPushButton* close = CreateButtons();

    auto* top = new QHBoxLayout;
    top->addWidget(patients_, 3);
    top->addWidget(details, 2);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {view_, acquire_, archive_, delete_, export_, merge_})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addLayout(top, 2);
    layout->addWidget(studies_, 3);
    layout->addLayout(buttons);

    ConnectControls(close);
    resize(860, 640);
}

QGroupBox* CStudyListDlg::BuildSearchBox() {
    lastName_ = new QLineEdit;
    firstName_ = new QLineEdit;
    patientId_ = new QLineEdit;
    accession_ = new QLineEdit;
    auto* clear = new QPushButton(tr("Clear"));
    auto* find = new QPushButton(tr("Find"));
    find->setDefault(true);
    // An auto-default button becomes the default while it has the focus. Turning that off leaves
    // Enter to Find.
    clear->setAutoDefault(false);
    auto* search = new QGroupBox;
    auto* searchGrid = new QGridLayout(search);
    searchGrid->addWidget(new QLabel(tr("Patient Last Name:")), 0, 0);
    searchGrid->addWidget(lastName_, 0, 1);
    searchGrid->addWidget(new QLabel(tr("Patient First Name:")), 0, 2);
    searchGrid->addWidget(firstName_, 0, 3);
    searchGrid->addWidget(new QLabel(tr("Patient ID:")), 1, 0);
    searchGrid->addWidget(patientId_, 1, 1);
    searchGrid->addWidget(new QLabel(tr("Accession No.:")), 1, 2);
    searchGrid->addWidget(accession_, 1, 3);
    searchGrid->addWidget(clear, 0, 4);
    searchGrid->addWidget(find, 1, 4);
    connect(find, &QPushButton::clicked, this, &CStudyListDlg::OnSearch);
    connect(clear, &QPushButton::clicked, this, &CStudyListDlg::OnClearFilters);
    for (QLineEdit* edit : {lastName_, firstName_, patientId_, accession_})
        connect(edit, &QLineEdit::returnPressed, this, &CStudyListDlg::OnSearch);
    return search;
}

QGroupBox* CStudyListDlg::BuildPatientDetails() {
    name_ = new QLabel;
    id_ = new QLabel;
    age_ = new QLabel;
    dob_ = new QLabel;
    sex_ = new QLabel;
    editPatient_ = new QPushButton(tr("Edit Patient"));
    editPatient_->setAutoDefault(false);
    auto* details = new QGroupBox;
    auto* form = new QFormLayout(details);
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("ID:"), id_);
    form->addRow(tr("Age:"), age_);
    form->addRow(tr("DOB:"), dob_);
    form->addRow(tr("Sex:"), sex_);
    form->addRow(editPatient_);
    return details;
}

QPushButton* CStudyListDlg::CreateButtons() {
    view_ = new QPushButton(tr("View"));
    acquire_ = new QPushButton(tr("Acquire"));
    archive_ = new QPushButton(tr("Archive"));
    delete_ = new QPushButton(tr("Delete"));
    export_ = new QPushButton(tr("Export"));
    merge_ = new QPushButton(tr("Merge Study"));
    merge_->setVisible(false); // the command exists; nothing offers it
    auto* close = new QPushButton(tr("Close"));
    for (QPushButton* button : {view_, acquire_, archive_, delete_, export_, merge_, close})
        button->setAutoDefault(false);
    return close;
}

void CStudyListDlg::ConnectControls(QPushButton* close) {
    connect(view_, &QPushButton::clicked, this, &CStudyListDlg::OnView);
    connect(acquire_, &QPushButton::clicked, this, &CStudyListDlg::OnAcquire);
    connect(editPatient_, &QPushButton::clicked, this, &CStudyListDlg::OnEditPatient);
    connect(merge_, &QPushButton::clicked, this, &CStudyListDlg::OnMergeStudy);
    connect(delete_, &QPushButton::clicked, this, &CStudyListDlg::OnDelete);
    connect(archive_, &QPushButton::clicked, this, &CStudyListDlg::OnArchive);
    connect(export_, &QPushButton::clicked, this, &CStudyListDlg::OnExport);
    // Delete, archive and export set a result code while the dialog stays open. Close puts it back
    // to 0, so the caller does not take the earlier command for the reason of closing.
    connect(close, &QPushButton::clicked, this, [this] {
        resultCode_ = 0;
        reject();
    });
    connect(patients_, &QTreeWidget::itemSelectionChanged, this, &CStudyListDlg::OnPatientSelectionChanged);
    connect(studies_, &QTreeWidget::itemSelectionChanged, this, &CStudyListDlg::OnStudySelectionChanged);
    connect(patients_, &QTreeWidget::itemDoubleClicked, this, &CStudyListDlg::OnView);
    connect(studies_, &QTreeWidget::itemDoubleClicked, this, &CStudyListDlg::OnView);
    connect(patients_->header(), &QHeaderView::sectionClicked, this, &CStudyListDlg::OnPatientColumnClicked);
    connect(studies_->header(), &QHeaderView::sectionClicked, this, &CStudyListDlg::OnStudyColumnClicked);
    // The column widths are worked out from the viewports, so their resize events are watched and
    // not those of the list widgets.
    patients_->viewport()->installEventFilter(this);
    studies_->viewport()->installEventFilter(this);
}

int CStudyListDlg::exec() {
    InitDialog();
    return QDialog::exec();
}

// The columns take their shares of the lists' widths.
void CStudyListDlg::SetColumnWidths() {
    // The name gets 62.5 percent in integer arithmetic: a width of 400 gives 400 * 625 / 1000 =
    // 250. The ID column stretches over the remaining 150.
    patients_->setColumnWidth(0, patients_->viewport()->width() * 625 / 1000);
    const int studyWidth = studies_->viewport()->width();
    // The shares add up to 171 percent, so the columns are wider together than the viewport and
    // the list scrolls sideways. At a width of 400 the description takes 200 and the modality 40.
    for (int column = 0; column < kStudyColumns; ++column)
        studies_->setColumnWidth(column, studyWidth * kStudyColumnShare[column] / 100);
}

// A resize of either list sets the columns of both, which also replaces widths the operator
// dragged by hand. The event is passed on, so the viewport still handles it.
bool CStudyListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == patients_->viewport() || watched == studies_->viewport()))
        SetColumnWidths();
    return QDialog::eventFilter(watched, event);
}

// Brings a reused dialog back to its opening state. The filters are emptied before OnSearch(), so
// the list starts with the loaded patients unfiltered.
void CStudyListDlg::InitDialog() {
    for (QLineEdit* edit : {lastName_, firstName_, patientId_, accession_})
        edit->clear();
    ensurePolished();
    SetColumnWidths();

    resultCode_ = 0;
    selectedStudies_.clear();
    OnSearch();
    // This must stand between OnSearch() and SelectPatient(): selecting a patient enables the
    // buttons that suit it, and disabling them afterwards would undo that.
    for (QPushButton* button : {view_, archive_, merge_, delete_, editPatient_, export_})
        button->setEnabled(false);
    acquire_->setEnabled(patients_->topLevelItemCount() > 0);
    // The patient of the last View or Acquire is selected again, when it is
    // still loaded.
    dataaccess::PatientList& loaded = host_.LoadedPatients();
    // The remembered address is only compared with the loaded patients and not followed, because
    // the patient may have been destroyed since the last opening.
    bool stillLoaded = std::any_of(loaded.begin(), loaded.end(),
                                   [&](const auto& p) { return p.get() == selectedPatient_; });
    if (!stillLoaded)
        selectedPatient_ = nullptr;
    if (selectedPatient_)
        SelectPatient(selectedPatient_);
}

// ---- search ------------------------------------------------------------------

void CStudyListDlg::OnSearch() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    studies_->clear();
    patients_->clear();
    // Selecting the same patient again after a search must fill the studies anew;
    // OnPatientSelectionChanged() would skip it if this still named that patient.
    shownPatient_ = nullptr;
    ClearDetails();
    dataaccess::PatientList& loaded = host_.LoadedPatients();
    const std::string accession = accession_->text().toStdString();
    // Without an accession number the loaded patients are filtered in memory and the database is
    // not asked.
    if (accession.empty()) {
        for (const auto& patient : loaded)
            if (PatientMatches(*patient, lastName_->text().toStdString(), firstName_->text().toStdString(),
                               patientId_->text().toStdString()))
                InsertPatient(patient.get());
    } else if (ado::CADORecordset* rows = host_.DataAccess().GetStudyRecordset()) {
        // By accession number the studies table decides; the names are not
        // used then.
        try {
            for (rows->MoveFirst(); !rows->IsEOF(); rows->MoveNext()) {
                std::string number, id;
                rows->GetFieldText("Accession_Number", number);
                if (!MatchesFilter(accession, number))
                    continue;
                rows->GetFieldText("Patient_ID", id);
                // A study row without a patient ID matches nobody, even if a loaded patient has an
                // empty ID as well. Patients that are not loaded are passed over.
                auto patient = std::find_if(loaded.begin(), loaded.end(),
                                            [&](const auto& p) { return !id.empty() && p->GetPatientID() == id; });
                // A patient with several matching studies is listed once.
                if (patient != loaded.end() && !PatientItem(patient->get()))
                    InsertPatient(patient->get());
            }
        } catch (const ado::CADOException&) {
            // The list shows what was found before the failure.
        }
        // Placed after the catch, so the tables are closed after a failed read too.
        host_.DataAccess().CloseTables();
    }
    SortPatients();
    QApplication::restoreOverrideCursor();
}

void CStudyListDlg::OnClearFilters() {
    for (QLineEdit* edit : {lastName_, firstName_, patientId_, accession_})
        edit->clear();
}

// The row is added unsorted at the end; callers sort once after their last insertion instead of
// once per row.
void CStudyListDlg::InsertPatient(CPatient* patient) {
    auto* item = new QTreeWidgetItem(patients_);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(patient)));
    UpdatePatientItem(item);
}

void CStudyListDlg::UpdatePatientItem(QTreeWidgetItem* item) {
    const CPatient* patient = Record<CPatient>(item);
    for (int column = 0; column < 2; ++column)
        item->setText(column, Q(PatientColumn(*patient, column)));
}

// Compares addresses without following the one passed in, so it may be asked about a patient that
// has already been removed and then answers null.
QTreeWidgetItem* CStudyListDlg::PatientItem(const CPatient* patient) const {
    for (int i = 0; i < patients_->topLevelItemCount(); ++i)
        if (Record<CPatient>(patients_->topLevelItem(i)) == patient)
            return patients_->topLevelItem(i);
    return nullptr;
}

// Does nothing when the patient has no row, for example because the filter left it out. A change
// of selection here runs OnPatientSelectionChanged() and with it the fill of the study list.
void CStudyListDlg::SelectPatient(const CPatient* patient) {
    if (QTreeWidgetItem* item = PatientItem(patient)) {
        patients_->setCurrentItem(item);
        item->setSelected(true);
        patients_->scrollToItem(item);
    }
}

CPatient* CStudyListDlg::CurrentPatient() const {
    const QList<QTreeWidgetItem*> selected = patients_->selectedItems();
    return selected.isEmpty() ? nullptr : Record<CPatient>(selected.front());
}

// ---- selection -----------------------------------------------------------------

void CStudyListDlg::OnPatientSelectionChanged() {
    CPatient* patient = CurrentPatient();
    // When the selection signal comes again for the patient already shown, the study list and its
    // selection are left alone and the database is not read again.
    if (patient == shownPatient_)
        return;
    // These commands need selected studies, and the refill leaves none selected.
    // OnStudySelectionChanged() enables them again.
    for (QPushButton* button : {archive_, merge_, export_})
        button->setEnabled(false);
    if (!patient) {
        shownPatient_ = nullptr;
        studies_->clear();
        ClearDetails();
        view_->setEnabled(false);
        delete_->setEnabled(false);
        return;
    }
    FillStudyList(patient);
}

// Loads one patient's details and studies into the dialog. The order matters: shownPatient_ is set
// before ShowPatient(), because that call sets it to null when the patient turns out to be gone,
// and the comparison after it depends on this.
void CStudyListDlg::FillStudyList(CPatient* patient) {
    studies_->clear();
    shownPatient_ = patient;
    ShowPatient(patient);
    if (shownPatient_ != patient)
        return; // the patient is gone from the database and the list
    dataaccess::CDataAccess& access = host_.DataAccess();
    // The refresh comes before the rows are made, since each row keeps the address of an entry in
    // Studies(). The old rows were cleared at the top for the same reason.
    access.RefreshStudies(patient, host_.PatientInUse(patient));
    for (const auto& study : patient->Studies())
        InsertStudy(study.get());
    SortStudies();
    view_->setEnabled(true);
    // With no study selected, Delete means the patient itself and is offered only when it has no
    // studies.
    delete_->setEnabled(patient->GetStudyCount() == 0 && host_.RecordChangePermitted());
}

void CStudyListDlg::InsertStudy(CStudy* study) {
    auto* item = new QTreeWidgetItem(studies_);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(study)));
    for (int column = 0; column < kStudyColumns; ++column)
        item->setText(column, Q(StudyColumn(*study, column)));
}

// Loads the patient from the database again and shows its details. When the database no longer has
// it, the patient is dropped from the host and the search is repeated, so callers must not follow
// their pointer after that; FillStudyList() detects the case by shownPatient_.
void CStudyListDlg::ShowPatient(CPatient* patient) {
    if (!patient) {
        ClearDetails();
        return;
    }
    // A true result stands for a patient that is gone, not for success.
    if (host_.DataAccess().LoadPatient(patient)) {
        widgets::MessageBox(ids::kPatientGone, PromptButtons::Ok, PromptIcon::Information);
        shownPatient_ = nullptr;
        // Removal has to come before OnSearch(), which rebuilds the rows from the loaded patients
        // and would otherwise list this one again.
        host_.RemovePatient(patient);
        OnSearch();
        studies_->clear();
        return;
    }
    name_->setText(Q(patient->GetPatientName()));
    id_->setText(Q(patient->GetPatientID()));
    age_->setText(Q(patient->GetAge()));
    dob_->setText(Q(patient->GetDisplayBirthDate()));
    sex_->setText(Q(patient->GetSex()));
    // The name or ID may have been read anew, so the row text follows. The row keeps its place
    // until the next sort.
    if (QTreeWidgetItem* item = PatientItem(patient))
        UpdatePatientItem(item);
    editPatient_->setEnabled(host_.RecordChangePermitted());
}

void CStudyListDlg::ClearDetails() {
    for (QLabel* label : {name_, id_, age_, dob_, sex_})
        label->clear();
    editPatient_->setEnabled(false);
}

// Delete has two meanings: with studies selected it concerns them, with none selected it concerns
// a patient without studies. Both need the permission to change records. Archiving depends on the
// DICOM storage being in use, exporting on the selection alone.
void CStudyListDlg::OnStudySelectionChanged() {
    const bool any = !studies_->selectedItems().isEmpty();
    archive_->setEnabled(any && host_.DicomStorageInUse());
    merge_->setEnabled(any && host_.RecordChangePermitted());
    delete_->setEnabled(any ? host_.RecordChangePermitted()
                            : shownPatient_ && shownPatient_->GetStudyCount() == 0 && host_.RecordChangePermitted());
    export_->setEnabled(any);
}

// Despite the name these are the selected rows. Walking the list returns them in the order shown,
// which selectedItems() does not promise.
std::vector<CStudy*> CStudyListDlg::CheckedStudies() const {
    std::vector<CStudy*> studies;
    for (int i = 0; i < studies_->topLevelItemCount(); ++i)
        if (studies_->topLevelItem(i)->isSelected())
            studies.push_back(Record<CStudy>(studies_->topLevelItem(i)));
    return studies;
}

// ---- sorting -------------------------------------------------------------------

void CStudyListDlg::OnPatientColumnClicked(int column) {
    // The first click on another column sorts ascending; each further click on the same column
    // reverses the direction.
    patientsDescending_ = column == patientSortColumn_ ? !patientsDescending_ : false;
    patientSortColumn_ = column;
    SortPatients();
}

void CStudyListDlg::OnStudyColumnClicked(int column) {
    studiesDescending_ = column == studySortColumn_ ? !studiesDescending_ : false;
    studySortColumn_ = column;
    SortStudies();
}

void CStudyListDlg::SortPatients() {
    const int column = patientSortColumn_;
    const bool descending = patientsDescending_;
    SortTopLevelItems(patients_, [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        int order = CompareNoCase(PatientColumn(*Record<CPatient>(a), column),
                                  PatientColumn(*Record<CPatient>(b), column));
        return descending ? order > 0 : order < 0;
    });
}

void CStudyListDlg::SortStudies() {
    const int column = studySortColumn_;
    const bool descending = studiesDescending_;
    SortTopLevelItems(studies_, [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // In columns 0 and 6 no study has a key, so the rows all compare as equal; the clicked
        // column and direction are remembered all the same.
        auto keyA = StudySortKey(*Record<CStudy>(a), column), keyB = StudySortKey(*Record<CStudy>(b), column);
        if (!keyA || !keyB)
            return false;
        int order = CompareNoCase(*keyA, *keyB);
        return descending ? order > 0 : order < 0;
    });
}

// ---- commands ------------------------------------------------------------------

void CStudyListDlg::OnView() {
    // The selection is copied before the dialog closes, because the caller reads it after exec().
    // With no study selected selectedStudies_ is empty and only the patient is passed on.
    selectedPatient_ = CurrentPatient();
    selectedStudies_ = CheckedStudies();
    resultCode_ = kResultView;
    accept();
}

void CStudyListDlg::OnAcquire() {
    selectedPatient_ = CurrentPatient();
    // Acquiring concerns the patient alone, so studies kept from an earlier command are dropped.
    selectedStudies_.clear();
    resultCode_ = kResultAcquire;
    accept();
}

void CStudyListDlg::OnEditPatient() {
    CPatient* patient = CurrentPatient();
    if (!patient)
        return;
    dataaccess::CDataAccess& access = host_.DataAccess();
    access.Open();
    CEditPatientDlg editor(*patient, this);
    // OK without any input counts as no change, and then nothing is written.
    if (editor.exec() != QDialog::Accepted || !editor.Changed())
        return;
    ChangeResult result = ApplyPatientEdit(access, *patient, editor.Edit());
    if (!result.ok)
        widgets::MessageBox(ChangeFailureText("The patient could not be changed.", result.failures),
                            PromptButtons::Ok, PromptIcon::Stop);
    // Done after a failure as well, so that the details are loaded from the database again and do
    // not show the attempted edit. The patient may be removed by this call; SelectPatient() below
    // only compares its address.
    ShowPatient(patient);
    // A changed name can move the row, so the list is sorted before the patient is selected and
    // scrolled to.
    SortPatients();
    SelectPatient(patient);
}

// Moves the selected studies to the patient chosen in the merge dialog. A new patient belongs to
// this method until at least one study has arrived or the move succeeded; then it goes to the
// loaded patients, otherwise it is destroyed on return.
void CStudyListDlg::OnMergeStudy() {
    CPatient* source = CurrentPatient();
    std::vector<CStudy*> studies = CheckedStudies();
    if (!source || studies.empty())
        return;
    dataaccess::CDataAccess& access = host_.DataAccess();
    access.Open();
    CMergeStudyDlg merge(*source, host_.LoadedPatients(), this);
    // Choosing the source as target would move the studies onto themselves, so it ends here like a
    // cancel.
    if (merge.exec() != QDialog::Accepted || merge.TargetPatient() == source)
        return;
    CPatient* target = merge.TargetPatient();
    std::unique_ptr<CPatient> created = merge.TakeNewPatient();
    ChangeResult result = MoveStudies(access, *source, *target, created != nullptr, studies);
    // A partly failed move still keeps the new patient: if 2 of 3 studies arrived, they need their
    // owner in the list. With none arrived the patient is dropped and gets no row.
    if (created && (result.ok || target->GetStudyCount() > 0)) {
        // The view owns the new patient from now on.
        host_.LoadedPatients().push_back(std::move(created));
        InsertPatient(target);
        SortPatients();
    }
    if (!result.ok)
        widgets::MessageBox(ChangeFailureText("Some studies could not be moved.", result.failures),
                            PromptButtons::Ok, PromptIcon::Stop);
    // The source's studies have changed although the patient has not. FillStudyList() is called
    // directly because selecting a row that is already selected may raise no signal.
    shownPatient_ = nullptr;
    SelectPatient(source);
    FillStudyList(source);
}

void CStudyListDlg::OnDelete() {
    resultCode_ = kResultDelete;
    CPatient* patient = CurrentPatient();
    if (!patient)
        return;
    if (!studies_->selectedItems().isEmpty()) {
        // Both questions must be answered with Yes; the second is not asked after a No to the
        // first.
        if (widgets::MessageBox(ids::kDeleteStudiesQuestion, PromptButtons::YesNo, PromptIcon::Question) !=
                PromptAnswer::Yes ||
            widgets::MessageBox(ids::kDeleteStudiesConfirm, PromptButtons::YesNo, PromptIcon::Question) !=
                PromptAnswer::Yes)
            return;
        // The patient follows only when its last study is gone. With 3 studies listed and 2
        // deleted, one row remains and the patient is kept.
        if (!DeleteSelectedStudies(patient) || studies_->topLevelItemCount() > 0)
            return;
    }
    DeletePatientWithoutStudies(patient);
}

// Rows first, in one transaction per study, then the files: a failure
// leaves the study whole, never rows without files.
bool CStudyListDlg::DeleteSelectedStudies(CPatient* patient) {
    dataaccess::CDataAccess& access = host_.DataAccess();
    // CheckedStudies() returns a separate vector, so removing rows inside the loop does not
    // disturb the iteration.
    for (CStudy* study : CheckedStudies()) {
        if (study->GetPatient() == host_.ViewedPatient()) {
            widgets::MessageBox(ids::kStudyLoadedForViewing, PromptButtons::Ok, PromptIcon::Information);
            return false;
        }
        if (!access.DeleteStudyCascade(study)) {
            widgets::MessageBox("The study could not be deleted from the database. Nothing was deleted.",
                                PromptButtons::Ok, PromptIcon::Stop);
            return false;
        }
        // The row goes first because it holds the study's address. RemoveStudy() comes last, since
        // the storage status and the deletion of the files still use the study.
        for (int i = 0; i < studies_->topLevelItemCount(); ++i)
            if (Record<CStudy>(studies_->topLevelItem(i)) == study)
                delete studies_->takeTopLevelItem(i);
        host_.RemoveFromStorageStatus(*study);
        study->DeleteFiles();
        patient->RemoveStudy(study);
    }
    return true;
}

// The patient goes when the database holds no study of it any more: only a
// count that was read and is 0 says so (a failed read counts as -1).
void CStudyListDlg::DeletePatientWithoutStudies(CPatient* patient) {
    dataaccess::CDataAccess& access = host_.DataAccess();
    // A count above 0 in memory already settles the matter; the database is asked only when the
    // record knows of no studies.
    const int stored = patient->GetStudyCount() > 0 ? patient->GetStudyCount() : access.GetStudyCount(patient);
    if (stored < 0) {
        widgets::MessageBox("The patient's studies could not be counted in the database. The patient was not deleted.",
                            PromptButtons::Ok, PromptIcon::Stop);
        return;
    }
    if (QTreeWidgetItem* item = PatientItem(patient))
        delete patients_->takeTopLevelItem(patients_->indexOfTopLevelItem(item));
    shownPatient_ = nullptr;
    ClearDetails();
    if (stored > 0)
        return;
    if (!access.DeletePatientCascade(patient)) {
        widgets::MessageBox("The patient could not be deleted from the database.", PromptButtons::Ok,
                            PromptIcon::Stop);
        return;
    }
    // The patient is dropped last, as the cascade above still needs the record. Its row was taken
    // out before, so the list does not keep its address.
    host_.RemovePatient(patient);
}

// The selected studies go to the storage nodes; the list stays open behind
// the storage status list.
void CStudyListDlg::OnArchive() {
    CStudyTransfer transfer(host_, this);
    const std::vector<CStudy*> studies = CheckedStudies();
    if (studies.empty())
        return;
    selectedPatient_ = CurrentPatient();
    transfer.Archive(CStudyTransfer::ImagesOf(studies));
    // Set without accept(), so the list stays open; Close resets the code to 0.
    resultCode_ = kResultArchive;
}

// The selected studies into the CD/DVD writer's staging folder (with the
// viewer) or a folder the operator picks, each as its "IMAGES" folder.
void CStudyListDlg::OnExport() {
    const std::vector<CStudy*> studies = CheckedStudies();
    if (studies.empty())
        return;
    std::filesystem::path medium;
    bool withViewer = false;
    // The disc question is asked only when the host has a staging folder. Without one, or after a
    // No, the operator picks a folder, and cancelling that choice ends the export before any
    // member is changed.
    if (std::optional<std::filesystem::path> staging = host_.CdStagingFolder();
        staging && widgets::MessageBox(ids::kExportToCdQuestion, PromptButtons::YesNo, PromptIcon::Question) ==
                       PromptAnswer::Yes) {
        medium = *staging;
        withViewer = true;
    } else if (std::optional<std::filesystem::path> chosen = host_.ChooseExportFolder()) {
        medium = *chosen;
    } else {
        return;
    }
    // The empty last part makes the path end in a separator, so a medium named out gives
    // out/IMAGES/.
    const std::filesystem::path destination = medium / "IMAGES" / "";
    selectedPatient_ = nullptr;
    resultCode_ = kResultExport;
    CStudyTransfer transfer(host_, this);
    const std::vector<records::CImageRecord*> images = CStudyTransfer::ImagesOf(studies);
    // The space is checked for all images together before the export starts, so a medium that is
    // too small is refused without a partial copy.
    if (!transfer.CheckSpaceForExport(images, destination)) {
        widgets::MessageBox(ids::kNoSpaceForOperation, PromptButtons::Ok, PromptIcon::Stop);
        return;
    }
    transfer.Export(images, destination, withViewer);
    // Only the staging folder needs this further step; a folder the operator picked is already the
    // final place.
    if (withViewer)
        host_.WriteCdStaging();
}

}  // namespace studylist
