/*
 * Runs a DICOM modality worklist query in a dialog, lists the answers and hands the chosen one
 * back for an acquisition; a second, smaller dialog asks for one accession number and sends its
 * query on behalf of another object. Both set up a CLTDicomNet job they do not own and start it
 * with SendConnect. In the list dialog a new query empties rows_, answers come in through
 * AddWorklistItem, and the job's end event sorts them. The tree is redrawn from rows_ after each
 * change, and its lines carry their index into rows_, by which OnAcquire finds the chosen row.
 */
#include "acq/dicomdialogs/CModalityWorklist.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "acq/appcore/GetResString.h"
#include "acq/widgets/MessageBox.h"

namespace dicomdialogs {

using dicomkit::LDicomDS;
using dicomkit::Tag;
using namespace dicomnet;

namespace {

// A tag passed here must have a column in kWorklistColumns: the result indexes a row's cells, and
// a tag without one gives -1.
int ColumnOf(std::uint32_t tag) { return WorklistColumnOf(tag); }

// Returns -1, 0 or 1. When one text is the start of the other, the shorter comes first: "Ann"
// before "anna".
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // std::tolower is undefined for negative values, which a plain char above 127 may have;
        // hence the cast.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// The hidden log box of the dialog: where the job's lines also go.
class CModalityWorklist::LogBox final : public IDicomLogView {
public:
    explicit LogBox(QPlainTextEdit* box) : box_(box) {}
    void AppendLog(const std::string& line) override { box_->appendPlainText(QString::fromStdString(line)); }

private:
    // Not owned: the box is a child widget of the dialog. log_ is a member, so it goes before Qt
    // deletes the children.
    QPlainTextEdit* box_;
};

// The date style is read once here. Cells are written and later parsed back in this same style_,
// so a change of the user's setting while the dialog lives cannot mix the two.
CModalityWorklist::CModalityWorklist(CLTDicomNet* job, WorklistNode node, QWidget* parent)
    : QDialog(parent), job_(job), node_(std::move(node)), style_(records::GetDateStyle()) {
    setWindowTitle(tr("Modality Worklist"));
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setColumnCount(kColumnCount);
    QStringList titles;
    for (const WorklistColumn& column : kWorklistColumns)
        titles << QString::fromUtf8(appcore::GetResString(column.title));
    list_->setHeaderLabels(titles);
    for (int i = 0; i < kColumnCount; ++i) list_->setColumnWidth(i, kWorklistColumns[static_cast<std::size_t>(i)].width);
    // Qt's own sorting stays off, so header clicks must be switched on for sectionClicked to come.
    // Sorting the tree by itself would put its lines out of step with rows_.
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(false);
    list_->setStyleSheet(QStringLiteral("QTreeWidget::item { border-right: 1px solid #d0d0d0; "
                                        "border-bottom: 1px solid #d0d0d0; }"
                                        "QTreeWidget::item:selected { background: palette(highlight); "
                                        "color: palette(highlighted-text); }"));
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { ClickHeader(column); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnAcquire(); });
    logBox_ = new QPlainTextEdit(this);
    logBox_->setReadOnly(true);
    logBox_->hide();
    log_ = std::make_unique<LogBox>(logBox_);

