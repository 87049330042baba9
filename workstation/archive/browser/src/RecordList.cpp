/*
 * Turns study records and file listings into display rows, sorts them and serves them to a Qt view
 * as a table model. DicomRow and FileRow build rows of finished texts, icon numbers and a packed
 * source and record number, and the model hands out their cells by role. Sorting reads the
 * displayed texts back into numbers, dates or case-folded strings, so a changed display format
 * needs a matching change where the sort keys are made. The packed number travels with its row,
 * which lets a caller find a record again after the order has changed.
 */
#include "ws/browser/RecordList.h"

#include "ws/records/DICOMRecord.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <optional>

namespace ws::browser {

namespace {

// A field holding "*" counts as empty.
bool IsSet(const char* text) { return text && *text && std::string_view(text) != "*"; }

QString Q(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Shown only when not empty and holding none of "*", "?" and "\".
QString Definite(const char* text) {
    // A value with one of these characters is dropped whole, not shortened: "CT" is shown, while
    // "CT\MR", a DICOM list of two values, gives an empty cell.
    if (!text || !*text) return {};
    for (const char* p = text; *p; ++p)
        if (*p == '*' || *p == '?' || *p == '\\') return {};
    return Q(text);
}

// Carets separate the parts of a DICOM person name, so "SMITH^JOHN^" becomes "SMITH JOHN"; the
// trim removes what trailing empty parts leave behind.
QString Caret(const QString& text) { return QString(text).replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed(); }

bool IsEmptyCell(const QString& text) {
    return text.isEmpty() || text == QLatin1String("*") || text == QLatin1String("?") || text == QLatin1String(" ");
}

// The display forms the records give: "dd MMM yyyy" with an optional
// " hh:mm", and a range as "start - end" (sorted by its start), as minutes
// since the day-count epoch; no time zone is involved.
std::optional<qint64> ParseDate(QString text) {
    if (int dash = text.indexOf(QLatin1String(" - ")); dash >= 0) text = text.left(dash);
    // The month abbreviations of QLocale(English, UnitedStates), read once:
    // QLocale::toDate per cell made sorting 10 000 rows take a tenth of a
    // second on its own.
    static const std::array<QString, 12> months = [] {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        std::array<QString, 12> names;
        for (int m = 0; m < 12; ++m) names[static_cast<std::size_t>(m)] = english.monthName(m + 1, QLocale::ShortFormat);
        return names;
    }();
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    bool ok = false;
    const int day = parts[0].toInt(&ok);
    if (!ok || parts[0].size() > 2) return std::nullopt;
    int month = 0;
    while (month < 12 && parts[1] != months[static_cast<std::size_t>(month)]) ++month;
    const int year = parts[2].toInt(&ok);
    // The month is still 12 when no abbreviation matched, and the match is case-sensitive. This
    // test must come before QDate is built, since month + 1 would then be 13.
    if (month == 12 || !ok || parts[2].size() != 4) return std::nullopt;
    const QDate date(year, month + 1, day);
    if (!date.isValid()) return std::nullopt;
    // 1 Jan 2000 is Julian day 2451545, which gives 3530224800 minutes, and "01 Jan 2000 01:30"
    // adds 90 to that. The value does not fit in 32 bits, hence qint64.
    qint64 minutes = date.toJulianDay() * 1440;
    if (parts.size() == 4) {
        const QTime time = QTime::fromString(parts[3], QStringLiteral("hh:mm"));
        if (!time.isValid()) return std::nullopt;
        minutes += time.hour() * 60 + time.minute();
    }
    return minutes;
}

// What a cell sorts by, worked out once per row.
struct SortKey {
    bool empty = false;
    bool readable = true;  // dates: parsed
    qint64 number = 0;
    QString folded;
};

// Only the part of the key that suits the column is filled, and CompareKeys must branch on the
// same columns to read it. For counts the "#" of an image number is removed, so "#12" sorts as 12
// and comes after "#9"; text that is no number sorts as 0.
SortKey KeyOf(const Row& row, int column) {
    SortKey key;
    const QString& text = row.text[static_cast<std::size_t>(column)];
    key.empty = IsEmptyCell(text);
    if (key.empty) return key;
    if (column == FileSize || column == Images) {
        key.number = QString(text).remove(QLatin1Char('#')).trimmed().toLongLong();
    } else if (column == BirthDate || column == StudyTime) {
        auto date = ParseDate(text);
        key.readable = date.has_value();
        key.number = date.value_or(0);
    } else {
        key.folded = text.toCaseFolded();
    }
    return key;
}

int CompareKeys(const SortKey& x, const SortKey& y, int column, bool ascending, const SortKey* tieX,
                const SortKey* tieY) {
    // Empty cells return before the direction is applied, so they stay at the bottom whether the
    // sort is ascending or descending. Dates that could not be parsed are treated alike below:
    // after the readable ones, but ahead of the empty ones.
    if (x.empty || y.empty) return x.empty == y.empty ? 0 : x.empty ? 1 : -1;
    int result = 0;
    if (column == FileSize || column == Images) {
        result = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
    } else if (column == BirthDate || column == StudyTime) {
        if (!x.readable || !y.readable) return (!x.readable && !y.readable) ? 0 : !x.readable ? 1 : -1;
        result = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
    } else {
        result = x.folded.compare(y.folded);
        result = result < 0 ? -1 : result > 0 ? 1 : 0;
        // Rows with equal text, such as several studies of one patient, fall back to study time.
        // The inner call has already applied the direction, so its result is returned as it is;
        // flipping it again below would undo that. The null ties stop the recursion after one
        // step.
        if (result == 0 && tieX && tieY) return CompareKeys(*tieX, *tieY, StudyTime, ascending, nullptr, nullptr);
    }
    return ascending ? result : -result;
}

void FillCommon(Row& row, const DICOMRecord& r, int level, const QString& suffix, int rowIcon, bool dicom) {
    using namespace rec;
    if (IsSet(r.GetField(PatName))) {
        row.text[PatientName] = Caret(Q(r.GetField(PatName))) + suffix;
        if (dicom) row.icon[PatientName] = rowIcon;
    }
    row.text[PatientID] = IsSet(r.GetField(PatID)) ? Q(r.GetField(PatID)) : QString();
    row.text[Accession] = IsSet(r.GetField(StAccessionNum)) ? Q(r.GetField(StAccessionNum)) : QString();
    // Levels 3 and 4 read the series fields, and the levels above read the study's summary fields.
    // File rows pass level 4 and so take the series fields too.
    row.text[Modality] = Definite(r.GetField(level >= 3 ? SerModality : StModalities));
    row.text[BodyPart] = Definite(r.GetField(level >= 3 ? SerBodyPart : StBodyParts));
    row.text[Description] = Caret(Definite(r.GetField(level >= 3 ? SerDescr : StDescr)));
    std::string text;
    // A result that starts with "?" stands for an unknown date and leaves the cell untouched,
    // which keeps it among the empty cells when sorting.
    if (r.FormatStudyDateTime(text, false) && !text.empty() && text[0] != '?')
        row.text[StudyTime] = Q(text.substr(0, 64).c_str());
    text.clear();
    if (r.FormatBirthDate(text, false) && !text.empty() && text[0] != '?')
        row.text[BirthDate] = Q(text.substr(0, 64).c_str());
    const char* sex = r.GetField(PatSex);
    char s = sex && *sex ? sex[0] : ' ';
    row.icon[BirthDate] = (s == 'M' || s == 'm') ? kMale : (s == 'F' || s == 'f') ? kFemale : kOtherSex;
}

// Simple pictures for the icon numbers: a coloured shape and a letter.
QIcon Draw(QColor fill, const char* letter, bool round) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    if (round) p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    else p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    if (letter && *letter) {
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(letter));
    }
    return QIcon(pixmap);
}

}  // namespace

