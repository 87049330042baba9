/*
 * Lets the user pick an image reader, shows its counters and a filtered, sortable list of its
 * scans, and writes that list to an Excel workbook. The page turns its boxes and the clicked
 * column into a query for the table model, which loads one page of rows at once and more when the
 * view asks. Database work runs in short steps, with a ConnectionUse opening the host's connection
 * and closing it at the end. The page keeps the map from user name to display name and the model
 * only points at it, so LoadOperators must fill it before names can be shown.
 */
#include "acq/admin/CScannerUsage.h"

#include "ConnectionUse.h"
#include "acq/admin/IAdminHost.h"
#include "ado/CADODatabase.h"
#include "acq/readerusage/UsageWorkbook.h"
#include "acq/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace admin {

using readerusage::CAScan;

// Static, so the sort direction is shared by all pages of this class and outlives a single page.
bool CScannerUsage::descending_ = false;

namespace {

// The position of a heading is the column number. data(), the widths below and the literal 5 in
// columnCount, headerData and the constructor must change together with it.
const char* const kHeadings[] = {"Scan Date/Time", "Carousel ID", "Body Region/View Position", "Exposure", "Operator"};
constexpr int kColumnWidths[] = {150, 80, 200, 60, 100};
// The first entry of the operator and view boxes. LoadScanList recognises it by its index 0, not
// by its text, so it has to be added before the other entries.
const QString kAll = QStringLiteral("All");
const QString kNotAvailable = QStringLiteral("NA");


}  // namespace

// ---- the scan list -------------------------------------------------------------

CScanListModel::CScanListModel(IAdminHost& host, QObject* parent) : QAbstractTableModel(parent), host_(host) {}

// Starts the list again for a new query. An empty reader or a connection that does not open gives
// an empty list and still returns true; false means that a query threw. The names map is kept by
// address, so it must stay alive as long as the model uses it.
bool CScanListModel::Reset(const readerusage::ScanQuery& query, const std::map<std::string, std::string>* names) {
    beginResetModel();
    query_ = query;
    operatorNames_ = names;
    rows_.clear();
    total_ = 0;
    bool ok = true;
    ConnectionUse use(host_);
    if (use.database && !query_.reader.empty()) {
        try {
            // The total for the whole query, against which canFetchMore compares the rows loaded
            // so far.
            total_ = readerusage::CountScans(*use.database, query_);
            rows_ = readerusage::LoadScanPage(*use.database, query_, 0, kPageSize);
        } catch (const ado::CADOException&) {
            ok = false;
        }
    }
    // Reached after an exception too, because the view must get the end of every reset that was
    // begun.
    endResetModel();
    return ok;
}

// Reads the whole result of the current query anew, page by page, whatever part of it the list has
// loaded. Rows are appended to the caller's vector, and after a failure the pages already read
// remain in it, so the result is usable only when true is returned.
bool CScanListModel::AllRows(std::vector<CAScan>& scans) {
    ConnectionUse use(host_);
    if (!use.database)
        return false;
    try {
        for (int offset = 0;; offset += kPageSize) {
            std::vector<CAScan> page = readerusage::LoadScanPage(*use.database, query_, offset, kPageSize);
            scans.insert(scans.end(), page.begin(), page.end());
            // A page that is not full is the last one. If a page held 100 rows, 250 scans would
            // take reads of 100, 100 and 50, while 200 scans would need a third, empty read to
            // find the end.
            if (int(page.size()) < kPageSize)
                return true;
        }
    } catch (const ado::CADOException&) {
        return false;
    }
}

int CScanListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

int CScanListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

// A null time gives an empty text. The report uses this function as well, so both show times in
// the short format of the user's locale.
QString CScanListModel::TimeText(const ado::CADODateTime& time) {
    if (time.IsNull())
        return {};
    QDateTime when(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second));
    return QLocale().toString(when, QLocale::ShortFormat);
}

