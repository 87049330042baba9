#include "acq/dicomdialogs/CModalityWorklist.h"

#include <QCoreApplication>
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

struct Column {
    int title;
    int width;
    std::uint32_t tag;
    int field;  // the item's field the column sorts by
};

constexpr Column kColumns[CModalityWorklist::kColumnCount] = {
    {5293, 150, Tag(0x0010, 0x0010), kMwlPatientName},
    {5294, 85, Tag(0x0010, 0x0020), kMwlPatientId},
    {5491, 150, Tag(0x0010, 0x2297), kMwlOwnerName},
    {5482, 90, Tag(0x0010, 0x2201), kMwlSpecies},
    {5492, 90, Tag(0x0010, 0x2292), kMwlBreed},
    {5334, 80, Tag(0x0010, 0x0030), kMwlBirthDate},
    {5335, 30, Tag(0x0010, 0x0040), kMwlSex},
    {5509, 60, Tag(0x0010, 0x2203), kMwlNeutered},
    {5336, 90, Tag(0x0008, 0x0050), kMwlAccession},
    {5337, 125, Tag(0x0040, 0x0007), kMwlStepDescription},
    {5338, 115, Tag(0x0040, 0x0002), kMwlStepStartDate},
    {5339, 115, Tag(0x0040, 0x0003), kMwlStepStartTime},
    {5340, 130, Tag(0x0040, 0x0006), kMwlPerformingPhysician},
    {5341, 80, Tag(0x0040, 0x0009), kMwlStepId},
    {5342, 120, Tag(0x0040, 0x0001), kMwlStationAE},
    {5343, 115, Tag(0x0040, 0x0011), kMwlLocation},
    {5344, 130, Tag(0x0008, 0x0090), kMwlReferringPhysician},
    {5345, 130, Tag(0x0032, 0x1032), kMwlRequestingPhysician},
    {5346, 80, Tag(0x0040, 0x1001), kMwlProcedureId},
    {5347, 150, Tag(0x0032, 0x1060), kMwlProcedureDescription},
    {5348, 80, Tag(0x0040, 0x1003), kMwlPriority},
    {5349, 300, Tag(0x0020, 0x000D), kMwlStudyUid},
};

int ColumnOf(std::uint32_t tag) {
    for (int i = 0; i < CModalityWorklist::kColumnCount; ++i)
        if (kColumns[i].tag == tag) return i;
    return -1;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int Number(const std::string& text, std::size_t from, std::size_t count) {
    if (from >= text.size()) return 0;
    int value = 0;
    for (std::size_t i = from; i < std::min(text.size(), from + count); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The eight digits of a date cell read back in the style's order; empty for
// an empty cell (a row without a birth date has none to hand on).
std::string RawFromCell(const std::string& cell, records::DateStyle style) {
    if (cell.size() < 10) return {};
    int year = 0, month = 0, day = 0;
    const std::size_t last4 = cell.size() - 4;
    if (style.order == records::kDayMonthYear) {
        day = Number(cell, 0, 2), month = Number(cell, 3, 2), year = Number(cell, last4, 4);
    } else if (style.order == records::kYearMonthDay) {
        year = Number(cell, 0, 4), month = Number(cell, 5, 2), day = Number(cell, cell.size() - 2, 2);
    } else {
        month = Number(cell, 0, 2), day = Number(cell, 3, 2), year = Number(cell, last4, 4);
    }
    char raw[16];
    std::snprintf(raw, sizeof raw, "%04d%02d%02d", year, month, day);
    return raw;
}

}  // namespace

std::pair<std::string, std::string> SplitPersonName(const std::string& whole) {
    const std::string name = Trim(whole);
    std::string last, first;
    const std::size_t caret = name.find('^');
    const std::size_t blank = name.find(' ');
    if (caret != std::string::npos && caret > 0) {
        last = name.substr(0, caret);
        first = name.substr(caret + 1);
    } else if (caret == 0) {
        first = name;
    } else if (blank != std::string::npos && blank > 0) {
        first = name.substr(0, blank);
        last = name.substr(blank + 1);
    } else {
        last = name;
    }
    std::replace(first.begin(), first.end(), '^', ' ');
    return {last, first};
}

// The hidden log box of the dialog: where the job's lines also go.
class CModalityWorklist::LogBox final : public IDicomLogView {
public:
    explicit LogBox(QPlainTextEdit* box) : box_(box) {}
    void AppendLog(const std::string& line) override { box_->appendPlainText(QString::fromStdString(line)); }

private:
    QPlainTextEdit* box_;
};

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
    for (const Column& column : kColumns) titles << QString::fromUtf8(appcore::GetResString(column.title));
    list_->setHeaderLabels(titles);
    for (int i = 0; i < kColumnCount; ++i) list_->setColumnWidth(i, kColumns[i].width);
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
    layout->addWidget(list_);
    layout->addWidget(logBox_);
    layout->addLayout(buttons);
    resize(900, 420);
}

CModalityWorklist::~CModalityWorklist() {
    // The job must not tell a dialog that is gone.
    if (job_ != nullptr && job_->GetLogView() == log_.get()) job_->SetLogView(nullptr);
}

void CModalityWorklist::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) DoMWLQuery();
}

