/*
 * Checks DateTime, whose date and time parts can each be missing, and DateTimeSegment, a range
 * between two of them. Months and days count from 0 inside the objects but from 1 in text and date
 * numbers, so Make(2007, 2, 14) is 15 March 2007, or 20070315. A year or hour of -1 marks a
 * missing part. Most tests run tables of cases through parsing, formatting or comparison and read
 * the parts back. Tests that change the locale or the clock, which the whole process shares, set
 * them back at their end.
 */
#include "ws/foundation/DateTime.h"
#include "ws/foundation/DateTimeSegment.h"
#include "ws/foundation/XML.h"

#include "StreamFile.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using ws::DateTime;
using ws::DateTimeSegment;

// Month and day are zero-based. Without an hour the value is a date only, and with y at -1 it is a
// time only. Refused values are not reported, because the results of the setters are dropped.
DateTime Make(int y, int mo, int d, int h = -1, int mi = 0, double s = 0) {
    DateTime v;
    v.SetDate(y, mo, d);
    v.SetTime(h, mi, s);
    return v;
}

TEST(DateTime, ParseDateForms) {
    struct Case {
        const char* text;
        bool ok;
        int year, month, day;  // year -1: no date
    };
    // Parts left out of the text read as 0, which is also January or the first day. Blank text
    // succeeds without a date. Refused are years above 3000, month 13, seven digits and separators
    // other than the dot.
    const Case cases[] = {
        {"20070315", true, 2007, 2, 14},  {"2007", true, 2007, 0, 0},    {"200703", true, 2007, 2, 0},
        {"2007.03", true, 2007, 2, 0},    {"2007.03.15", true, 2007, 2, 14}, {"  .20070315  ", true, 2007, 2, 14},
        {"", true, -1, 0, 0},             {"   ", true, -1, 0, 0},       {"3001", false, -1, 0, 0},
        {"-2007", false, -1, 0, 0},       {"2007-03", false, -1, 0, 0},  {"20071315", false, -1, 0, 0},
        {"2007031", false, -1, 0, 0},     {"2007/03/15", false, -1, 0, 0},
    };
    for (const Case& c : cases) {
        DateTime v;
        EXPECT_EQ(v.ParseDate(c.text), c.ok) << c.text;
        EXPECT_EQ(v.Year(), c.year) << c.text;
        if (c.year >= 0) {
            EXPECT_EQ(v.Month(), c.month) << c.text;
            EXPECT_EQ(v.Day(), c.day) << c.text;
        }
    }
    DateTime v;
    // Null is refused, while an empty string is accepted as "no date".
    EXPECT_FALSE(v.ParseDate(nullptr));
}

TEST(DateTime, ParseTimeForms) {
    struct Case {
        const char* text;
        bool ok;
        int hour, minute;
        double second;
    };
    // Digits are read in pairs and the colons are optional, even between only some of them. A
    // single digit left over, as in "1" or "143", fails, and so does hour 24.
    const Case cases[] = {
        {"14", true, 14, 0, 0},          {"1430", true, 14, 30, 0},      {"14:30", true, 14, 30, 0},
        {"143005.25", true, 14, 30, 5.25}, {"14:30:05.5", true, 14, 30, 5.5}, {"14:3005", true, 14, 30, 5},
        {"  143005", true, 14, 30, 5},    {"", true, -1, 0, 0},           {"1", false, -1, 0, 0},
        {"143", false, -1, 0, 0},         {"2400", false, -1, 0, 0},      {"x1430", false, -1, 0, 0},
    };
    for (const Case& c : cases) {
        DateTime v;
        EXPECT_EQ(v.ParseTime(c.text), c.ok) << c.text;
        EXPECT_EQ(v.Hour(), c.hour) << c.text;
        // Without an hour the minute and second say nothing, so they are not compared.
        if (c.hour >= 0) {
            EXPECT_EQ(v.Minute(), c.minute) << c.text;
            EXPECT_DOUBLE_EQ(v.Second(), c.second) << c.text;
        }
    }
}

