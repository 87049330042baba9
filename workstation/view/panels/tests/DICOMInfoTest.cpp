/*
 * Checks the header line splitter and the text table directly, then the header dialog by way of a
 * small DICOM file. The fixture writes that file from a text dump into a temporary folder; the
 * dialog tests load it and read back the table, the edits, the clipboard or the recorded prompts.
 * In the dialog's table, column 0 holds the tag, 2 the VR, 3 the value and 4 the description. Rows
 * other than the first are found by their tag text, not by a fixed position.
 */
#include "ws/panels/DICOMInfo.h"
#include "PanelSnaps.h"

#include "dicom_files/DicomFixtures.h"
#include "platform/Prompt.h"
#include "screenshots/Screenshot.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/RTC.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <fstream>

using namespace ws;
using testing_support::TempFolder;

namespace {

// A file of three groups (0008, 0010, 0020) with a 25-character value.
constexpr char kThreeGroups[] =
    "(0002,0001) OB 00\\01\n"
    "(0002,0002) UI =SecondaryCaptureImageStorage\n"
    "(0002,0003) UI [1.2.826.0.1.3680043.9.1]\n"
    "(0002,0010) UI =LittleEndianExplicit\n"
    "(0008,0016) UI =SecondaryCaptureImageStorage\n"
    "(0008,0018) UI [1.2.826.0.1.3680043.9.1]\n"
    "(0008,0060) CS [OT]\n"
    "(0010,0010) PN [Doe^Rex]\n"
    "(0010,0020) LO [P1]\n"
    "(0020,000d) UI [1.2.826.0.1.3680043.9]\n"
    "(0020,4000) LT [ABCDEFGHIJKLMNOPQRSTUVWXY]\n";

class DICOMInfoTest : public ::testing::Test {
protected:
    // The application and the answering prompt are in place before a test body builds its dialog.
    // A failed write is reported with EXPECT, since ASSERT returns from its function and does not
    // compile in a constructor.
    DICOMInfoTest() {
        screenshots::EnsureApplication();
        platform::SetCurrentPrompt(&prompt_);
        std::string error;
        path_ = (dir_ / "three.dcm").string();
        EXPECT_TRUE(fixtures::WriteFromDump(path_, kThreeGroups, &error)) << error;
    }
    // prompt_ dies with the fixture, so the current prompt must stop pointing to it first.
    ~DICOMInfoTest() override { platform::SetCurrentPrompt(nullptr); }

    // The text has to match the whole cell, as in "(0x0010, 0x0010)"; the dump's own "(0010,0010)"
    // form finds nothing. The result is -1 when no row has the tag, so check it before using it as
    // a row index.
    int RowOf(const DICOMInfo& dialog, const QString& tag) {
        for (int r = 0; r < dialog.List()->rowCount(); ++r)
            if (dialog.List()->item(r, 0)->text() == tag) return r;
        return -1;
    }

    TempFolder dir_{"wsheader"};
    platform::AnsweringPrompt prompt_;
    std::string path_;
    RTC dictionary_{true, WS_DICTIONARY};
};

}  // namespace

