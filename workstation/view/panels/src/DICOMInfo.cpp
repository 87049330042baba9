/*
 * Fills a dialog's table with the header elements of one DICOM file, a row for each line that
 * reaches ShowLine, and copies the table as text. ShowFileModal only stores the path and clears
 * initialised_; the load runs from showEvent, through OnInitDialog and ShowFile, as the dialog
 * appears. A dropped file goes through DropFiles to the same ShowFile. ShowFile and ShowObject
 * wrap the DICOMView versions with clearing the rows, the count field and the column sizing.
 * Whether a dictionary is set decides in SizeColumns which columns keep a width.
 */
#include "ws/panels/DICOMInfo.h"

#include "platform/Prompt.h"
#include "ws/dicomdata/RTC.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace ws {
namespace {

// The order here is also that of the header labels, the widths and the cells array in ShowLine, so
// a new column has to go into all of them. kColumns stays last because it is the count.
enum Column { kTag, kLength, kVR, kValue, kDescription, kColumns };
constexpr int kShadeRole = Qt::UserRole;
// Counted in QString's UTF-16 units, before the path becomes UTF-8, so the bytes handed on can
// number more than 256.
constexpr int kMaxDroppedPath = 256;

// Wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// The packed colour has red in its low byte, then green, then blue, the reverse of what QColor's
// integer constructor expects, so it is taken apart by hand. Shade 0 gets this colour, any other
// shade white.
QColor ShadeColour(int shade) {
    if (shade) return Qt::white;
    return QColor(kGroupShadeColour & 0xFF, (kGroupShadeColour >> 8) & 0xFF, (kGroupShadeColour >> 16) & 0xFF);
}

}  // namespace

DICOMInfo::DICOMInfo(QWidget* parent, const RTC* dictionary, const QString&)
    : QDialog(parent), list_(new QTableWidget(this)), pathEdit_(new QLineEdit(this)),
      countEdit_(new QLineEdit(this)), copyButton_(new QPushButton(QStringLiteral("Copy to clipboard"), this)) {
    setWindowTitle(QString::fromUtf8(kDicomTagsTitle));
    // A dictionary that has no table is not set, as HasDictionary tests just the pointer and could
    // not tell the difference.
    if (dictionary && dictionary->HasTable()) SetDictionary(dictionary);
    setAcceptDrops(true);
    list_->setObjectName(QStringLiteral("list1037"));
    pathEdit_->setObjectName(QStringLiteral("edit1157"));
    countEdit_->setObjectName(QStringLiteral("edit1158"));
    copyButton_->setObjectName(QStringLiteral("button1440"));
    SetUpColumns();
    pathEdit_->setReadOnly(true);
    countEdit_->setReadOnly(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    list_->setWordWrap(false);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(copyButton_, &QPushButton::clicked, this, [this] { CopyToClipboard(list_); });

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("File name: "), this), 0, 0);
    fields->addWidget(pathEdit_, 0, 1, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("Number of tags: "), this), 1, 0);
    fields->addWidget(countEdit_, 1, 1);
    fields->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copyButton_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    resize(640, 480);
}

DICOMInfo::~DICOMInfo() = default;

bool DICOMInfo::HasDictionary() const { return dictionary_ != nullptr; }

// Only records what to load; showEvent does the work once exec() shows the dialog. Clearing
// initialised_ makes a second call on the same dialog read its new file.
int DICOMInfo::ShowFileModal(const QString& path) {
    shading_.Reset();
    path_ = path.trimmed();
    initialised_ = false;
    return exec();
}

// A dialog can get more than one show event, for example when restored after being minimised, so
// initialised_ keeps the file from being read again. While the flag is false the stored path is
// loaded, and rows put in earlier are replaced.
void DICOMInfo::showEvent(QShowEvent* event) {
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(event);
}