TEST(DateTime, ParseByKind) {
    struct Case {
        const char* text;
        int kind, result;
        bool hasDate, hasTime;
    };
    // Kind 2 asks for a date, 4 for a time and 6 for a date with an optional time; 0 leaves the
    // choice to the parser. The result is the kind that was read, or 0 on failure, so "20070315"
    // read as 6 returns 6 although it has no time.
    const Case cases[] = {
        {"20070315", 2, 2, true, false},       {"20070315", 6, 6, true, false},
        {"20070315143005", 6, 6, true, true},  {"20070315 1430", 0, 6, true, true},
        {"1430", 4, 4, false, true},           {"x", 2, 0, false, false},
    };
    for (const Case& c : cases) {
        DateTime v;
        EXPECT_EQ(v.Parse(c.text, c.kind), c.result) << c.text;
        EXPECT_EQ(v.HasDate(), c.hasDate) << c.text;
        EXPECT_EQ(v.HasTime(), c.hasTime) << c.text;
    }
}

TEST(DateTime, SetRules) {
    DateTime v;
    EXPECT_FALSE(v.SetTime(24, 0, 0));
    EXPECT_FALSE(v.HasTime());
    // Seconds have to stay below 60, so a leap second is refused.
    EXPECT_FALSE(v.SetTime(23, 59, 60.0));
    // This is 31 February, which is accepted.
    EXPECT_TRUE(v.SetDate(2007, 1, 30));  // no month-length test
    EXPECT_EQ(v.Day(), 30);
    // Month 12 is already past December. The refused call also clears the date that was set before
    // it.
    EXPECT_FALSE(v.SetDate(2007, 12, 0));
    EXPECT_FALSE(v.HasDate());
    // Year -1 is the accepted way to clear the date, so the call succeeds.
    EXPECT_TRUE(v.SetDate(-1, 3, 4));
    EXPECT_FALSE(v.HasDate());
}

TEST(DateTime, JulianDayAndSeconds) {
    DateTime v = Make(2007, 2, 14);
    // Julian days begin at noon, so a midnight ends in .5.
    EXPECT_DOUBLE_EQ(v.GetJulianDay(), 2454174.5);
    EXPECT_DOUBLE_EQ(Make(2000, 0, 0).GetJulianDay(), 2451544.5);
    EXPECT_DOUBLE_EQ(DateTime().GetJulianDay(), -1);
    DateTime noTime = Make(2007, 2, 14);
    // GetSeconds changes the object it is called on, unlike GetTotalSeconds below.
    noTime.GetSeconds();
    EXPECT_EQ(noTime.Hour(), 0);  // a missing time becomes midnight
    DateTime kept = Make(2007, 2, 14);
    kept.GetTotalSeconds();
    EXPECT_FALSE(kept.HasTime());
}

TEST(DateTime, SecondsRoundTripOverTheWholeRange) {
    for (int year = 1; year <= 3000; year += 7) {
        // Months 0 to 2 surround the leap day and 11 ends the year. The day stays below 28, so
        // each date exists in every month.
        for (int month : {0, 1, 2, 11}) {
            DateTime v = Make(year, month, (year * 3 + month) % 28, year % 24, year % 60, year % 60);
            DateTime back;
            // GetSeconds may fill in a missing time, so it runs on a copy and v stays as built.
            DateTime copy = v;
            back.SetFromSeconds(copy.GetSeconds());
            ASSERT_TRUE(back == v) << year << "-" << month;
        }
    }
    DateTime v = Make(2007, 11, 30, 23, 59, 59);
    // One second carries through every part, from 31 December 2007 23:59:59 to 1 January 2008
    // 00:00:00.
    v.AddSeconds(1);
    EXPECT_TRUE(v == Make(2008, 0, 0, 0, 0, 0));
}

