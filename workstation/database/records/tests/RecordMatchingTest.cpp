/*
 * Exercises the in-memory behaviour of DICOMRecord: field storage, wildcard and list matching,
 * range overlap, key levels, ordering and query shaping. A new record holds "*" in its fields, so
 * each test sets only the fields it is about and the rest cannot cause a mismatch. In the
 * comparisons the stored record is the one called and the query is passed in, because patterns are
 * read from the argument. Date queries go through NormalizeDates before Compare.
 */
#include "ws/records/DICOMRecord.h"

#include "ws/dicomdata/DICOMObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ws;

TEST(DICOMRecord, NewRecordIsAllWildcards) {
    DICOMRecord r;
    for (int i = 0; i < rec::kFieldCount; ++i) EXPECT_STREQ(r.GetField(i), "*") << i;
    EXPECT_EQ(r.Level(), 0);
    EXPECT_EQ(r.GetQueryLevel(), 0);
    // An index past the last field yields null rather than an empty string, so callers can tell it
    // from an empty field.
    EXPECT_EQ(r.GetField(42), nullptr);
}

TEST(DICOMRecord, SetFieldTrimsAndCuts) {
    DICOMRecord r;
    r.SetField(3, "  ab  ");
    EXPECT_STREQ(r.GetField(3), "ab");
    // Text beyond kMaxFieldText is cut without an error. The null value and the out-of-range index
    // that follow must leave the field as it is.
    r.SetField(3, std::string(3000, 'x'));
    EXPECT_EQ(std::string(r.GetField(3)).size(), rec::kMaxFieldText);
    r.SetField(3, nullptr);
    r.SetField(50, "ignored");
    EXPECT_EQ(std::string(r.GetField(3)).size(), rec::kMaxFieldText);
}