    auto* refresh = new QPushButton(tr("Refresh"), this);
    refresh->setDefault(true);
    auto* acquire = new QPushButton(tr("Acquire"), this);
    auto* close = new QPushButton(tr("Close"), this);
    connect(refresh, &QPushButton::clicked, this, [this] { DoMWLQuery(); });
    connect(acquire, &QPushButton::clicked, this, [this] { OnAcquire(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch();
    buttons->addWidget(acquire);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    // Creates the edits, the date check and the picker, which showEvent and DoMWLQuery use without
    // a null check.
    layout->addWidget(BuildSearchArea());
    layout->addWidget(list_);
    layout->addWidget(logBox_);
    layout->addLayout(buttons);
    resize(900, 420);
}

// The comparison leaves alone a view that someone else has set on the job since the last query.
CModalityWorklist::~CModalityWorklist() {
    // The job must not tell a dialog that is gone.
    if (job_ != nullptr && job_->GetLogView() == log_.get()) job_->SetLogView(nullptr);
}

// The search keys and the scheduled date (a check beside the picker says
// whether a date is set). The area is built hidden and disabled, so every
// query from this dialog carries only the modality; Enter in a field runs
// the query through the default button, Refresh.
QGroupBox* CModalityWorklist::BuildSearchArea() {
    searchArea_ = new QGroupBox(tr(" Search "), this);
    auto* grid = new QGridLayout(searchArea_);
    // The order is fixed by ReadSearchArea, which reads the edits by index, and the loop below
    // needs one entry for each element of searchEdits_.
    const std::pair<const char*, int> fields[] = {{"Patient Last Name:", 64}, {"Patient First Name:", 64},
                                                  {"Patient ID:", 64},        {"Accession No.:", 16},
                                                  {"Procedure ID:", 16}};
    for (std::size_t i = 0; i < searchEdits_.size(); ++i) {
        searchEdits_[i] = new QLineEdit(searchArea_);
        searchEdits_[i]->setMaxLength(fields[i].second);
        // Two label and edit pairs to a row: index 3 gives row 1, column 2, and index 4 gives row
        // 2, column 0. That leaves columns 2 and 3 of row 2 for the date.
        const int row = static_cast<int>(i) / 2, column = static_cast<int>(i) % 2 * 2;
        grid->addWidget(new QLabel(tr(fields[i].first), searchArea_), row, column);
        grid->addWidget(searchEdits_[i], row, column + 1);
    }
    dateSet_ = new QCheckBox(tr("Scheduled Date:"), searchArea_);
    datePicker_ = new QDateEdit(searchArea_);
    datePicker_->setCalendarPopup(true);
    datePicker_->setEnabled(false);
    connect(dateSet_, &QCheckBox::toggled, datePicker_, &QWidget::setEnabled);
    auto* clear = new QPushButton(tr("Clear"), searchArea_);
    // In a QDialog a push button becomes the default one when it gets the focus. Without this,
    // Enter on Clear would not go to Refresh.
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, [this] { ClearSearch(); });
    auto* date = new QHBoxLayout;
    date->addWidget(datePicker_, 1);
    date->addWidget(clear);
    grid->addWidget(dateSet_, 2, 2);
    grid->addLayout(date, 2, 3);
    searchArea_->setEnabled(false);
    searchArea_->hide();
    return searchArea_;
}

// The picker in the user's date order, with the remembered date or none.
void CModalityWorklist::ShowSearchDate() {
    datePicker_->setDisplayFormat(style_.order == records::kDayMonthYear   ? QStringLiteral("dd'/'MM'/'yyyy")
                                  : style_.order == records::kYearMonthDay ? QStringLiteral("yyyy'/'MM'/'dd")
                                                                           : QStringLiteral("MM'/'dd'/'yyyy"));
    const QDate remembered(rememberedYear_, rememberedMonth_, rememberedDay_);
    // A zero in any part stands for no date. isValid also turns down days such as 31 February.
    const bool any = rememberedYear_ != 0 && rememberedMonth_ != 0 && rememberedDay_ != 0 && remembered.isValid();
    // A change of the check emits toggled, which enables or disables the picker as well.
    dateSet_->setChecked(any);
    if (any) datePicker_->setDate(remembered);
}

void CModalityWorklist::ReadSearchArea() {
    searchLastName_ = searchEdits_[0]->text().toStdString();
    searchFirstName_ = searchEdits_[1]->text().toStdString();
    searchPatientId_ = searchEdits_[2]->text().toStdString();
    searchAccession_ = searchEdits_[3]->text().toStdString();
    searchProcedureId_ = searchEdits_[4]->text().toStdString();
}

// From the picked day up to today ("YYYYMMDD-YYYYMMDD"); the picked day is
// remembered for the next showing. Empty when no date is set.
std::string CModalityWorklist::ScheduledDateKey() {
    // With 3 March 2024 picked and 5 March 2024 as today, the key is "20240303-20240305".
    if (!dateSet_->isChecked()) return {};
    const QDate picked = datePicker_->date();
    rememberedYear_ = picked.year(), rememberedMonth_ = picked.month(), rememberedDay_ = picked.day();
    QDate today = QDate::currentDate();
    // A todayYear_ other than 0 replaces the system's date by the day held in the members.
    if (todayYear_ != 0) today = QDate(todayYear_, todayMonth_, todayDay_);
    return picked.toString(QStringLiteral("yyyyMMdd")).toStdString() + "-" +
           today.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

void CModalityWorklist::ClearSearch() {
    for (QLineEdit* edit : searchEdits_) edit->clear();
    // Read back at once, so the stored keys are empty along with the fields. No query is started
    // here.
    ReadSearchArea();
    rememberedYear_ = rememberedMonth_ = rememberedDay_ = 0;
    dateSet_->setChecked(false);
}

void CModalityWorklist::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored; it must not throw the list away and query again.
    if (event->spontaneous()) return;
    // Must come before the query, because ScheduledDateKey reads the check and the picker set
    // here.
    ShowSearchDate();
    DoMWLQuery();
}

// Without a job only the keys are read and the choice dropped; the list stays as it was. Otherwise
// the job gets its kind, owner, log view, titles and keys first, and SendConnect comes last.
void CModalityWorklist::DoMWLQuery() {
    ReadSearchArea();
    // An item chosen earlier moves to kept_ with its row and lives until the query after this one
    // replaces kept_. Whoever still holds its pointer must be done with it by then.
    chosen_ = nullptr;
    if (job_ == nullptr) return;
    // The rows of the last showing stay alive for a chosen item.
    kept_ = std::move(rows_);
    // A vector that was moved from is valid but its content is unspecified; clear makes it surely
    // empty.
    rows_.clear();
    list_->clear();
    job_->SetKind(kJobWorklistQuery);
    job_->SetOwner(this);
    job_->SetLogView(log_.get());
    job_->SetCalledAE(node_.aeTitle);
    job_->SetCallingAE(node_.localAE);
    WorklistKeys keys;
    keys.lastName = searchLastName_;
    keys.firstName = searchFirstName_;
    keys.patientId = searchPatientId_;
    keys.modality = modality_;
    keys.accessionNumber = searchAccession_;
    keys.procedureId = searchProcedureId_;
    // Also stores the picked day as the remembered one, so this call has an effect beyond its
    // result.
    keys.scheduledDate = ScheduledDateKey();
    job_->SetWorklistKeys(keys);
    job_->LogMarker("=== CModalityWorklist::DoMWLQuery ===");
    job_->SendConnect("", 0, node_.address, node_.port);
}

void CModalityWorklist::AddWorklistItem(const LDicomDS& answer) {
    // An answer without a patient name yields no row and is dropped.
    std::optional<WorklistRow> read = ReadWorklistRow(answer, style_);
    if (!read) return;
    Row row;
    // The item lives on the heap so that its address, which chosen_ may hold, stays the same while
    // rows_ grows, is sorted or is moved to kept_.
    row.item = std::make_unique<MWLITEMDATA>(std::move(read->item));
    row.cells = std::move(read->cells);
    rows_.push_back(std::move(row));
    // Rows appear in the order of arrival until the job's end event sorts them.
    ShowRows();
}

void CModalityWorklist::customEvent(QEvent* event) {
    // Any end of the job: the rows that came are sorted.
    if (event->type() == DicomNetMessage::kType) Sort();
}

void CModalityWorklist::ClickHeader(int column) {
    if (column < 0 || column >= kColumnCount) return;
    // A second click on the same column turns the order round; another column starts ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    Sort();
}

void CModalityWorklist::Sort() {
    // Compares the item's field and not the shown cell. Dates are kept year first in the item, so
    // text order is date order even when the cell reads "03/05/2024".
    const int field = kWorklistColumns[static_cast<std::size_t>(sortColumn_)].field;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const int order = CompareNoCase((*a.item)[field], (*b.item)[field]);
        // Equal rows must give false both ways, as std::stable_sort demands a strict order; a
        // plain negation for descending would break that. Equal rows keep the order they had.
        return ascending_ ? order < 0 : order > 0;
    });
    ShowRows();
}

// Rebuilds the whole tree, which also drops the selection. It must follow each change in the order
// or number of rows_, or the indexes stored in the lines point at other rows.
void CModalityWorklist::ShowRows() {
    list_->clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* line = new QTreeWidgetItem(list_);
        // Shown as plain text: a node's texts are never markup.
        for (int column = 0; column < kColumnCount; ++column)
            line->setText(column, QString::fromStdString(rows_[i].cells[column]));
        line->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    }
}

