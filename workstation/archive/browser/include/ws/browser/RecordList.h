#pragma once
// The study browser's record list: eleven columns over the rows of the
// current source (the results of a DICOM query, or the entries of a
// file-tree folder), with the row data source × 65536 + record index, the
// row icons, rows alternating light green and white, and the sort the
// column headers give.

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ws {

class DICOMRecord;

namespace browser {

inline constexpr int kColumnCount = 11;
enum Column { FileName = 0, FileSize, PatientName, PatientID, BirthDate, StudyTime, BodyPart, Modality,
              Description, Images, Accession };

// Icon numbers shared by the tree and the list.
enum Icon { kPatient = 0, kMale = 1, kFemale = 2, kStudyOrFolder = 3, kStarted = 4, kRead = 5, kSeries = 6,
            kImage = 7, kOnline = 9, kOffline = 10, kRoot = 12, kUntried = 13, kUnreachable = 14,
            kReachable = 15, kQuery = 16, kBuiltInQuery = 17, kPlainFile = 18, kGroup = 22, kOtherSex = 24,
            kIconCount = 25 };
// The 16 × 16 picture of an icon number (a blank one for unused numbers).
QIcon BrowserIcon(int index);

inline const QColor kEvenRowColour{210, 255, 210};

struct Row {
    std::array<QString, kColumnCount> text;
    std::array<int, kColumnCount> icon{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::uint32_t data = 0;  // source index × 65536 + record index
    int SourceIndex() const { return static_cast<int>(data >> 16); }
    int RecordIndex() const { return static_cast<int>(data & 0xFFFF); }
};

// A DICOM result at query level `level` (1 patient .. 4 image); `mark` is
// the first letter of its Storage Media File-Set ID; `suffix` follows the
// patient name (a group member's " (name)").
Row DicomRow(const DICOMRecord& record, char mark, int level, int source, int index, const QString& suffix);
// A file-tree entry, labelled by the list mode (1 group, 2 and 3 with the
// extra key, 4 plain).
Row FileRow(const DICOMRecord& entry, int listMode, const QString& archiveName, int source, int index);

// The sort of two rows by a column: empty texts ("", "*", "?", " ") after
// all others; columns 1 and 9 as integers; 4 and 5 as dates in the English
// (United States) form, unparsable ones last; other columns without case,
// ties by column 5. Negated when descending (the empty ones stay last).
int CompareRows(const Row& a, const Row& b, int column, bool ascending);

class RecordListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    static QString ColumnTitle(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void Clear();
    void Append(std::vector<Row> rows);
    void Sort(int column, bool ascending);
    const Row* RowAt(int row) const;
    int FindData(std::uint32_t data) const;
    const std::vector<Row>& Rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

}  // namespace browser
}  // namespace ws