TEST(DICOMRecord, MatchPatternTable) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"SMITH", "sm*", true},     {"SMITH", "SMITH", true},    {"SMITHSON", "SMITH", false},
        {"B", "A\\B", true},        {"A", "A\\B", true},         {"C", "A\\B", false},
        {"B", "A\\B\\C", true},     {"C", "A\\B\\C", true},      {"", "?", false},
        {"X", "?", true},           {"XY", "?", false},          {"x", "\\x", true},
        {"abc", "a?c", true},       {"abc", "a*c*", true},       {"ab", "a?c", false},
        {"DOE^JOHN", "*JOHN", true}, {"  DOE  ", "doe", true},   {"", "", true},
        {"x", "   ", true},         {"text", "*", true},         {"abc", "*b", false},
        // An empty alternative matches nothing: only a whole value that is
        // empty is universal (a list cut after its "\\" must not match all).
        {"anything", "\\x", false}, {"B", "A\\", false},        {"A", "A\\", true},
        {"x", "\\", false},        {"B", "A\\\\B", true},       {"C", "A\\ \\B", false},
        {"C", "*\\", true},        {"C", "A\\*", true},         {"", "A\\", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DICOMRecord::MatchPattern(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
    EXPECT_TRUE(DICOMRecord::MatchPattern(nullptr, nullptr));
    EXPECT_FALSE(DICOMRecord::MatchPattern(nullptr, "a"));
    // The third argument turns on case sensitivity: the same pair matches in the table above,
    // where case is ignored by default.
    EXPECT_FALSE(DICOMRecord::MatchPattern("SMITH", "sm*", true, true));

    // Many stars against a long text that almost matches: a peer's query
    // like this once took exponential time.
    const std::string text(64, 'A');
    std::string stars;
    for (int i = 0; i < 30; ++i) stars += "*A";
    // The text has no B, so the match must fail. A search that retried every star would go through
    // the ways of sharing 64 letters among 31 stars; returning only to the last star bounds the
    // work by about 64 times the 62 pattern characters.
    EXPECT_FALSE(DICOMRecord::MatchPattern(text.c_str(), (stars + "*B").c_str()));
    EXPECT_TRUE(DICOMRecord::MatchPattern(text.c_str(), (stars + "*").c_str()));
    // The first star takes A, "?" takes X and the last star takes D. Without that last star, D is
    // left over and the next pattern fails.
    EXPECT_TRUE(DICOMRecord::MatchPattern("ABXCD", "*B?C*"));
    EXPECT_FALSE(DICOMRecord::MatchPattern("ABXCD", "*B?C"));
    EXPECT_TRUE(DICOMRecord::MatchPattern("AAB", "*AB"));
}

TEST(DICOMRecord, CompareIgnoresImageCountsAndMatchesPatterns) {
    DICOMRecord stored, query;
    stored.SetField(rec::PatID, "P1");
    stored.SetField(rec::PatName, "SMITH^JOHN");
    stored.SetField(rec::StNumImages, "3");
    stored.SetField(rec::SerNumImages, "2");
    stored.SetField(rec::Filename, "/db/a.dcm");
    DICOMRecord copy(stored);
    copy.SetField(rec::StNumImages, "7");
    copy.SetField(rec::SerNumImages, "1");
    // The counts differ (7 against 3, 1 against 2), but Compare skips both, so the records still
    // count as the same.
    EXPECT_EQ(copy.Compare(stored, false), 0);
    query.SetField(rec::PatName, "smith*");
    EXPECT_EQ(stored.Compare(query, false), 0);
    query.SetField(rec::PatName, "JONES*");
    EXPECT_NE(stored.Compare(query, false), 0);
    query.SetField(rec::PatName, "*");
    query.SetField(rec::Filename, "/db/b.dcm");
    // The file names differ and neither is "*", so they decide the result; with ignoreFile true
    // the same pair matches again.
    EXPECT_NE(stored.Compare(query, false), 0);
    EXPECT_EQ(stored.Compare(query, true), 0);
}

// A study's modalities are a list: the study matches when any of them
// matches any value of the query, whichever separator the list was kept with.
TEST(DICOMRecord, StudyModalitiesMatchAnyOfTheirValues) {
    // Each stored value is matched whole: "R,P" fails because neither CR nor PR equals R or P,
    // while "*R" fits both. "MR\" fails because the empty part after the separator matches
    // nothing, but a wholly empty query accepts the study.
    struct Case {
        const char* query;
        bool match;
    } cases[] = {
        {"CR", true},     {"pr", true},   {"DX\\CR", true}, {"MR", false}, {"MR\\DX", false},
        {"P?", true},     {"C*", true},   {"*R", true},     {"R,P", false}, {"CR,PR", true},
        {"DX,PR", true},  {"", true},     {"*", true},      {"MR\\", false}, {"PR\\", true},
    };
    // The same list with a comma, with a backslash and with stray blanks must give the same
    // answers.
    for (const char* list : {"CR,PR", "CR\\PR", " CR , PR "}) {
        DICOMRecord stored;
        stored.SetField(rec::StModalities, list);
        for (const Case& c : cases) {
            DICOMRecord query;
            query.SetField(rec::StModalities, c.query);
            EXPECT_EQ(stored.Compare(query, false) == 0, c.match) << list << " / " << c.query;
        }
    }
    DICOMRecord none, query;
    none.SetField(rec::StModalities, "");
    query.SetField(rec::StModalities, "CR");
    // A study that lists no modalities must not be found by a query for a particular one.
    EXPECT_NE(none.Compare(query, false), 0);
    EXPECT_EQ(DICOMRecord::ListValues("CR,,PR\\ DX \\"), (std::vector<std::string>{"CR", "PR", "DX"}));
}

// An identifier is asked of the database only as it came: a key longer
// than a field holds is refused (cut, a list of IDs would end in an empty
// alternative), and so is a date or time key that is none.
TEST(DICOMRecord, IdentifiersThatTheDatabaseCannotHoldAreRefused) {
    // Builds "P0\P1\P2" and so on up to P2999, a valid list of IDs that is far longer than a
    // field.
    std::string list;
    for (int i = 0; i < 3000; ++i) list += (i ? "\\P" : "P") + std::to_string(i);
    struct Case {
        std::uint16_t group, element;
        std::string value;
        IdentifierCheck check;
    } cases[] = {
        {0x0010, 0x0020, "P1\\P2", IdentifierCheck::Fits},
        {0x0010, 0x0020, std::string(rec::kMaxFieldText, '7'), IdentifierCheck::Fits},
        {0x0010, 0x0020, std::string(rec::kMaxFieldText + 1, '7'), IdentifierCheck::TooLong},
        {0x0010, 0x0020, list, IdentifierCheck::TooLong},
        {0x0010, 0x0010, std::string(5000, 'A'), IdentifierCheck::TooLong},
        {0x0008, 0x0020, "20240101-20240131", IdentifierCheck::Fits},
        {0x0008, 0x0020, "-20240131", IdentifierCheck::Fits},
        {0x0008, 0x0020, "", IdentifierCheck::Fits},
        {0x0008, 0x0020, "abc", IdentifierCheck::Invalid},
        {0x0008, 0x0020, "2024013", IdentifierCheck::Invalid},
        {0x0008, 0x0020, "20240101-" + std::string(70, '1'), IdentifierCheck::Invalid},
        {0x0008, 0x0030, "120000-130000", IdentifierCheck::Fits},
        {0x0008, 0x0030, "noon", IdentifierCheck::Invalid},
    };
    for (const Case& c : cases) {
        DICOMDataObject identifier;
        std::string value = c.value;
        // DICOM values have even lengths, so odd ones get a blank. "2024013" thus arrives as eight
        // bytes and must still be refused, since the blank is no digit.
        if (value.size() % 2) value.push_back(' ');
        identifier.Push(new VR(c.group, c.element, static_cast<std::uint32_t>(value.size()), value.data(), true));
        std::string why;
        EXPECT_EQ(DICOMRecord::CheckIdentifier(identifier, &why), c.check) << c.value.substr(0, 40);
        // The reason is filled in exactly when the identifier is refused.
        EXPECT_EQ(why.empty(), c.check == IdentifierCheck::Fits);
    }
}

// A range whose end has a date but no time reaches to the last instant of
// that day: a study at 23:30 on the last day is found.
TEST(DICOMRecord, OpenRangesReachTheEndOfTheirLastDay) {
    // The stored study is a single moment, 2 January 2024 at 23:30. Each case places a date range
    // and a time range around or beside it, and both must overlap for a match.
    DICOMRecord stored;
    stored.studyDate.Parse("20240102", DateTime::kDate);
    stored.studyTime.Parse("233000", DateTime::kTime);
    struct Case {
        const char* date;
        const char* time;
        bool match;
    } cases[] = {
        {"-20240102", "*", true},      {"20240102-", "*", true},     {"20240101-20240102", "*", true},
        {"-20240101", "*", false},     {"20240103-", "*", false},    {"20240102", "2000-", true},
        {"20240102", "-2330", true},   {"20240102", "-2300", false}, {"*", "2331-", false},
    };
    for (const Case& c : cases) {
        DICOMRecord query;
        ASSERT_TRUE(query.studyDate.Parse(c.date, DateTime::kDate)) << c.date;
        ASSERT_TRUE(query.studyTime.Parse(c.time, DateTime::kTime)) << c.time;
        // Fills in the open ends before the comparison. "-20240101" then ends at 23:59:59.999999
        // on 1 January and misses the study, while "-20240102" reaches past 23:30 on the right
        // day.
        query.NormalizeDates();
        EXPECT_EQ(stored.Compare(query, false) == 0, c.match) << c.date << " " << c.time;
    }
    DICOMRecord query;
    query.studyDate.Parse("20240102-", DateTime::kDate);
    query.NormalizeDates();
    EXPECT_EQ(query.studyDate.GetEnd().Hour(), 23);
    EXPECT_EQ(query.studyDate.GetEnd().Minute(), 59);
    // A lower bound is used because the seconds are fractional and need not compare equal to
    // 59.999999.
    EXPECT_GT(query.studyDate.GetEnd().Second(), 59.99);
}

TEST(DICOMRecord, KeyAndQueryLevels) {
    DICOMRecord r;
    r.SetField(rec::PatID, "P1");
    EXPECT_EQ(r.DetectKeyLevel(), 1);
    r.SetField(rec::StInstUID, "1.2.3");
    r.SetField(rec::SerInstUID, "1.2.3.4");
    EXPECT_EQ(r.DetectKeyLevel(), 3);
    r.SetField(rec::StInstUID, "1.2*");
    // The wildcard in the study UID breaks the chain of definite keys, so the key level falls to
    // 1. The query level stays 3, because the series UID still constrains the search.
    EXPECT_EQ(r.DetectKeyLevel(), 1);
    EXPECT_EQ(r.GetQueryLevel(), 3);
    DICOMRecord dated;
    dated.studyDate.Parse("20240101", DateTime::kDate);
    // A study date is enough to make this a study query, although no study field is set.
    EXPECT_EQ(dated.GetQueryLevel(), 2);
    EXPECT_FALSE(r.HasAllKeys(false));
    r.SetField(rec::StInstUID, "1.2.3");
    r.SetField(rec::ImgSOPInstUID, "1.2.3.4.5");
    EXPECT_TRUE(r.HasAllKeys(false));
    // The four keys are definite, but the file name is still "*" and names no file.
    EXPECT_FALSE(r.HasAllKeys(true));
    r.SetField(rec::Filename, "/db/x.dcm");
    EXPECT_TRUE(r.HasAllKeys(true));
}

TEST(DICOMRecord, SortCompareOrdersNamesDatesModalitiesNumbers) {
    DICOMRecord a, b;
    a.SetField(rec::PatName, "A");
    b.SetField(rec::PatName, "B");
    EXPECT_LT(a.SortCompare(b), 0);
    b.SetField(rec::PatName, "A");
    a.studyDate.Parse("20240101", DateTime::kDate);
    b.studyDate.Parse("20240102", DateTime::kDate);
    EXPECT_LT(a.SortCompare(b), 0);
    // Equal dates, names and modalities let the comparison reach the image number. As text "10"
    // would sort before "9"; as a number it comes after.
    b.studyDate = a.studyDate;
    a.SetField(rec::ImgNumber, "10");
    b.SetField(rec::ImgNumber, "9");
    EXPECT_GT(a.SortCompare(b), 0);
}

TEST(DICOMRecord, LevelsResetDeeperFields) {
    DICOMRecord r;
    for (int i = 0; i <= rec::Filename; ++i) r.SetField(i, "v");
    r.studyDate.Parse("20240101", DateTime::kDate);
    // Going to level 2 resets the series and deeper fields but keeps the study with its date.
    // Level 1 then clears the study as well, date range included, and leaves the patient.
    r.SetLevel(2);
    EXPECT_EQ(r.Level(), 2);
    EXPECT_STREQ(r.GetField(rec::StInstUID), "v");
    EXPECT_STREQ(r.GetField(rec::SerInstUID), "*");
    EXPECT_FALSE(r.studyDate.IsEmpty());
    r.SetLevel(1);
    EXPECT_STREQ(r.GetField(rec::StInstUID), "*");
    EXPECT_TRUE(r.studyDate.IsEmpty());
    EXPECT_STREQ(r.GetField(rec::PatID), "v");
}

TEST(DICOMRecord, LooseQueryAndPresets) {
    DICOMRecord r;
    r.SetField(rec::PatName, "SMITH^JOHN");
    r.SetField(rec::StInstUID, "1.2.840.55.66.77");
    // The patient ID is still "*" and no study date is set, so the study UID is loosened instead
    // of being replaced by "*". The name stops at the star that replaces "^", which drops JOHN.
    r.MakeLooseQuery();
    EXPECT_STREQ(r.GetField(rec::PatName), "SMITH*");
    EXPECT_STREQ(r.GetField(rec::StInstUID), "*55*");

    DICOMRecord preset;
    preset.SetField(rec::Filename, "*");
    preset.RefreshQueryPreset();
    EXPECT_STREQ(preset.GetField(rec::Filename), "New Query");
    // Only this exact name triggers the preset. Refreshing clears the record, goes back 86410
    // seconds from now and sets that day to midnight, so the range starts on a whole day.
    preset.SetField(rec::Filename, QueryPresetLast2DaysName());
    preset.RefreshQueryPreset();
    EXPECT_STREQ(preset.GetField(rec::Filename), "? Last 2 days");
    DateTime start = preset.studyDate.GetStart();
    EXPECT_TRUE(start.HasDate());
    EXPECT_EQ(start.Hour(), 0);
    // The end stays open, so studies dated after the refresh are still covered.
    EXPECT_TRUE(preset.studyDate.GetEnd().IsEmpty());
}