TEST(HeaderLine, SplitsTheFiveFieldsOfEveryLineForm) {
    struct Case {
        const char* line;
        HeaderFields want;
    } cases[] = {
        {"  (0x0010, 0x0010),        8 bytes, VR=[PN], <Doe^Rex> \t[[Patient's Name]]",
         {"(0x0010, 0x0010)", "8 bytes", "PN", "<Doe^Rex>", "Patient's Name"}},
        {"  (0x0010, 0x0020),        2 bytes, VR=[LO], <P1>", {"(0x0010, 0x0020)", "2 bytes", "LO", "<P1>", ""}},
        // No VR (implicit files): the VR field stays empty.
        {"  (0x0028, 0x0010),        2 bytes,  <512|0x0200> \t[[Rows]]",
         {"(0x0028, 0x0010)", "2 bytes", "", "<512|0x0200>", "Rows"}},
        // A sequence item one level down keeps its '>' in the tag.
        {">  (0xfffe, 0xe000),       18 bytes, VR=[SQ], <Sequence Item>",
         {">  (0xfffe, 0xe000)", "18 bytes", "SQ", "<Sequence Item>", ""}},
        // No value in angle brackets: no value, no description.
        {"garbage without fields", {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        HeaderFields got;
        // Even the line without fields must return true: success means that the line was not
        // blank, not that a field was found.
        ASSERT_TRUE(SplitHeaderLine(c.line, got)) << c.line;
        EXPECT_EQ(got.tag, c.want.tag) << c.line;
        EXPECT_EQ(got.length, c.want.length) << c.line;
        EXPECT_EQ(got.vr, c.want.vr) << c.line;
        EXPECT_EQ(got.value, c.want.value) << c.line;
        EXPECT_EQ(got.description, c.want.description) << c.line;
    }
    HeaderFields none;
    EXPECT_FALSE(SplitHeaderLine(" \t ", none));
}

TEST(HeaderLine, TheClipboardTableCutsLongCellsAndLeavesOutEmptyColumns) {
    // " Element Tag " is trimmed and put in capitals before it is padded to 16. The long value has
    // 27 characters with its brackets, so 17 of them and three dots fill the 20. The last column
    // is padded too, hence the blanks before the line ends.
    const std::string text = FormatHeaderTable(
        {" Element Tag ", "Length", "VR", "Value", "Description"},
        {{"(0x0020, 0x4000)", "26 bytes", "", "<ABCDEFGHIJKLMNOPQRSTUVWXY>", ""}, {"(0x0010, 0x0020)", "2 bytes", "", "<P1>", ""}});
    // Tag 16 wide (its cells; the header is 11), length 8, value 20 at most;
    // VR and description have no cell text and are left out.
    const std::string want =
        "ELEMENT TAG       LENGTH    VALUE               \r\n\r\n"
        "(0x0020, 0x4000)  26 bytes  <ABCDEFGHIJKLMNOP...\r\n"
        "(0x0010, 0x0020)  2 bytes   <P1>                \r\n";
    EXPECT_EQ(text, want);
}

TEST_F(DICOMInfoTest, GroupsAreShadedWhiteThenGreenInTurn) {
    DICOMInfo dialog(nullptr, &dictionary_);
    dialog.ShowFile(path_.c_str());
    ASSERT_GT(dialog.List()->rowCount(), 5);
    // Two rows of group 0008 must share a shade, while the groups that follow each other, 0008,
    // 0010 and 0020, must differ.
    const int g8a = RowOf(dialog, "(0x0008, 0x0016)"), g8b = RowOf(dialog, "(0x0008, 0x0060)");
    const int g10 = RowOf(dialog, "(0x0010, 0x0010)"), g20 = RowOf(dialog, "(0x0020, 0x000d)");
    ASSERT_GE(g8a, 0);
    ASSERT_GE(g20, 0);
    EXPECT_EQ(dialog.RowShade(0), 1);  // the first group of the file: white
    EXPECT_EQ(dialog.RowShade(g8a), dialog.RowShade(g8b));
    EXPECT_NE(dialog.RowShade(g8a), dialog.RowShade(g10));
    EXPECT_NE(dialog.RowShade(g10), dialog.RowShade(g20));
    // The two neighbouring groups have different shades, so one of them has shade 0; this picks
    // its row, whichever group that is.
    const QTableWidgetItem* green = dialog.List()->item(dialog.RowShade(g10) ? g8a : g10, 3);
    EXPECT_EQ(green->background().color(), QColor(210, 255, 210));
    EXPECT_EQ(dialog.List()->item(0, 3)->background().color(), QColor(Qt::white));
    EXPECT_EQ(dialog.CountEdit()->text(), QString::number(dialog.List()->rowCount()));
    EXPECT_EQ(dialog.List()->item(g10, 4)->text(), "PatientName");
    EXPECT_EQ(dialog.List()->item(g10, 2)->text(), "PN");
    EXPECT_GT(dialog.List()->columnWidth(2), 0);
    EXPECT_GT(dialog.List()->columnWidth(4), 0);
}

TEST_F(DICOMInfoTest, WithoutADictionaryTheVRAndDescriptionColumnsHaveNoWidth) {
    DICOMInfo dialog(nullptr, nullptr);
    dialog.ShowFile(path_.c_str());
    // Measures how wide the value column would be for its contents alone. This changes the column
    // in the table itself, so the file is shown again below to get the dialog's own layout back.
    const int valueAlone = [&] {
        dialog.List()->resizeColumnToContents(3);
        return dialog.List()->columnWidth(3);
    }();
    dialog.ShowFile(path_.c_str());
    EXPECT_EQ(dialog.List()->columnWidth(2), 0);
    EXPECT_EQ(dialog.List()->columnWidth(4), 0);
    EXPECT_GT(dialog.List()->columnWidth(3), valueAlone);  // it spans the description's room
    // The description cell still exists without a dictionary; it holds empty text.
    EXPECT_EQ(dialog.List()->item(RowOf(dialog, "(0x0010, 0x0010)"), 4)->text(), "");
}

TEST_F(DICOMInfoTest, ALongValueCopiesAsItsFirst17CharactersAndDots) {
    DICOMInfo dialog(nullptr, &dictionary_);
    dialog.ShowFile(path_.c_str());
    DICOMInfo::CopyToClipboard(dialog.List());
    const std::string text = QApplication::clipboard()->text().toStdString();
    // The opening "<" counts as one of the 17 characters, so the value is cut after P and nothing
    // from Q on may appear.
    EXPECT_NE(text.find("<ABCDEFGHIJKLMNOP..."), std::string::npos) << text;
    EXPECT_EQ(text.find("QRSTUVWXY"), std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a test that the text
    // begins with the title line.
    EXPECT_EQ(text.rfind("ELEMENT TAG", 0), 0u);
}

TEST_F(DICOMInfoTest, AnUnreadableFileShowsCannotLoadAndAnEmptyTable) {
    const std::string junk = (dir_ / "junk.dcm").string();
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // dialog reads it.
    std::ofstream(junk) << "not a DICOM file at all";
    DICOMInfo dialog(nullptr, &dictionary_);
    // A good file goes in first, so that the empty table below shows that the failed load removed
    // the old rows. The path edit nevertheless names the file that failed.
    dialog.ShowFile(path_.c_str());
    ASSERT_GT(dialog.List()->rowCount(), 0);
    EXPECT_FALSE(dialog.ShowFile(junk.c_str()));
    EXPECT_EQ(dialog.CountEdit()->text(), kCannotLoadThisFile);
    EXPECT_EQ(dialog.List()->rowCount(), 0);
    EXPECT_EQ(dialog.PathEdit()->text().toStdString(), junk);
}

TEST_F(DICOMInfoTest, TwoDroppedFilesAreRefusedAndTheTableStays) {
    DICOMInfo dialog(nullptr, &dictionary_);
    dialog.ShowFile(path_.c_str());
    const int rows = dialog.List()->rowCount();
    // One of the two paths is the valid file already shown, so the refusal rests on the number of
    // files. Exactly one prompt may appear.
    dialog.DropFiles({QString::fromStdString(path_), QStringLiteral("/tmp/other.dcm")});
    ASSERT_EQ(prompt_.Asked().size(), 1u);
    EXPECT_EQ(prompt_.Asked()[0].text, kCannotDisplayMultipleFiles);
    EXPECT_EQ(prompt_.Asked()[0].icon, platform::PromptIcon::Exclamation);
    EXPECT_EQ(dialog.List()->rowCount(), rows);
}

TEST_F(DICOMInfoTest, TheModalRunShowsTheTrimmedPathAndSavesTheScreenshot) {
    DICOMInfo dialog(nullptr, &dictionary_);
    // Set up before the modal call, because ShowFileModal does not return until the dialog is
    // closed; accept() in the callback ends it and gives the Accepted result checked below.
    screenshots::WhenModal<DICOMInfo>([](DICOMInfo* shown) {
        EXPECT_FALSE(screenshots::Save(*shown, "dicom-tags", QSize(640, 420)).isEmpty());
        shown->accept();
    });
    // The blanks around the path must be gone both for loading the file and in the path edit.
    EXPECT_EQ(dialog.ShowFileModal(QString::fromStdString("  " + path_ + " ")), QDialog::Accepted);
    EXPECT_EQ(dialog.PathEdit()->text().toStdString(), path_);
    EXPECT_GT(dialog.List()->rowCount(), 5);
    ASSERT_NE(panelsnap::FindSnap("dicom-tags"), nullptr);
}