void DICOMInfo::SetUpColumns() {
    // clear() removes the header items too, so the labels must be set again before
    // horizontalHeaderItem() is used below; without them it returns null.
    list_->clear();
    list_->setColumnCount(kColumns);
    list_->setHorizontalHeaderLabels({QStringLiteral("Element Tag"), QStringLiteral("Length"), QStringLiteral("VR"),
                                      QStringLiteral("Value"), QStringLiteral("Description")});
    const int widths[kColumns] = {60, 80, 80, 100, 90};
    for (int c = 0; c < kColumns; ++c) list_->setColumnWidth(c, widths[c]);
    for (int c : {kTag, kLength, kVR})
        list_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    for (int c : {kValue, kDescription})
        list_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void DICOMInfo::OnInitDialog() {
    initialised_ = true;
    // Puts back the starting widths, since SizeColumns may have set VR and Description to 0 for an
    // earlier file.
    SetUpColumns();
    ShowFile(path_.toUtf8().constData());
}

bool DICOMInfo::ShowFile(const char* path) {
    WaitCursor wait;
    list_->setRowCount(0);
    shading_.Reset();
    const bool ok = DICOMView::ShowFile(path);
    // Comes after the base call so that the message replaces whatever ShowObject may have written
    // to the field.
    if (!ok) countEdit_->setText(QString::fromUtf8(kCannotLoadThisFile));
    path_ = QString::fromUtf8(path ? path : "").trimmed();
    pathEdit_->setText(path_);
    return ok;
}

// Only the outermost call, at nesting level 0, clears the table, writes the count and sizes the
// columns. A nested call must leave the rows already there and add its own, so the level is read
// before the base call.
void DICOMInfo::ShowObject(DICOMObject& dataSet) {
    const bool top = nestingLevel_ == 0;
    std::unique_ptr<WaitCursor> wait;
    if (top) {
        countEdit_->setText(QString::fromUtf8(kNoElementsFound));
        list_->setRowCount(0);
        // Qt stacks override cursors, so this one can sit on top of the one in ShowFile; each
        // object pops one.
        wait = std::make_unique<WaitCursor>();
    }
    DICOMView::ShowObject(dataSet);
    if (top) {
        countEdit_->setText(QString::number(lineCount_));
        SizeColumns();
    }
}

void DICOMInfo::ShowLine(const char* text) {
    HeaderFields fields;
    if (!text || !SplitHeaderLine(text, fields)) return;
    // The shade depends on the tags seen before, so Next is called once per accepted line and in
    // row order. Lines that do not split are dropped above and do not disturb it.
    const int shade = shading_.Next(fields.tag);
    const int row = list_->rowCount();
    list_->insertRow(row);
    const std::string* cells[kColumns] = {&fields.tag, &fields.length, &fields.vr, &fields.value,
                                          &fields.description};
    for (int c = 0; c < kColumns; ++c) {
        auto* item = new QTableWidgetItem(QString::fromUtf8(cells[c]->c_str()));
        // Kept beside the brush so that RowShade can read the shade back as a number.
        item->setData(kShadeRole, shade);
        item->setBackground(ShadeColour(shade));
        // The backgrounds are fixed colours, so the text colour is fixed as well; a dark theme's
        // light text would be hard to read on them.
        item->setForeground(Qt::black);
        if (c <= kVR) item->setTextAlignment(Qt::AlignCenter);
        list_->setItem(row, c, item);
    }
}

// Returns -1 for a row that does not exist.
int DICOMInfo::RowShade(int row) const {
    const QTableWidgetItem* item = list_->item(row, kTag);
    return item ? item->data(kShadeRole).toInt() : -1;
}

void DICOMInfo::SizeColumns() {
    QHeaderView* header = list_->horizontalHeader();
    const auto fitContents = [&](int column) { list_->resizeColumnToContents(column); };
    const auto fitHeader = [&](int column) {
        const QString text = list_->horizontalHeaderItem(column)->text();
        list_->setColumnWidth(column, header->fontMetrics().horizontalAdvance(text) + 16);
    };
    // Fitted to the rows, so SizeColumns has to run after the last row is in.
    for (int c : {kTag, kLength, kValue}) fitContents(c);
    // The last column fitting its header takes the rest of the list's
    // width, as a report list sizes it; the names are seen whole.
    header->setStretchLastSection(HasDictionary());
    if (HasDictionary()) {
        fitHeader(kVR);
        fitHeader(kDescription);
        return;
    }
    // Without a dictionary VR and Description shrink to nothing and Value takes over the room.
    // Description is first fitted to its header just to get a width to add: with Value at 120 and
    // that header at 90, Value ends at 210. Stretching was turned off above, or the last column
    // would not stay at 0.
    list_->setColumnWidth(kVR, 0);
    fitHeader(kDescription);
    list_->setColumnWidth(kValue, list_->columnWidth(kValue) + list_->columnWidth(kDescription));
    list_->setColumnWidth(kDescription, 0);
}

// Shows exactly one file: an empty list does nothing, and several bring up a message and leave the
// current table as it is.
void DICOMInfo::DropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    if (paths.size() > 1) {
        platform::CurrentPrompt().Ask({kDicomTagsTitle, kCannotDisplayMultipleFiles, platform::PromptButtons::Ok,
                                       platform::PromptIcon::Exclamation});
        return;
    }
    ShowFile(paths.front().left(kMaxDroppedPath).toUtf8().constData());
    pathEdit_->setText(path_);
}

// Takes any URLs here, remote ones too; dropEvent picks out the local files.
void DICOMInfo::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DICOMInfo::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Remote URLs are left out before counting, so a local file dropped together with a web link
    // counts as one path and is shown. If none is local, DropFiles gets an empty list and does
    // nothing.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    DropFiles(paths);
}

// A missing header or cell becomes an empty string, so each row has as many entries as there are
// columns. Columns set to width 0 are included too.
std::string DICOMInfo::TableText(const QTableWidget& list) {
    std::vector<std::string> headers;
    for (int c = 0; c < list.columnCount(); ++c) {
        const QTableWidgetItem* item = list.horizontalHeaderItem(c);
        headers.push_back(item ? item->text().toStdString() : std::string());
    }
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < list.rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < list.columnCount(); ++c) {
            const QTableWidgetItem* item = list.item(r, c);
            row.push_back(item ? item->text().toStdString() : std::string());
        }
        rows.push_back(std::move(row));
    }
    return FormatHeaderTable(headers, rows);
}

void DICOMInfo::CopyToClipboard(QTableWidget* list) {
    if (!list) return;
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(QString::fromStdString(TableText(*list)));
}

}  // namespace ws
