/*
 * Checks how records become rows of the work list and how those rows sort and show. DicomRow and
 * FileRow turn a record into texts, icons and a packed number; CompareRows orders two rows by a
 * column, and RecordListModel applies that order and supplies colours and headers. Most checks
 * call the row functions directly on records built in memory, so neither a database nor a window
 * is needed.
 */
#include "ws/browser/RecordList.h"

#include "screenshots/Screenshot.h"
#include "ws/records/DICOMRecord.h"

#include <gtest/gtest.h>

using namespace ws;
using namespace ws::browser;

namespace {

// The name carries a caret and a trailing blank on purpose, so that the rows have something to
// tidy up. The defaults give a plain male CT study of 12 images.
DICOMRecord Study(const char* status, const char* modalities = "CT", const char* sex = "M") {
    DICOMRecord r;
    r.SetField(rec::PatName, "Doe^Jane ");
    r.SetField(rec::PatID, "P1");
    r.SetField(rec::PatSex, sex);
    r.SetField(rec::StStatus, status);
    r.SetField(rec::StModalities, modalities);
    r.SetField(rec::StNumImages, "12");
    r.SetLevelValue(kLevelStudy);
    return r;
}

TEST(RecordRows, IconsAndCellsFollowTheRecord) {
    struct Case {
        const char* status;
        int icon;
    } cases[] = {{"READ", kRead}, {"STARTED", kStarted}, {"UNREAD", kStudyOrFolder}, {"", kStudyOrFolder}};
    // An unknown or empty status falls back to the ordinary study icon. The row's number packs the
    // fourth argument above the fifth: 2 and 5 give 2 * 65536 + 5 = 131077, from which a row can
    // be traced back to its record.
    for (const Case& c : cases) {
        Row row = DicomRow(Study(c.status), 'I', kLevelStudy, 2, 5, QString());
        EXPECT_EQ(row.icon[PatientName], c.icon) << c.status;
        EXPECT_EQ(row.data, 2u * 65536u + 5u);
    }
    Row row = DicomRow(Study("READ"), 'N', kLevelStudy, 0, 0, QStringLiteral(" (Orthanc)"));
    // "Doe^Jane " loses its trailing blank, the caret turns into a space, and the label is
    // appended as it was passed, with its own leading blank.
    EXPECT_EQ(row.text[PatientName], QStringLiteral("Doe Jane (Orthanc)"));
    EXPECT_EQ(row.text[Modality], QStringLiteral("CT"));
    EXPECT_EQ(row.text[Images], QStringLiteral("12"));
    EXPECT_EQ(row.icon[Images], kOnline);
    EXPECT_TRUE(row.text[FileName].isEmpty());

    // A modality cell stays blank for several values or for a wildcard; a single plain value such
    // as CT is shown.
    for (const char* modality : {"CT\\MR", "C*", "C?"})
        EXPECT_TRUE(DicomRow(Study("", modality), 'I', 2, 0, 0, {}).text[Modality].isEmpty()) << modality;
    // The sex is read without regard to case, and a value other than M or F gets an icon of its
    // own.
    EXPECT_EQ(DicomRow(Study("", "CT", "m"), 'I', 2, 0, 0, {}).icon[BirthDate], kMale);
    EXPECT_EQ(DicomRow(Study("", "CT", "f"), 'I', 2, 0, 0, {}).icon[BirthDate], kFemale);
    EXPECT_EQ(DicomRow(Study("", "CT", "O"), 'I', 2, 0, 0, {}).icon[BirthDate], kOtherSex);
    // The level argument picks the icon, not the level stored in the record: the same study record
    // shows as a patient at 1 and as a series at 3.
    EXPECT_EQ(DicomRow(Study(""), 'I', 1, 0, 0, {}).icon[PatientName], kPatient);
    EXPECT_EQ(DicomRow(Study(""), 'I', 3, 0, 0, {}).icon[PatientName], kSeries);
    DICOMRecord image = Study("");
    image.SetField(rec::ImgNumber, "3");
    // At image level the Images column holds the number of the image, marked with #, instead of a
    // count.
    EXPECT_EQ(DicomRow(image, 'O', 4, 0, 0, {}).text[Images], QStringLiteral("#3"));
}

TEST(RecordRows, FileRowsPutFoldersFirstAndLabelByListMode) {
    DICOMRecord folder, file, plain;
    folder.SetFileEntry("cases", "/data", true, 0);
    file.SetFileEntry("a.dcm", "/data/cases", false, 2);
    file.SetField(rec::PatName, "Doe^J");
    plain.SetFileEntry("notes.txt", "/data", false, 1);
    Row f = FileRow(folder, 4, QStringLiteral("My PC"), 1, 0);
    // A folder's name gets a blank in front, and its size cell stays empty even though a size of 0
    // was set.
    EXPECT_EQ(f.text[FileName], QStringLiteral(" cases"));
    EXPECT_TRUE(f.text[FileSize].isEmpty());
    EXPECT_EQ(f.icon[FileName], kStudyOrFolder);
    EXPECT_EQ(FileRow(file, 4, QStringLiteral("My PC"), 1, 1).icon[FileName], kImage);
    EXPECT_EQ(FileRow(plain, 4, QStringLiteral("My PC"), 1, 2).icon[FileName], kPlainFile);
    EXPECT_EQ(FileRow(file, 4, QStringLiteral("My PC"), 1, 1).text[FileSize], QStringLiteral("2"));
    // The second argument is the list mode, which decides the label behind the name: 1 adds the
    // server, 2 the directory, 3 both, and 4 nothing.
    EXPECT_EQ(FileRow(file, 1, QStringLiteral("ftp1"), 1, 1).text[FileName], QStringLiteral("a.dcm (ftp1)"));
    EXPECT_EQ(FileRow(file, 2, QStringLiteral("ftp1"), 1, 1).text[FileName], QStringLiteral("a.dcm (/data/cases)"));
    EXPECT_EQ(FileRow(file, 3, QStringLiteral("ftp1"), 1, 1).text[FileName], QStringLiteral("a.dcm (ftp1; /data/cases)"));
    EXPECT_LT(CompareRows(f, FileRow(plain, 4, {}, 1, 2), FileName, true), 0);  // folders before files
}

TEST(RecordRows, DateSortsPutEmptyAndUnreadableLastBothWays) {
    auto row = [](const char* date, const char* name = "x") {
        Row r;
        r.text[StudyTime] = QString::fromLatin1(date);
        r.text[PatientName] = QString::fromLatin1(name);
        return r;
    };
    std::vector<Row> rows = {row("*"), row("03 Feb 2024 10:15"), row("not a date"), row("12 Jan 2024"),
                             row("03 Feb 2024 09:00"), row("")};
    RecordListModel model;
    model.Append(rows);
    // Sorted as text, "03 Feb" would come before "12 Jan"; January in front when ascending shows
    // that the dates are parsed. Descending reverses the three real dates but leaves the other
    // three rows at the end.
    for (bool ascending : {true, false}) {
        model.Sort(StudyTime, ascending);
        std::vector<QString> order;
        for (const Row& r : model.Rows()) order.push_back(r.text[StudyTime]);
        if (ascending)
            EXPECT_EQ(order[0], QStringLiteral("12 Jan 2024"));
        else
            EXPECT_EQ(order[0], QStringLiteral("03 Feb 2024 10:15"));
        // The middle one of three dates stays in the middle whichever way they are sorted.
        EXPECT_EQ(order[1], ascending ? QStringLiteral("03 Feb 2024 09:00") : QStringLiteral("03 Feb 2024 09:00"));
        for (std::size_t i = 3; i < order.size(); ++i)
            EXPECT_TRUE(order[i] == "*" || order[i].isEmpty() || order[i] == "not a date") << order[i].toStdString();
    }
    // Text columns: no case, ties by the study time; sizes as numbers.
    Row a = row("01 Jan 2024", "doe"), b = row("02 Jan 2024", "DOE");
    EXPECT_LT(CompareRows(a, b, PatientName, true), 0);
    // The tie break follows the direction as well: with equal names, the later study comes first
    // when descending.
    EXPECT_GT(CompareRows(a, b, PatientName, false), 0);
    Row small, big;
    small.text[FileSize] = "9";
    big.text[FileSize] = "10";
    // As text "10" would come before "9", so this sign can only come from comparing numbers.
    EXPECT_LT(CompareRows(small, big, FileSize, true), 0);
}

TEST(RecordRows, RowsAlternateLightGreenAndWhite) {
    screenshots::EnsureApplication();
    RecordListModel model;
    // Empty rows are enough, as the colour depends on the row's position: 0 and 2 are green, 1 is
    // white.
    model.Append({Row{}, Row{}, Row{}});
    EXPECT_EQ(model.data(model.index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(210, 255, 210));
    EXPECT_EQ(model.data(model.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(model.data(model.index(2, 2), Qt::BackgroundRole).value<QColor>(), QColor(210, 255, 210));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("File size, Kb"));
}

}  // namespace