namespace {

QIcon MakeIcon(int index) {
    switch (index) {
    case kPatient: return Draw(QColor(255, 220, 170), "P", true);
    case kMale: return Draw(QColor(150, 190, 255), "M", true);
    case kFemale: return Draw(QColor(255, 170, 200), "F", true);
    case kStudyOrFolder: return Draw(QColor(250, 215, 90), "", false);
    case kStarted: return Draw(QColor(250, 160, 60), "S", false);
    case kRead: return Draw(QColor(140, 210, 120), "R", false);
    case kSeries: return Draw(QColor(190, 190, 240), "s", false);
    case kImage: return Draw(QColor(230, 230, 230), "I", false);
    case kOnline: return Draw(QColor(120, 200, 120), "N", true);
    case kOffline: return Draw(QColor(200, 200, 200), "O", true);
    case kRoot: return Draw(QColor(120, 150, 220), "", true);
    case kUntried: return Draw(QColor(210, 210, 210), "?", true);
    case kUnreachable: return Draw(QColor(235, 90, 80), "x", true);
    case kReachable: return Draw(QColor(90, 200, 90), "", true);
    case kQuery: return Draw(QColor(255, 255, 170), "q", false);
    case kBuiltInQuery: return Draw(QColor(255, 240, 120), "Q", false);
    case kPlainFile: return Draw(QColor(255, 255, 255), "", false);
    case kGroup: return Draw(QColor(170, 220, 240), "G", false);
    case kOtherSex: return Draw(QColor(220, 220, 220), "", true);
    default: return QIcon();
    }
}

}  // namespace

