/*
 * Checks the forms in which a record leaves memory: delimited text, binary stream, XML, short
 * descriptions and an appended report. The round-trip tests start from StoredRecord, write it,
 * read it into a fresh record and pass both to ExpectSameContent. The level is checked separately,
 * since the XML form does not bring it back.
 */
#include "ws/records/DICOMRecord.h"

#include "ws/foundation/XML.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ws;

namespace {

// Each field gets its own text, such as "f40" for the file name, so a field restored into the
// wrong place shows up. The description holds bytes above 0x7F to exercise the conversion in the
// text form.
DICOMRecord StoredRecord() {
    DICOMRecord r;
    for (int i = 0; i <= rec::Filename; ++i) r.SetField(i, "f" + std::to_string(i));
    r.SetField(rec::StDescr, "Chest \xC0\xFF");
    r.birthDate.Parse("19650723", DateTime::kDate);
    r.studyDate.Parse("20240102", DateTime::kDate);
    r.studyTime.Parse("101500", DateTime::kTime);
    r.SetLevelValue(4);
    return r;
}

void ExpectSameContent(const DICOMRecord& a, const DICOMRecord& b) {
    for (int i = 0; i <= rec::Filename; ++i) EXPECT_STREQ(a.GetField(i), b.GetField(i)) << i;
    std::string x, y;
    a.FormatStudyDateTime(x, true);
    b.FormatStudyDateTime(y, true);
    EXPECT_EQ(x, y);
    a.FormatBirthDate(x, true);
    b.FormatBirthDate(y, true);
    EXPECT_EQ(x, y);
}

}  // namespace

TEST(DICOMRecordForms, TextFormRoundTripsAndRefusesSmallBuffers) {
    DICOMRecord r = StoredRecord();
    std::vector<char> buffer(2000);
    std::size_t length = buffer.size();
    ASSERT_TRUE(r.ToText(buffer.data(), length));
    std::string text(buffer.data(), length);
    EXPECT_NE(text.find("&#0410&#044f"), std::string::npos);  // Windows-1251 letters as Unicode
    // ToText sets length to the size it used, so a buffer one byte shorter must be refused, not
    // filled with cut text.
    std::size_t exact = length - 1;
    EXPECT_FALSE(r.ToText(buffer.data(), exact));

    DICOMRecord back;
    // The text form rewrites high bytes, so the exact field comparison uses a plain description.
    r.SetField(rec::StDescr, "plain");
    length = buffer.size();
    ASSERT_TRUE(r.ToText(buffer.data(), length));
    ASSERT_TRUE(back.FromText(std::string(buffer.data(), length).c_str()));
    ExpectSameContent(r, back);
    EXPECT_EQ(back.Level(), 4);

    EXPECT_FALSE(back.FromText("10\x01x"));
    DICOMRecord high;
    high.SetLevelValue(4);
    // SetLevelValue clamps; ToText clamps the level it writes to one digit.
    length = buffer.size();
    ASSERT_TRUE(high.ToText(buffer.data(), length));
    EXPECT_EQ(buffer[0], '4');
}

TEST(DICOMRecordForms, BinaryFormRoundTrips) {
    DICOMRecord r = StoredRecord();
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(r.Serialize(stream, false));
    // C requires repositioning between writing and reading the same stream; this also returns to
    // the start of the record.
    std::rewind(stream);
    DICOMRecord back;
    ASSERT_TRUE(back.Serialize(stream, true));
    ExpectSameContent(r, back);
    EXPECT_EQ(back.Level(), 4);
    EXPECT_FALSE(back.Serialize(stream, true));  // end of stream
    std::fclose(stream);
}

TEST(DICOMRecordForms, XMLFormRestoresFieldsAndRangesAtLevelZero) {
    DICOMRecord r = StoredRecord();
    // A lone "*" is not written, yet the round trip holds because a fresh record already has "*"
    // there.
    r.SetField(rec::PatSex, "*");
    XML xml;
    ASSERT_TRUE(r.SerializeXML(xml, false));
    EXPECT_NE(xml.GetValue("00100020"), nullptr);
    EXPECT_EQ(xml.GetValue("00100040"), nullptr);  // no content, not written
    EXPECT_STREQ(xml.GetValue("Filename"), "f40");
    DICOMRecord back;
    ASSERT_TRUE(back.SerializeXML(xml, true));
    r.SetField(rec::PatSex, "*");
    ExpectSameContent(r, back);
    EXPECT_EQ(back.Level(), 0);
}

TEST(DICOMRecordForms, Descriptions) {
    DICOMRecord empty;
    EXPECT_EQ(empty.GetDescription(64, false), "<Unknown>, <?>, <No date>");
    EXPECT_EQ(empty.GetDescription(64, true), "x_");
    DICOMRecord r;
    r.SetField(rec::PatName, "O'Brien/../..^Ann");
    r.SetField(rec::PatID, "12/34");
    r.SetField(rec::SerModality, "CR");
    r.studyDate.Parse("20240102", DateTime::kDate);
    std::string name = r.GetDescription(64, true);
    // As a file name, the quote, the slashes and the dots between them are dropped and "^" becomes
    // a dot, so the name cannot act as a path. The display form below keeps them.
    EXPECT_EQ(name, "OBrien.Ann_1234_CR_02Jan2024");
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(r.GetDescription(64, false), "O'Brien/../..^Ann, CR, 02 Jan 2024");
    EXPECT_EQ(r.GetDescription(0, true), "");
}

TEST(DICOMRecordForms, ReportListsDefiniteFields) {
    testing_support::TempFolder folder("records");
    DICOMRecord r;
    r.SetField(rec::PatID, "P1");
    r.SetField(rec::PatName, "DOE^J");
    r.SetField(rec::PatSex, "F");
    r.studyDate.Parse("20240102", DateTime::kDate);
    std::string path = (folder / "report.txt").string();
    ASSERT_TRUE(r.AppendReport(path.c_str()));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Fields left at "*" do not appear in the report.
    EXPECT_EQ(text.str(), "\nPatID : P1, PatName : DOE^J\nStudy Date : 02 Jan 2024\nPatSex : F\n");
}
