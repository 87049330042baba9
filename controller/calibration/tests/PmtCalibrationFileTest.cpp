// The calibration history file: what the wizard writes must read back to
// the same voltages, and anything else (edited, truncated, foreign) must be
// refused before it can reach a reader.

#include "calibration/PmtCalibrationFile.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace calibration {
namespace {

namespace fs = std::filesystem;

// A record that passes each of the parser's checks, so a test can spoil one field and know what
// caused the refusal. The four-digit serial shows the zero padding, and 428 occurs once so that it
// can be replaced by text search.
PmtCalibrationRecord Sample() {
    PmtCalibrationRecord r;
    r.readerSerial = 1234;
    r.dateTime = "12/17/26 22:40:05";
    r.exposureMr = 1.0;
    r.voltages = {226, 251, 270, 312, 339, 360, 428};
    return r;
}

// Binary mode keeps LF as written on Windows too. The temporary stream closes at the end of the
// statement, so the file is complete before it is read.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PmtCalibrationFile, WrittenFileReadsBackAndShowsItsValues) {
    const std::string text = FormatPmtCalibrationFile(Sample());
    const std::string head =
        "KSController PMT Calibration\nReader Serial Number=01234\nCalibration Date=12/17/26 22:40:05\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Pins the end of the layout: the last speed class stands directly before the CRC line.
    EXPECT_NE(text.find("\nSpeed Class 6 PMT V=428\nCRC-32="), std::string::npos);
    const auto back = ParsePmtCalibrationFile(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->readerSerial, 1234);
    EXPECT_EQ(back->dateTime, "12/17/26 22:40:05");
    EXPECT_DOUBLE_EQ(back->exposureMr, 1.0);
    EXPECT_EQ(back->voltages, Sample().voltages);

    std::string crlf;  // a copy that went through an editor that writes CR LF
    // Passes because the parser drops each CR and computes the CRC over LF line ends.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(ParsePmtCalibrationFile(crlf));
}

TEST(PmtCalibrationFile, AnyChangeOrForeignTextIsRefused) {
    const std::string good = FormatPmtCalibrationFile(Sample());
    // Starts from the good text each time, so each case carries one change. `from` must occur in
    // it, or replace throws.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Different checks refuse these: the CRC, the missing final line end, the line count (7 lines
    // instead of 12) and the header.
    const std::string cases[] = {
        replaced("PMT V=428", "PMT V=429"),           // value edited, CRC kept
        good.substr(0, good.size() - 1),               // last line end cut
        good.substr(0, good.find("Speed Class 3")),    // truncated
        replaced("KSController", "Other"),
        "",
        "CRC-32=00000000\n",
    };
    for (const std::string& text : cases) EXPECT_FALSE(ParsePmtCalibrationFile(text)) << text;

    PmtCalibrationRecord tooHigh = Sample();
    // Formatting does not check ranges and computes the CRC over the bad value, so the refusal
    // must come from the voltage limit.
    tooHigh.voltages[6] = 751;  // beyond the PMT limit, even with a matching CRC
    EXPECT_FALSE(ParsePmtCalibrationFile(FormatPmtCalibrationFile(tooHigh)));
    PmtCalibrationRecord badDate = Sample();
    badDate.dateTime = "13/17/26 22:40:05";
    EXPECT_FALSE(ParsePmtCalibrationFile(FormatPmtCalibrationFile(badDate)));
}

TEST(PmtCalibrationFile, ReadingTellsAnUnreadableFileFromAnInvalidOne) {
    testing_support::TempFolder folder("pmtfile");
    PmtCalibrationRecord record;
    EXPECT_EQ(ReadPmtCalibrationFile(folder.Path() / "missing.txt", record), PmtFileStatus::Unreadable);
    Write(folder.Path() / "empty.txt", "");
    EXPECT_EQ(ReadPmtCalibrationFile(folder.Path() / "empty.txt", record), PmtFileStatus::Unreadable);
    // One byte over the limit; the size alone decides, before any content is read.
    Write(folder.Path() / "big.txt", std::string(kPmtFileLimit + 1, 'x'));
    EXPECT_EQ(ReadPmtCalibrationFile(folder.Path() / "big.txt", record), PmtFileStatus::Unreadable);
    // A complete line of readable text gets as far as the parser, hence Invalid and not
    // Unreadable.
    Write(folder.Path() / "notes.txt", "calibrated last week\n");
    EXPECT_EQ(ReadPmtCalibrationFile(folder.Path() / "notes.txt", record), PmtFileStatus::Invalid);
    Write(folder.Path() / "good.txt", FormatPmtCalibrationFile(Sample()));
    ASSERT_EQ(ReadPmtCalibrationFile(folder.Path() / "good.txt", record), PmtFileStatus::Read);
    EXPECT_EQ(record.voltages[0], 226);
}

TEST(PmtCalibrationFile, NamesSortByTimeAndTheNewestOfTheReaderIsFound) {
    testing_support::TempFolder folder("pmthistory");
    std::tm t{};
    // tm_year 126 is 2026 and tm_mon 11 is December.
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    EXPECT_EQ(PmtCalibrationFileName(1234, t), "PMT_01234_20261217_090507.txt");
    EXPECT_EQ(CalibrationDateText(t), "12/17/26 09:05:07");
    EXPECT_EQ(RawCalibrationDateTime("12/17/26 09:05:07"), "121726090507");
    // A four-digit year without seconds has 16 characters where the picture has 17.
    EXPECT_EQ(RawCalibrationDateTime("12/17/2026 09:05"), "");

    // An empty folder is not an error; there is just no file to offer.
    EXPECT_FALSE(NewestPmtCalibrationFile(folder.Path(), 1234));
    // Two decoys carry later dates than the expected file: one belongs to another reader, the
    // other has the wrong extension. The content "x" is no calibration, which shows that the
    // search goes by name alone.
    for (const char* name : {"PMT_01234_20251231_235959.txt", "PMT_01234_20261217_090507.txt",
                             "PMT_05678_20271231_000000.txt", "PMT_01234_20990101_000000.bak"})
        Write(folder.Path() / name, "x");
    const auto newest = NewestPmtCalibrationFile(folder.Path(), 1234);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->filename(), "PMT_01234_20261217_090507.txt");
}

}  // namespace
}  // namespace calibration