// Reads the tree and not rows_, so the result is what is on the screen, in its order.
std::vector<std::array<std::string, CModalityWorklist::kColumnCount>> CModalityWorklist::RowTexts() const {
    std::vector<std::array<std::string, kColumnCount>> texts;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        std::array<std::string, kColumnCount> row;
        for (int column = 0; column < kColumnCount; ++column)
            row[column] = list_->topLevelItem(i)->text(column).toStdString();
        texts.push_back(row);
    }
    return texts;
}

// Accepts the dialog in any case. Without a selected row chosen_ is null and choice_ holds its
// defaults, so the caller has to look at chosen_ first.
void CModalityWorklist::OnAcquire() {
    choice_ = {};
    chosen_ = nullptr;
    QTreeWidgetItem* line = list_->currentItem();
    // The current line need not be the selected one: Qt keeps the two apart.
    if (line != nullptr && line->isSelected()) {
        const Row& row = rows_.at(line->data(0, Qt::UserRole).toULongLong());
        const auto cell = [&](std::uint32_t tag) { return row.cells[ColumnOf(tag)]; };
        chosen_ = row.item.get();
        choice_.patientId = cell(Tag(0x0010, 0x0020));
        // Taken from the item, because the cell is already rearranged: splitting "Smith, Anna" at
        // its blank would give the first name "Smith," and the last name "Anna".
        std::tie(choice_.ownerLastName, choice_.ownerFirstName) = SplitPersonName((*row.item)[kMwlOwnerName]);
        // The cell holds the date in the user's order; this turns it back into YYYYMMDD.
        choice_.birthDate = DateFromCell(cell(Tag(0x0010, 0x0030)), style_);
        choice_.sex = cell(Tag(0x0010, 0x0040));
        choice_.accessionNumber = cell(Tag(0x0008, 0x0050));
        choice_.studyInstanceUid = cell(Tag(0x0020, 0x000D));
        // A person name column, so this is the shown form "Last, First" and not the text with
        // carets.
        choice_.referringPhysician = cell(Tag(0x0008, 0x0090));
        choice_.stepDescription = cell(Tag(0x0040, 0x0007));
        choice_.procedureDescription = cell(Tag(0x0032, 0x1060));
        choice_.breed = cell(Tag(0x0010, 0x2292));
        choice_.patientName = cell(Tag(0x0010, 0x0010));
        choice_.species = cell(Tag(0x0010, 0x2201));
        choice_.neutered = cell(Tag(0x0010, 0x2203));
    }
    accept();
}

