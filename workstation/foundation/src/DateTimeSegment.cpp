/*
 * Keeps a span of time as two values, start_ and end_, either of which may be empty to leave that
 * side open. Text comes in through Parse, which splits it at the first dash and hands ranges to
 * ParseRange; Exchange does this for two XML values and merges them with SetDatesAndTimes.
 * FormatJoined turns the ends back into text. The comparisons don't sort the ends, so start_ must
 * already lie at or before end_, as Normalise leaves it.
 */
#include "ws/foundation/DateTimeSegment.h"

#include "ws/foundation/XML.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace ws {
namespace {

// The start of a range text is held in a 32-byte field by its peers; a longer
// start is refused rather than cut.
constexpr std::size_t kMaxRangeStart = 31;

bool HasDigit(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

DateTime TimeOnly(const DateTime& v) {
    DateTime t;
    t.SetTime(v.Hour(), v.Minute(), v.Second());
    return t;
}

}  // namespace

void DateTimeSegment::SetDate(int year, int month, int day) {
    start_.SetDate(year, month, day);
    end_.SetDate(year, month, day);
}

void DateTimeSegment::SetDateNumber(int n) {
    start_.SetDateNumber(n);
    end_ = start_;
}

void DateTimeSegment::SetTimeNumber(double x) {
    start_.SetTimeNumber(x);
    end_ = start_;
}

void DateTimeSegment::SetRelativeToNow(double a, double b) {
    start_.SetNow();
    // Both ends come from one reading of the clock, so their distance is exactly the difference of
    // the offsets. With a = 0 and b = -3600 the span starts an hour ago and ends now.
    end_ = start_;
    start_.AddSeconds(std::min(a, b));
    end_.AddSeconds(std::max(a, b));
}

void DateTimeSegment::SetDatesAndTimes(const DateTimeSegment& dates,
                                       const DateTimeSegment& times) {
    Assign(dates);
    start_.SetTime(times.start_.Hour(), times.start_.Minute(), times.start_.Second());
    end_.SetTime(times.end_.Hour(), times.end_.Minute(), times.end_.Second());
}

void DateTimeSegment::Normalise() {
    if (start_.IsAfter(end_)) std::swap(start_, end_);
}

DateTimeSegment DateTimeSegment::FullRange() const {
    DateTimeSegment r;
    r.start_ = start_.WithMinimums();
    r.end_ = end_.WithMaximums();
    return r;
}

// Both ends are inclusive and an empty end sets no limit; an empty t counts as contained.
bool DateTimeSegment::Contains(const DateTime& t) const {
    if (t.IsEmpty()) return true;
    return (start_.IsEmpty() || !start_.IsAfter(t)) && (end_.IsEmpty() || end_.IsAtOrAfter(t));
}

bool DateTimeSegment::Overlaps(const DateTimeSegment& other) const {
    DateTimeSegment a = FullRange();
    DateTimeSegment b = other.FullRange();
    return !(b.start_.IsAfter(a.end_) || a.start_.IsAfter(b.end_));
}

// The time of day alone is compared, through TimeOnly copies, so dates play no part. A pair in
// which one side has no time can't rule the overlap out.
bool DateTimeSegment::TimesOverlap(const DateTimeSegment& other) const {
    if (start_.HasTime() && other.end_.HasTime() &&
        TimeOnly(start_).IsAfter(TimeOnly(other.end_))) {
        return false;
    }
    if (end_.HasTime() && other.start_.HasTime() &&
        TimeOnly(other.start_).IsAfter(TimeOnly(end_))) {
        return false;
    }
    return true;
}

// a and b are fractions of the span counted back from its end: over 100 s to 200 s, a = 0.75 and b
// = 0.25 give 125 s to 175 s. Values out of order or outside 0 to 1 change nothing, nor does an
// open or zero-length span.
void DateTimeSegment::Narrow(double a, double b) {
    if (!(0 <= b && b <= a && a <= 1)) return;
    if (start_.IsEmpty() || end_.IsEmpty() || start_.IsAtOrAfter(end_)) return;
    double e = start_.GetSeconds();
    double f = end_.GetSeconds();
    if (a < 1) start_.SetFromSeconds(f * (1 - a) + a * e);
    if (b > 0) end_.SetFromSeconds(f * (1 - b) + b * e);
}

bool DateTimeSegment::Parse(const char* text, int kind) {
    if (!text) return false;
    Reset();
    if (std::strcmp(text, "*") == 0) return true;
    const char* dash = std::strchr(text, '-');
    if (!dash) {
        DateTime v;
        if (!v.Parse(text, kind)) return false;
        start_ = v;
        end_ = v;
        return true;
    }
    // A range needs one definite kind, since ParseRange compares each half's parsed kind with it.
    // For any other kind three are tried in turn, and the first that fits wins.
    if (kind != DateTime::kDate && kind != DateTime::kTime && kind != DateTime::kDateAndTime) {
        for (int k : {DateTime::kDateAndTime, DateTime::kDate, DateTime::kTime}) {
            if (Parse(text, k)) return true;
        }
        return false;
    }
    return ParseRange(text, dash, kind);
}

bool DateTimeSegment::ParseRange(const char* text, const char* dash, int kind, bool ordered) {
    std::string startText(text, dash);
    std::string endText(dash + 1);
    if (startText.size() > kMaxRangeStart) return false;
    // A half without a digit is an open side: "20240105-" sets the start and leaves the end empty.
    // start_ and end_ are assigned after both halves parse, so a failure here changes neither.
    bool before = HasDigit(startText);
    bool after = HasDigit(endText);
    DateTime s, e;
    if (before && s.Parse(startText.c_str(), kind) != kind) return false;
    if (after && e.Parse(endText.c_str(), kind) != kind) return false;
    start_ = s;
    end_ = e;
    if (before && after && ordered) Normalise();
    return true;
}

template <typename Fn>
bool DateTimeSegment::FormatJoined(std::string& out, bool dicom, Fn format) const {
    // Equal ends are written as one value, which Parse reads back into both.
    if (start_ == end_) return format(start_, out);
    std::string a, b;
    if (!format(start_, a) || !format(end_, b)) return false;
    out = a + (dicom ? "-" : " - ") + b;
    return true;
}

bool DateTimeSegment::FormatDate(std::string& out, bool dicom) const {
    return FormatJoined(out, dicom,
                        [dicom](const DateTime& v, std::string& o) { return v.FormatDate(o, dicom); });
}

bool DateTimeSegment::FormatTime(std::string& out, bool dicom) const {
    return FormatJoined(out, dicom,
                        [dicom](const DateTime& v, std::string& o) { return v.FormatTime(o, dicom); });
}

bool DateTimeSegment::FormatDateTime(std::string& out, bool dicom) const {
    return FormatJoined(out, dicom, [dicom](const DateTime& v, std::string& o) {
        return v.FormatDateTime(o, dicom);
    });
}

bool DateTimeSegment::Serialize(std::FILE* stream, bool load) {
    return start_.Serialize(stream, load) && end_.Serialize(stream, load);
}

// A form holding both "Date" and "Time" (a task's execution window) keeps the
// dates of the one and the times of the other.
bool DateTimeSegment::Exchange(XML& xml, bool load) {
    if (load) {
        const char* dateText = xml.GetValue("Date");
        const char* timeText = xml.GetValue("Time");
        DateTimeSegment dates, times;
        bool hasDates = dateText && dates.Parse(dateText, DateTime::kDate);
        // A window across midnight has its times backwards ("233000-013000"):
        // beside its dates, which give the order, they stand as written.
        const char* dash = timeText && hasDates ? std::strchr(timeText, '-') : nullptr;
        bool hasTimes = timeText && (dash ? times.ParseRange(timeText, dash, DateTime::kTime, false)
                                          : times.Parse(timeText, DateTime::kTime));
        // Dates 20240105-20240106 with times 233000-013000 give 23:30 on the 5th to 01:30 on the
        // 6th. If neither value can be read, the segment stays as it was and the load still
        // succeeds.
        if (hasDates && hasTimes) SetDatesAndTimes(dates, times);
        else if (hasDates) Assign(dates);
        else if (hasTimes) Assign(times);
        return true;
    }
    std::string text;
    if ((start_.HasDate() || end_.HasDate()) && FormatDate(text, true)) xml.SetValue("Date", text);
    if ((start_.HasTime() || end_.HasTime()) && FormatTime(text, true)) xml.SetValue("Time", text);
    return true;
}

}  // namespace ws