TEST(DateTime, Formatting) {
    std::setlocale(LC_ALL, "C.UTF-8");  // month names stay English
    // The 7.9 seconds appear as 07 in both forms: the fraction is cut off, not rounded.
    DateTime v = Make(2007, 2, 4, 9, 5, 7.9);
    struct Case {
        bool (DateTime::*format)(std::string&, bool) const;
        bool dicom;
        const char* expected;
    };
    const Case cases[] = {
        {&DateTime::FormatDate, true, "20070305"},        {&DateTime::FormatDate, false, "05 Mar 2007"},
        {&DateTime::FormatTime, true, "090507"},          {&DateTime::FormatTime, false, "09h 05m 07s"},
        {&DateTime::FormatShortDate, true, "200703"},     {&DateTime::FormatShortDate, false, "05 Mar"},
        {&DateTime::FormatDateTime, true, "20070305090507"},
        {&DateTime::FormatDateTime, false, "05 Mar 2007, 09h 05m 07s"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE((v.*c.format)(out, c.dicom));
        EXPECT_EQ(out, c.expected);
        DateTime empty;
        // out still holds the previous result, so an empty value has to overwrite it: with nothing
        // in the DICOM form and with a question mark in the readable one.
        EXPECT_TRUE((empty.*c.format)(out, c.dicom));
        EXPECT_EQ(out, c.dicom ? "" : "?");
    }
    std::setlocale(LC_ALL, "C");
}

TEST(DateTime, NumbersAndLimits) {
    DateTime v = Make(2007, 2, 14, 14, 30, 5.5);
    EXPECT_EQ(v.GetDateNumber(), 20070315);
    // The time number reads as hours, minutes and seconds in decimal pairs, with the fraction
    // behind the point.
    EXPECT_DOUBLE_EQ(v.GetTimeNumber(), 143005.5);
    DateTime n;
    // Day digits of 00 mean that no day is given, and day 0 is the result.
    n.SetDateNumber(20070300);
    EXPECT_EQ(n.Day(), 0);
    n.SetTimeNumber(143005.5);
    EXPECT_EQ(n.Minute(), 30);
    // Missing parts are filled with the largest allowed values; the second ends just below 60.
    DateTime max = DateTime().WithMaximums();
    EXPECT_EQ(max.Year(), 3000);
    EXPECT_EQ(max.Hour(), 23);
    EXPECT_EQ(max.Minute(), 59);
    EXPECT_GT(max.Second(), 59.999);
    DateTime min = DateTime().WithMinimums();
    EXPECT_EQ(min.Year(), 0);
    EXPECT_EQ(min.Hour(), 0);
}

TEST(DateTime, ComparisonWithMissingParts) {
    // The later date decides, although only the other side has a time.
    EXPECT_TRUE(Make(2007, 2, 15).IsAfter(Make(2007, 2, 14, 23)));
    EXPECT_FALSE(Make(-1, 0, 0, 10).IsAfter(Make(2007, 2, 14)));  // no time on the other side
    EXPECT_TRUE(Make(-1, 0, 0, 10).IsAfter(Make(2007, 2, 14, 9)));  // times only
    EXPECT_TRUE(Make(2007, 2, 14, 10).IsAtOrAfter(Make(2007, 2, 14, 10)));
    EXPECT_TRUE(Make(2007, 2, 14, 9).IsBefore(Make(2007, 2, 14, 10)));
}

TEST(DateTime, StreamAndXmlForms) {
    DateTime v = Make(2007, 2, 14, 14, 30, 5.25);
    StreamFile f;
    ASSERT_TRUE(v.Serialize(f, false));
    // 34 bytes in all: five parts take 5 bytes each and one takes 9.
    EXPECT_EQ(f.Bytes().size(), 5 * 5 + 9u);
    // Reading has to begin at the start of what was just written.
    f.Rewind();
    DateTime back;
    ASSERT_TRUE(back.Serialize(f, true));
    EXPECT_TRUE(back == v);

    ws::XML xml;
    v.Exchange(xml, false);
    EXPECT_STREQ(xml.GetValue("Date"), "20070315");
    // The XML form drops the fraction of a second, so 5.25 comes back as 5 below, while the stream
    // form above returns an equal value.
    EXPECT_STREQ(xml.GetValue("Time"), "143005");
    DateTime fromXml;
    fromXml.Exchange(xml, true);
    EXPECT_EQ(fromXml.GetDateNumber(), 20070315);
    EXPECT_EQ(fromXml.Second(), 5);
    ws::XML empty;
    // A value without date and time writes no nodes at all.
    DateTime().Exchange(empty, false);
    EXPECT_EQ(empty.Root().Count(), 0u);
}

TEST(DateTimeSegment, ParseRanges) {
    struct Case {
        const char* text;
        int kind;
        bool ok;
        int startDate, endDate;  // date numbers, -1 open
    };
    // A single date fills both ends, and a missing side stays open. A refused text leaves both
    // ends open, even when its first half was readable, as in "20070101-2007x".
    const Case cases[] = {
        {"*", 2, true, -1, -1},
        {"-", 2, true, -1, -1},
        {"abc-def", 2, true, -1, -1},
        {"**", 2, false, -1, -1},
        {"20070315", 2, true, 20070315, 20070315},
        {"20070101-20070315", 2, true, 20070101, 20070315},
        {"20070315-20070101", 2, true, 20070101, 20070315},  // reversed ends exchanged
        {"-20070315", 2, true, -1, 20070315},
        {"20070101-", 2, true, 20070101, -1},
        {"20070101-2007x", 2, false, -1, -1},
        {"20070101-20070315", 0, true, 20070101, 20070315},
        {"0000000000000000000000000020070101-", 2, false, -1, -1},  // start too long
    };
    for (const Case& c : cases) {
        DateTimeSegment s;
        EXPECT_EQ(s.Parse(c.text, c.kind), c.ok) << c.text;
        EXPECT_EQ(s.GetStart().GetDateNumber(), c.startDate) << c.text;
        EXPECT_EQ(s.GetEnd().GetDateNumber(), c.endDate) << c.text;
    }
    DateTimeSegment times;
    ASSERT_TRUE(times.Parse("0800-1730", 4));
    EXPECT_EQ(times.GetStart().Hour(), 8);
    EXPECT_EQ(times.GetEnd().Minute(), 30);
}

TEST(DateTimeSegment, Formatting) {
    std::setlocale(LC_ALL, "C.UTF-8");
    struct Case {
        const char* range;
        bool dicom;
        const char* expected;
    };
    // Equal ends print as one date, and an open end leaves the hyphen with nothing behind it.
    const Case cases[] = {
        {"20070315", true, "20070315"},
        {"20070101-20070315", true, "20070101-20070315"},
        {"20070101-20070315", false, "01 Jan 2007 - 15 Mar 2007"},
        {"20070101-", true, "20070101-"},
    };
    for (const Case& c : cases) {
        DateTimeSegment s;
        ASSERT_TRUE(s.Parse(c.range, 2));
        std::string out;
        EXPECT_TRUE(s.FormatDate(out, c.dicom));
        EXPECT_EQ(out, c.expected);
    }
    std::setlocale(LC_ALL, "C");
}

// An open or date-only end reaches to the last instant of its day, not 23:00.
TEST(DateTimeSegment, OpenEndsCoverTheWholeLastHour) {
    DateTimeSegment day;
    day.Parse("20070315", 2);
    DateTimeSegment lateStudy;
    lateStudy.Start() = Make(2007, 2, 14, 23, 30, 0);
    // Both ends are the same instant, so the overlap depends on that single moment.
    lateStudy.End() = lateStudy.Start();
    EXPECT_TRUE(day.Overlaps(lateStudy));
    DateTimeSegment openEnd;
    openEnd.Parse("20070315-", 2);
    DateTimeSegment farFuture;
    // The last day of the largest year allowed, inside its final minute: an open end must reach
    // that far.
    farFuture.Start() = Make(3000, 11, 30, 23, 59, 30);
    farFuture.End() = farFuture.Start();
    EXPECT_TRUE(openEnd.Overlaps(farFuture));
    DateTimeSegment nextDay;
    // The first instant after the range, which shows that the stretched end does not spill into
    // the next day.
    nextDay.Start() = Make(2007, 2, 15, 0, 0, 0);
    nextDay.End() = nextDay.Start();
    EXPECT_FALSE(day.Overlaps(nextDay));
    DateTimeSegment openStart;
    openStart.Parse("-20070315", 2);
    DateTimeSegment yearZero;
    // Year 0 is the lowest value, and an open start reaches back to it.
    yearZero.Start() = Make(0, 0, 0, 0, 0, 0);
    yearZero.End() = yearZero.Start();
    EXPECT_TRUE(openStart.Overlaps(yearZero));
}

TEST(DateTimeSegment, ContainsAndTimesOverlap) {
    DateTimeSegment s;
    s.Parse("20070101-20070315", 2);
    // A value without any parts gives nothing to exclude it by, so it counts as contained.
    EXPECT_TRUE(s.Contains(DateTime()));
    EXPECT_TRUE(s.Contains(Make(2007, 1, 0)));
    // 16 March, one day past the end.
    EXPECT_FALSE(s.Contains(Make(2007, 2, 15)));
    DateTimeSegment morning, evening;
    morning.Parse("0800-1200", 4);
    evening.Parse("1300-1800", 4);
    EXPECT_FALSE(morning.TimesOverlap(evening));
    // Asked both ways, since the earlier range and the later one are ruled out by different ends.
    EXPECT_FALSE(evening.TimesOverlap(morning));
    EXPECT_TRUE(morning.TimesOverlap(morning));
}

TEST(DateTimeSegment, NarrowMovesTheStartTowardsTheEnd) {
    DateTimeSegment s;
    s.Start() = Make(2007, 2, 14, 10, 0, 0);
    s.End() = Make(2007, 2, 14, 14, 0, 0);
    // The start moves to where 0.75 of the four hours remain: 14:00 less three hours is 11:00. The
    // end stays.
    s.Narrow(0.75, 0);  // one quarter of the range
    EXPECT_EQ(s.GetStart().Hour(), 11);
    EXPECT_EQ(s.GetEnd().Hour(), 14);
    s.Narrow(0.5, 0.6);  // b above a: nothing
    EXPECT_EQ(s.GetStart().Hour(), 11);
}

TEST(DateTimeSegment, ExchangeKeepsDatesAndTimes) {
    DateTimeSegment s;
    s.Start() = Make(2007, 0, 0, 8, 0, 0);
    s.End() = Make(2007, 2, 14, 17, 30, 0);
    ws::XML xml;
    s.Exchange(xml, false);
    // The two dates form one range and the two times another, so reading has to pair each start
    // and end again.
    EXPECT_STREQ(xml.GetValue("Date"), "20070101-20070315");
    EXPECT_STREQ(xml.GetValue("Time"), "080000-173000");
    DateTimeSegment back;
    back.Exchange(xml, true);
    EXPECT_TRUE(back.GetStart() == s.GetStart());
    EXPECT_TRUE(back.GetEnd() == s.GetEnd());
    StreamFile f;
    ASSERT_TRUE(s.Serialize(f, false));
    f.Rewind();
    DateTimeSegment fromStream;
    ASSERT_TRUE(fromStream.Serialize(f, true));
    EXPECT_TRUE(fromStream.GetEnd() == s.GetEnd());
}

// Stands in for the system clock, so that "now" does not depend on when the test runs.
std::time_t FixedClock() { return 1173960000; }  // 2007-03-15 12:00 UTC

TEST(DateTimeSegment, RelativeToAnInjectedNow) {
    DateTime::SetClock(&FixedClock);
    DateTimeSegment s;
    s.SetRelativeToNow(3600, -3600);
    // The offsets lie 7200 seconds apart, and the end has to come out as the later one although
    // its offset is the smaller number.
    EXPECT_DOUBLE_EQ(s.GetEnd().GetTotalSeconds() - s.GetStart().GetTotalSeconds(), 7200);
    // The clock is shared by all DateTime objects, so the fixed one must not stay in place for
    // later tests.
    DateTime::SetClock(nullptr);
}

}  // namespace

#include "testing/TempFolder.h"
using testing_support::TempFolder;

#include <fstream>

namespace {

TEST(DateTime, FileTimes) {
    TempFolder dir;
    // The temporary stream is closed at the end of this statement, so the file exists before its
    // times are read.
    std::ofstream(dir / "f.txt") << "x";
    ws::DateTime v;
    EXPECT_TRUE(v.SetFromFileTime(dir / "f.txt", 'm'));
    EXPECT_TRUE(v.HasDate());
    EXPECT_TRUE(v.SetFromFileTime(dir / "f.txt", 'c'));
    ws::DateTime missing;
    // After a failure the object still holds a date, so only the return value tells that the file
    // was not found.
    EXPECT_FALSE(missing.SetFromFileTime(dir / "none.txt", 'a'));
    EXPECT_TRUE(missing.HasDate());  // the current time instead
}

}  // namespace