// -- Query By Accession Number -------------------------------------------------

int CheckAccessionNumber(const std::string& accession) {
    // Returns 0 for a usable number, else the id of the message to show.
    if (accession.empty()) return 5149;
    // Among these are * and ?, which DICOM matching reads as wildcards, and the backslash, which
    // separates values. "AB-12" passes, "AB.12" does not.
    static constexpr char kForbidden[] = "\\/:\"<>[]{};.,+?*&%$#@!`~()=|'";
    return accession.find_first_of(kForbidden) != std::string::npos ? 5007 : 0;
}

CQueryAccession::CQueryAccession(CLTDicomNet* job, WorklistNode node, QObject* scanDialog, QWidget* parent)
    : QDialog(parent), job_(job), node_(std::move(node)), scanDialog_(scanDialog) {
    setWindowTitle(tr("Query By Accession Number"));
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(25);
    auto* label = new QLabel(tr("Accession Number:"), this);
    label->setBuddy(edit_);
    auto* query = new QPushButton(tr("Query"), this);
    query->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    // Connected to the override, so the number is checked before the dialog can close.
    connect(query, &QPushButton::clicked, this, &CQueryAccession::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* field = new QHBoxLayout;
    field->addWidget(label);
    field->addWidget(edit_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(query);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(buttons);
    resize(360, 110);
}

void CQueryAccession::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edit_->setFocus();
    // Typing then replaces the number left from the last showing.
    edit_->selectAll();
}

// A refused number keeps the dialog open, since QDialog::accept is reached only at the end.
// accession_ is set before the check and so holds a refused text too.
void CQueryAccession::accept() {
    accession_ = edit_->text().toStdString();
    const int refusal = CheckAccessionNumber(accession_);
    if (refusal == 5149) {
        widgets::MessageBox(refusal, platform::PromptButtons::Ok, platform::PromptIcon::Exclamation);
        return;
    }
    if (refusal != 0) {
        widgets::MessageBox(refusal, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        edit_->setFocus();
        edit_->selectAll();
        return;
    }
    // Without a job the dialog still closes as accepted, and accession_ carries the number.
    if (job_ != nullptr) {
        job_->SetKind(kJobWorklistQuery);
        // This dialog closes right after the start, so the job's owner is the scan dialog, which
        // has to outlast the query.
        job_->SetOwner(scanDialog_);
        // There is no log box here, and a view left from an earlier job would otherwise get these
        // lines.
        job_->SetLogView(nullptr);
        job_->SetCalledAE(node_.aeTitle);
        job_->SetCallingAE(node_.localAE);
        // Only the accession number is set; the other keys keep their defaults.
        WorklistKeys keys;
        keys.accessionNumber = accession_;
        job_->SetWorklistKeys(keys);
        job_->LogMarker("=== CQueryAccession::OnOK ===");
        job_->SendConnect("", 0, node_.address, node_.port);
    }
    QDialog::accept();
}

}  // namespace dicomdialogs