// Drawn once: a list of thousands of rows asks for them on every repaint.
QIcon BrowserIcon(int index) {
    if (index < 0 || index >= kIconCount) return QIcon();
    // The static is filled on the first call, and it draws pixmaps, so that call must come after
    // the QApplication has been created.
    static std::array<QIcon, kIconCount> icons = [] {
        std::array<QIcon, kIconCount> made;
        for (int i = 0; i < kIconCount; ++i) made[static_cast<std::size_t>(i)] = MakeIcon(i);
        return made;
    }();
    return icons[static_cast<std::size_t>(index)];
}

Row DicomRow(const DICOMRecord& r, char mark, int level, int source, int index, const QString& suffix) {
    Row row;
    // Source 2 with record 5 packs to 2 * 65536 + 5 = 131077. The index has to stay below 65536,
    // or it would spill into the source half and the row would point at another source.
    row.data = static_cast<std::uint32_t>(source) * 65536u + static_cast<std::uint32_t>(index);
    int icon = kImage;
    if (level == 1) {
        icon = kPatient;
    } else if (level == 2) {
        const char* status = r.GetField(rec::StStatus);
        char first = status && *status ? status[0] : ' ';
        icon = first == 'R' ? kRead : first == 'S' ? kStarted : kStudyOrFolder;
    } else if (level == 3) {
        icon = kSeries;
    }
    FillCommon(row, r, level, suffix, icon, true);
    const char* count = r.GetField(level < 3 ? rec::StNumImages : level == 3 ? rec::SerNumImages : rec::ImgNumber);
    if (IsSet(count)) {
        // At the image level the field is an image number, not a count, and is shown as "#7";
        // KeyOf strips the mark again for sorting.
        row.text[Images] = level >= 4 ? QLatin1String("#") + Q(count) : Q(count);
        if (mark == 'N') row.icon[Images] = kOnline;
        else if (mark == 'O') row.icon[Images] = kOffline;
    }
    return row;
}