QString CScanListModel::OperatorName(const std::string& userName) const {
    if (operatorNames_)
        if (auto it = operatorNames_->find(userName); it != operatorNames_->end())
            return QString::fromStdString(it->second);
    // Scans can name a user who is not in the map; the list shows a dash for them, while the
    // report leaves the name empty.
    return QStringLiteral("-");
}

QVariant CScanListModel::data(const QModelIndex& index, int role) const {
    // The cast turns a negative row into a huge number, so one comparison rejects both ends of the
    // range.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const CAScan& scan = rows_[size_t(index.row())];
    switch (index.column()) {
    case 0: return TimeText(scan.scanTime);
    case 1: return QString::fromStdString(scan.cassetteId);
    case 2: return QString::fromStdString(scan.bodyRegionView);
    case 3: return QString::number(scan.exposureIndex);
    default: return OperatorName(scan.operatorId);
    }
}

QVariant CScanListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return tr(kHeadings[section]);
    return {};
}

bool CScanListModel::canFetchMore(const QModelIndex& parent) const {
    // Compares with the counted total, so no query is needed each time the view asks.
    return !parent.isValid() && int(rows_.size()) < total_;
}

void CScanListModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid())
        return;
    ConnectionUse use(host_);
    if (!use.database)
        return;
    std::vector<CAScan> page;
    try {
        // The number of rows already held is the offset of the next page. The page is read before
        // beginInsertRows, so a failed read never leaves an insertion begun but not ended.
        page = readerusage::LoadScanPage(*use.database, query_, int(rows_.size()), kPageSize);
    } catch (const ado::CADOException&) {
        total_ = int(rows_.size()); // what is shown stays; no endless retries
        return;
    }
    if (page.empty()) {
        // The table now holds fewer scans than were counted. Lowering the total makes canFetchMore
        // return false; otherwise the view would keep asking.
        total_ = int(rows_.size());
        return;
    }
    // Both row numbers are inclusive: with 100 rows held and 30 read, the new ones are 100 to 129.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.size()) - 1);
    rows_.insert(rows_.end(), page.begin(), page.end());
    endInsertRows();
}

// ---- the page ------------------------------------------------------------------

CScannerUsage::CScannerUsage(IAdminHost& host, QWidget* parent)
    : CPropertyPage(tr(" Reader Usage "), parent), host_(host) {
    // The widgets are created without a parent; the layouts below make them children of the page,
    // which then deletes them.
    readers_ = new QComboBox;
    operators_ = new QComboBox;
    views_ = new QComboBox;
    reject_ = new QCheckBox(tr("Reject"));
    scans_ = new QLabel(kNotAvailable);
    erases_ = new QLabel(kNotAvailable);
    sinceCalibration_ = new QLabel(kNotAvailable);
    auto* report = new QPushButton(tr("Report"));
    model_ = new CScanListModel(host_, this);
    list_ = new QTableView;
    // The model has to be set before the column widths, since a header can resize only sections
    // that exist.
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < 5; ++column)
        list_->setColumnWidth(column, kColumnWidths[column]);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(tr("Reader ID:")), 0, 0);
    top->addWidget(readers_, 0, 1);
    top->addWidget(new QLabel(tr("Scans:")), 0, 2);
    top->addWidget(scans_, 0, 3);
    top->addWidget(new QLabel(tr("Erases:")), 0, 4);
    top->addWidget(erases_, 0, 5);
    top->addWidget(new QLabel(tr("Number of scans since last calibration:")), 1, 0, 1, 3);
    top->addWidget(sinceCalibration_, 1, 3);
    top->addWidget(new QLabel(tr("Scans By Operator:")), 2, 0);
    top->addWidget(operators_, 2, 1);
    top->addWidget(new QLabel(tr("By View:")), 2, 2);
    top->addWidget(views_, 2, 3, 1, 2);
    top->addWidget(reject_, 2, 5);
    top->addWidget(report, 0, 6);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);

    // activated and clicked report user actions and not setCurrentIndex, so InitDialog and
    // OnSetActive can set the boxes without starting a load.
    connect(readers_, &QComboBox::activated, this, &CScannerUsage::LoadScanList);
    connect(operators_, &QComboBox::activated, this, &CScannerUsage::LoadScanList);
    connect(views_, &QComboBox::activated, this, &CScannerUsage::LoadScanList);
    connect(reject_, &QCheckBox::clicked, this, &CScannerUsage::LoadScanList);
    connect(report, &QPushButton::clicked, this, &CScannerUsage::OnReport);
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, &CScannerUsage::OnColumnClicked);
    InitDialog();
}