void CModalityWorklist::DoMWLQuery() {
    chosen_ = nullptr;
    if (job_ == nullptr) return;
    // The rows of the last showing stay alive for a chosen item.
    kept_ = std::move(rows_);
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
    job_->SetWorklistKeys(keys);
    job_->LogMarker("=== CModalityWorklist::DoMWLQuery ===");
    job_->SendConnect("", 0, node_.address, node_.port);
}

std::string CModalityWorklist::DisplayDate(const dicomkit::DateValue& date) const {
    char text[32];
    if (style_.order == records::kYearMonthDay)
        std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", date.year, style_.separator, date.month,
                      style_.separator, date.day);
    else if (style_.order == records::kDayMonthYear)
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.day, style_.separator, date.month,
                      style_.separator, date.year);
    else
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", date.month, style_.separator, date.day,
                      style_.separator, date.year);
    return text;
}

void CModalityWorklist::AddWorklistItem(const LDicomDS& answer) {
    const auto name = answer.GetStringValue(answer.FindFirstElement(nullptr, Tag(0x0010, 0x0010), false), 0);
    if (!name || name->empty()) return;
    Row row;
    row.item = std::make_unique<MWLITEMDATA>();
    MWLITEMDATA& item = *row.item;
    row.cells[0] = *name;
    item[kMwlPatientName] = *name;
    for (int column = 1; column < kColumnCount; ++column) {
        const Column& c = kColumns[column];
        const dicomkit::pDICOMELEMENT element = answer.FindFirstElement(nullptr, c.tag, true);
        if (element == nullptr || LDicomDS::IsSequence(element)) continue;
        const std::uint16_t group = dicomkit::TagGroup(c.tag), number = dicomkit::TagElement(c.tag);
        const std::uint32_t tag = c.tag;
        if (tag == Tag(0x0010, 0x0030) || tag == Tag(0x0040, 0x0002)) {
            const auto date = answer.GetDateValue(element, 0);
            if (!date) continue;
            row.cells[column] = DisplayDate(*date);
            char kept[32];
            std::snprintf(kept, sizeof kept, "%04d%c%02d%c%02d", date->year, style_.separator, date->month,
                          style_.separator, date->day);
            item[c.field] = kept;
        } else if (tag == Tag(0x0040, 0x0003)) {
            const auto time = answer.GetTimeValue(element, 0);
            if (!time) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", time->hours, time->minutes, time->seconds);
            row.cells[column] = text;
            item[c.field] = text;
        } else {
            const auto value = answer.GetStringValue(element, 0);
            if (!value || value->empty()) continue;
            item[c.field] = *value;
            const bool person = (group == 0x0010 && number == 0x2297) || tag == Tag(0x0040, 0x0006) ||
                                tag == Tag(0x0008, 0x0090) || tag == Tag(0x0032, 0x1032);
            if (person) {
                const auto [last, first] = SplitPersonName(*value);
                row.cells[column] = last + ", " + first;
            } else {
                row.cells[column] = *value;
            }
        }
    }
    rows_.push_back(std::move(row));
    ShowRows();
}

void CModalityWorklist::customEvent(QEvent* event) {
    // Any end of the job: the rows that came are sorted.
    if (event->type() == DicomNetMessage::kType) Sort();
}

void CModalityWorklist::ClickHeader(int column) {
    if (column < 0 || column >= kColumnCount) return;
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    Sort();
}

void CModalityWorklist::Sort() {
    const int field = kColumns[sortColumn_].field;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
        const int order = CompareNoCase((*a.item)[field], (*b.item)[field]);
        return ascending_ ? order < 0 : order > 0;
    });
    ShowRows();
}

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

void CModalityWorklist::OnAcquire() {
    choice_ = {};
    chosen_ = nullptr;
    QTreeWidgetItem* line = list_->currentItem();
    if (line != nullptr && line->isSelected()) {
        const Row& row = rows_.at(line->data(0, Qt::UserRole).toULongLong());
        const auto cell = [&](std::uint32_t tag) { return row.cells[ColumnOf(tag)]; };
        chosen_ = row.item.get();
        choice_.patientId = cell(Tag(0x0010, 0x0020));
        std::tie(choice_.ownerLastName, choice_.ownerFirstName) = SplitPersonName((*row.item)[kMwlOwnerName]);
        choice_.birthDate = RawFromCell(cell(Tag(0x0010, 0x0030)), style_);
        choice_.sex = cell(Tag(0x0010, 0x0040));
        choice_.accessionNumber = cell(Tag(0x0008, 0x0050));
        choice_.studyInstanceUid = cell(Tag(0x0020, 0x000D));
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
    if (accession.empty()) return 5149;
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
    edit_->selectAll();
}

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
    if (job_ != nullptr) {
        job_->SetKind(kJobWorklistQuery);
        job_->SetOwner(scanDialog_);
        job_->SetLogView(nullptr);
        job_->SetCalledAE(node_.aeTitle);
        job_->SetCallingAE(node_.localAE);
        WorklistKeys keys;
        keys.accessionNumber = accession_;
        job_->SetWorklistKeys(keys);
        job_->LogMarker("=== CQueryAccession::OnOK ===");
        job_->SendConnect("", 0, node_.address, node_.port);
    }
    QDialog::accept();
}

}  // namespace dicomdialogs