Row FileRow(const DICOMRecord& entry, int listMode, const QString& archiveName, int source, int index) {
    Row row;
    row.data = static_cast<std::uint32_t>(source) * 65536u + static_cast<std::uint32_t>(index);
    long long size = 0;
    bool folder = false;
    const char* path = entry.GetFileEntry(size, folder);
    const QString key = Q(entry.GetField(rec::ExtraKey));
    QString suffix;
    if (!key.isEmpty() && listMode != 4) {
        // The suffix tells where a found file came from. For archive "NAS" and key "/ct", mode 3
        // gives " (NAS; /ct)", mode 1 " (NAS)" and mode 2 " (/ct)". Mode 4, a plain folder
        // listing, adds nothing.
        if (listMode == 3) suffix = QStringLiteral(" (%1; %2)").arg(archiveName, key);
        else if (listMode == 1) suffix = QStringLiteral(" (%1)").arg(archiveName);
        else if (listMode == 2) suffix = QStringLiteral(" (%1)").arg(key);
    }
    QString name = Q(path) + suffix;
    if (folder) {
        // The leading space makes folders sort ahead of files in ascending order. File names have
        // their own leading spaces removed below, so that none of them slips in among the folders.
        row.text[FileName] = QLatin1Char(' ') + name;
        row.icon[FileName] = kStudyOrFolder;
    } else {
        while (name.startsWith(QLatin1Char(' '))) name.remove(0, 1);
        row.text[FileName] = name;
        row.text[FileSize] = QString::number(size);
        row.icon[FileName] = IsSet(entry.GetField(rec::PatName)) ? kImage : kPlainFile;
    }
    FillCommon(row, entry, 4, QString(), -1, false);
    return row;
}

// Builds four keys on each call, which is fine for comparing a pair; Sort caches the keys instead
// and calls CompareKeys itself.
int CompareRows(const Row& a, const Row& b, int column, bool ascending) {
    if (column < 0 || column >= kColumnCount) return 0;
    const SortKey ta = KeyOf(a, StudyTime), tb = KeyOf(b, StudyTime);
    return CompareKeys(KeyOf(a, column), KeyOf(b, column), column, ascending, &ta, &tb);
}

QString RecordListModel::ColumnTitle(int column) {
    static const char* const titles[kColumnCount] = {"File Name",  "File size, Kb", "Patient Name", "Patient ID",
                                                     "Birth Date", "Study Time",    "Body Part",    "Modality",
                                                     "Descr.",     "Images",        "Access. #"};
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(titles[column]) : QString();
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    const Row* row = RowAt(index.row());
    if (!row || index.column() < 0 || index.column() >= kColumnCount) return {};
    const auto c = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole: return row->text[c];
    case Qt::DecorationRole: return row->icon[c] >= 0 ? QVariant(BrowserIcon(row->icon[c])) : QVariant();
    case Qt::BackgroundRole: return index.row() % 2 == 0 ? kEvenRowColour : QColor(Qt::white);
    case Qt::ForegroundRole: return QColor(Qt::black);
    case Qt::TextAlignmentRole: {
        const int column = index.column();
        if (column == PatientID) return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == BirthDate || column == Images) return int(Qt::AlignHCenter | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::UserRole: return row->data;
    default: return {};
    }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return ColumnTitle(section);
    return {};
}

void RecordListModel::sort(int column, Qt::SortOrder order) { Sort(column, order == Qt::AscendingOrder); }

void RecordListModel::Sort(int column, bool ascending) {
    if (column < 0 || column >= kColumnCount) return;
    // The keys are worked out once per row: parsing a date per comparison
    // made a list of 10 000 studies take seconds to sort.
    struct Keyed {
        SortKey key, tie;
        std::size_t row;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) keyed.push_back({KeyOf(rows_[i], column), KeyOf(rows_[i], StudyTime), i});
    // The sort is stable, so rows that compare equal keep the order they had before.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        return CompareKeys(a.key, b.key, column, ascending, &a.tie, &b.tie) < 0;
    });
    emit layoutAboutToBeChanged();
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    // Each row number occurs once in keyed, so each row is moved from exactly once. The keys hold
    // their own data and do not refer to rows_, which is being emptied here.
    for (const Keyed& k : keyed) sorted.push_back(std::move(rows_[k.row]));
    rows_ = std::move(sorted);
    emit layoutChanged();
}

void RecordListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void RecordListModel::Append(std::vector<Row> rows) {
    // An empty insert must not reach beginInsertRows, as its last row would lie before its first.
    // With 10 rows present, adding 3 announces rows 10 to 12.
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

// The pointer leads into rows_, so it is good only until the next Append, Sort or Clear.
const Row* RecordListModel::RowAt(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

int RecordListModel::FindData(std::uint32_t data) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].data == data) return static_cast<int>(i);
    return -1;
}

}  // namespace ws::browser