void CScannerUsage::ShowDatabaseError(ado::CADODatabase* database) {
    // A null pointer means the connection could not be opened, so there is no object to ask for an
    // error text.
    widgets::MessageBox(database ? database->GetLastErrorString() : std::string("Failed to open Tessaro Database"),
                        platform::PromptButtons::Ok, platform::PromptIcon::Stop);
}

// Fills the boxes that stay the same while the page lives. Operators are left to LoadOperators,
// which reads them again at each activation.
void CScannerUsage::InitDialog() {
    ConnectionUse use(host_);
    std::vector<std::string> readers, views;
    if (use.database) {
        try {
            readers = readerusage::ListReaders(*use.database);
            views = readerusage::ListViews(*use.database);
        } catch (const ado::CADOException&) {
            // The lists keep what was read; the page goes on.
        }
    }
    for (const std::string& reader : readers)
        readers_->addItem(QString::fromStdString(reader));
    views_->addItem(kAll);
    for (const std::string& view : views)
        views_->addItem(QString::fromStdString(view));
    operatorText_ = viewText_ = kAll;
    // Adding the first item to an empty combo box selects it, so the selection is removed again:
    // no reader counts as chosen yet.
    readers_->setCurrentIndex(-1);
    // A single reader in the table needs no choice and is taken at once. With two or more, the
    // page waits for the user.
    if (currentReader_.empty() && readers_->count() == 1)
        currentReader_ = readers_->itemText(0).toStdString();
}

// Rebuilds the operator box and the names map. Clearing the box loses its selection, which
// OnSetActive restores from the saved text. The map is refilled in place, so the model's pointer
// to it stays valid.
void CScannerUsage::LoadOperators() {
    operators_->clear();
    operatorNames_.clear();
    ConnectionUse use(host_);
    std::vector<readerusage::Operator> operators;
    try {
        if (use.database)
            operators = readerusage::ListOperators(*use.database);
    } catch (const ado::CADOException&) {
        ShowDatabaseError(use.database);
    }
    std::vector<std::pair<QString, QString>> entries;
    for (const readerusage::Operator& op : operators) {
        operatorNames_[op.userName] = op.displayName;
        entries.emplace_back(QString::fromStdString(op.displayName), QString::fromStdString(op.userName));
    }
    // Sorted by display name ignoring case; users with equal names keep the order in which they
    // were read.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    operators_->addItem(kAll);
    for (const auto& [shown, userName] : entries)
        operators_->addItem(shown, userName);
}

void CScannerUsage::OnSetActive() {
    LoadOperators();
    // findText gives -1 for an entry that is gone, and max turns that into 0, the "All" entry.
    operators_->setCurrentIndex(std::max(operators_->findText(operatorText_), 0));
    views_->setCurrentIndex(std::max(views_->findText(viewText_, Qt::MatchFixedString), 0));
    if (currentReader_.empty()) {
        readers_->setFocus();
        readers_->setCurrentIndex(-1);
        ShowNotAvailable();
        model_->Reset({}, &operatorNames_);
        return;
    }
    readers_->setCurrentIndex(readers_->findText(QString::fromStdString(currentReader_), Qt::MatchFixedString));
    // Coming back to the page with the same reader keeps the loaded list and its scroll state; the
    // counters below are read again regardless.
    if (loadedReader_ != currentReader_)
        LoadScanList();
    LoadReaderCounters();
}

void CScannerUsage::ShowNotAvailable() {
    for (QLabel* label : {scans_, erases_, sinceCalibration_})
        label->setText(kNotAvailable);
}

void CScannerUsage::LoadScanList() {
    if (readers_->currentIndex() < 0) {
        currentReader_.clear();
        ShowNotAvailable();
        // A query without a reader empties the list without touching the database.
        model_->Reset({}, &operatorNames_);
        return;
    }
    currentReader_ = loadedReader_ = readers_->currentText().toStdString();
    // The texts are remembered for OnSetActive, which has to find the entries again, and for the
    // heading data of the report.
    operatorText_ = operators_->currentText();
    viewText_ = views_->currentText();
    readerusage::ScanQuery query;
    query.reader = currentReader_;
    query.rejected = reject_->isChecked();
    // Index 0 is "All" and leaves the filter at its default. For an operator shown as "Ann Lee"
    // with the user name "tech", the query gets "tech".
    if (operators_->currentIndex() > 0)
        query.operatorId = operators_->currentData().toString().toStdString();
    if (views_->currentIndex() > 0)
        query.view = viewText_.toStdString();
    // Sorting belongs to the query, since the model holds only part of the rows and could not
    // order the whole result itself.
    query.sortColumn = sortColumn_;
    query.descending = descending_;
    if (!model_->Reset(query, &operatorNames_)) {
        ConnectionUse use(host_);
        ShowDatabaseError(use.database);
    }
    LoadReaderCounters();
}

void CScannerUsage::LoadReaderCounters() {
    ConnectionUse use(host_);
    if (!use.database) {
        ShowNotAvailable();
        return;
    }
    try {
        std::optional<readerusage::ReaderCounters> counters =
            readerusage::LoadReaderCounters(*use.database, currentReader_);
        // A reader without a counter row shows "NA" here, while the scans since calibration are
        // still counted by a query of their own.
        scans_->setText(counters ? QString::number(counters->scans) : kNotAvailable);
        erases_->setText(counters ? QString::number(counters->erases) : kNotAvailable);
        sinceCalibration_->setText(
            QString::number(readerusage::ScansSinceLastCalibration(*use.database, currentReader_)));
    } catch (const ado::CADOException&) {
        ShowDatabaseError(use.database);
    }
}

void CScannerUsage::OnColumnClicked(int column) {
    // Must come before sortColumn_ changes, as it compares with the old column. From column 0
    // ascending, a click on 0 gives descending; a click on 3 then gives column 3 ascending.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    LoadScanList();
}

QString CScannerUsage::ScansText() const {
    return scans_->text();
}
QString CScannerUsage::ErasesText() const {
    return erases_->text();
}
QString CScannerUsage::SinceCalibrationText() const {
    return sinceCalibration_->text();
}

// Works without the file dialog, so it can be called with a path directly. The rows come from the
// model's last query, not from the rows on screen. Returns false after showing a message.
bool CScannerUsage::WriteReport(const std::string& path) {
    std::vector<CAScan> scans;
    if (!model_->AllRows(scans)) {
        ConnectionUse use(host_);
        ShowDatabaseError(use.database);
        return false;
    }
    readerusage::UsageReport report;
    report.operatorChosen = operators_->currentIndex() > 0;
    report.viewChosen = views_->currentIndex() > 0;
    report.operatorText = operatorText_.toStdString();
    report.viewText = viewText_.toStdString();
    for (const CAScan& scan : scans) {
        auto name = operatorNames_.find(scan.operatorId);
        report.rows.push_back({CScanListModel::TimeText(scan.scanTime).toStdString(), scan.cassetteId,
                               scan.bodyRegionView, name == operatorNames_.end() ? std::string() : name->second,
                               scan.exposureIndex});
    }
    std::string error;
    if (!readerusage::WriteUsageWorkbook(path, report, error)) {
        widgets::MessageBox(error, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    return true;
}

void CScannerUsage::OnReport() {
    QString path = QFileDialog::getSaveFileName(this, tr("Report"), QString(), tr("Excel Workbook (*.xlsx)"));
    if (path.isEmpty())
        return;
    // Ignores case: "usage.XLSX" stays as it is, "usage" becomes "usage.xlsx".
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    WriteReport(path.toStdString());
}

}  // namespace admin
