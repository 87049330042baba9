/*
 * Keeps a calendar date and a time of day, either of which may be absent, and converts them to and
 * from text, numbers, day counts, seconds, files and XML. Months and days are stored from 0, so
 * ParseDate subtracts 1 from both and Format adds it back for the day. Parsers, number conversions
 * and loading go through SetDate and SetTime, which check the ranges and clear their half on
 * failure. The current time comes from a replaceable clock.
 */
#include "ws/foundation/DateTime.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <locale.h>

namespace ws {
namespace {

std::time_t SystemNow() { return std::time(nullptr); }
std::atomic<DateTime::Clock> g_clock{&SystemNow};

// Julian date of 1 March of year 0 minus 0.5: the epoch of the day count.
constexpr double kJulianOffset = 1721119.5;
constexpr double kJulianToCivil = 1721118.5;
constexpr double kSecondsPerDay = 86400.0;
// The last instant of a day that a time of day can hold.
constexpr double kLastSecond = 59.999999;

// English month names for "%b" whatever locale the program has set.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Leading blanks and dots are skipped; the text must then start with a digit
// or end (false for anything else). `body` gets the rest without trailing
// blanks.
bool SkipToDigits(const char* text, std::string& body) {
    const char* p = text;
    while (*p == ' ' || *p == '.') ++p;
    if (*p != '\0' && !std::isdigit(static_cast<unsigned char>(*p))) return false;
    body.assign(p);
    while (!body.empty() && body.back() == ' ') body.pop_back();
    return true;
}

}  // namespace

bool DateTime::operator==(const DateTime& o) const {
    return year_ == o.year_ && month_ == o.month_ && day_ == o.day_ && hour_ == o.hour_ &&
           minute_ == o.minute_ && second_ == o.second_;
}

bool DateTime::SetDate(int year, int month, int day) {
    // The unsigned casts refuse negative months and days along with large ones. Year −1 passes,
    // and the day's limit is 30 whatever the month. A refused date also wipes the old one.
    if (year >= -1 && year <= 3000 && static_cast<unsigned>(month) <= 11 &&
        static_cast<unsigned>(day) <= 30) {
        year_ = year, month_ = month, day_ = day;
        return true;
    }
    ClearDate();
    return false;
}

bool DateTime::SetTime(int hour, int minute, double second) {
    if (hour >= -1 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0.0 &&
        second < 60.0) {
        hour_ = hour, minute_ = minute, second_ = second;
        return true;
    }
    ClearTime();
    return false;
}

bool DateTime::Set(int year, int month, int day, int hour, int minute, double second) {
    return SetDate(year, month, day) && SetTime(hour, minute, second);
}

void DateTime::SetFromLocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts months from 0 but days from 1. Its seconds can be 60 in a leap second, which
    // SetTime would refuse, so they are held at 59.
    SetDate(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday - 1);
    SetTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

void DateTime::SetNow() { SetFromLocalTime(Now()); }

bool DateTime::SetFromFileTime(const std::filesystem::path& path, char which) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // A file that cannot be queried yields the current time, with false to tell the
        // difference.
        SetNow();
        return false;
    }
    statx_timestamp ts = sx.stx_mtime;
    if (which == 'a' || which == 'A') ts = sx.stx_atime;
    // Creation time where the file system records it, else last modification.
    if ((which == 'c' || which == 'C') && (sx.stx_mask & STATX_BTIME)) ts = sx.stx_btime;
    SetFromLocalTime(static_cast<std::time_t>(ts.tv_sec));
    return true;
}

void DateTime::Assign(const DateTime& other) {
    Clear();
    if (SetDate(other.year_, other.month_, other.day_)) {
        SetTime(other.hour_, other.minute_, other.second_);
    }
}

bool DateTime::IsAfter(const DateTime& o) const {
    // With both dates, the time decides only between equal days. If either lacks a date, both need
    // a time and the dates are ignored, so 10:30 without a date is after 09:00 on any day.
    if (HasDate() && o.HasDate()) {
        if (year_ != o.year_) return year_ > o.year_;
        if (month_ != o.month_) return month_ > o.month_;
        if (day_ != o.day_) return day_ > o.day_;
    } else if (!HasTime() || !o.HasTime()) {
        return false;
    }
    if (hour_ != o.hour_) return hour_ > o.hour_;
    if (minute_ != o.minute_) return minute_ > o.minute_;
    return second_ > o.second_;
}

bool DateTime::ParseTime(const char* text) {
    ClearTime();
    if (!text) return false;
    std::string s;
    if (!SkipToDigits(text, s)) return false;
    // Blank text is a valid absent time.
    if (s.empty()) return true;
    int h = 0, m = 0;
    double sec = 0.0;
    char sep = 0, sep2 = 0;
    const char* t = s.c_str();
    switch (s.size()) {
        case 1:
        case 3: return false;
        case 2: std::sscanf(t, "%2d", &h); break;
        case 4: std::sscanf(t, "%2d%2d", &h, &m); break;
        case 5: std::sscanf(t, "%2d%c%2d", &h, &sep, &m); break;
        default:
            // At least six characters here, so s[2] and s[5] exist. "093015.5" gives 9, 30 and
            // 15.5; SetTime judges the ranges.
            if (s[2] != ':') std::sscanf(t, "%2d%2d%lf", &h, &m, &sec);
            else if (s[5] == ':') std::sscanf(t, "%2d%c%2d%c%lf", &h, &sep, &m, &sep2, &sec);
            else std::sscanf(t, "%2d%c%2d%lf", &h, &sep, &m, &sec);
    }
    return SetTime(h, m, sec);
}

bool DateTime::ParseDate(const char* text) {
    ClearDate();
    if (!text) return false;
    std::string s;
    if (!SkipToDigits(text, s)) return false;
    if (s.empty()) return true;
    // Missing parts default to the first month and day: "2024" becomes 1 January 2024.
    int y = 0, m = 1, d = 1;
    char sep = 0, sep2 = 0;
    const char* t = s.c_str();
    switch (s.size()) {
        case 4:
            if (std::sscanf(t, "%4d", &y) != 1) return false;
            break;
        case 6: std::sscanf(t, "%4d%2d", &y, &m); break;
        case 7:
            if (std::sscanf(t, "%4d%c%2d", &y, &sep, &m) != 3 || sep != '.') return false;
            break;
        case 8: std::sscanf(t, "%4d%2d%2d", &y, &m, &d); break;
        case 10:
            if (std::sscanf(t, "%4d%c%2d%c%2d", &y, &sep, &m, &sep2, &d) != 5 || sep != '.' ||
                sep2 != '.') {
                return false;
            }
            break;
        default: return false;
    }
    return SetDate(y, m - 1, d - 1);
}

int DateTime::Parse(const char* text, int kind) {
    Clear();
    if (kind == kTime) return ParseTime(text) ? kTime : 0;
    if (kind == kDate) return ParseDate(text) ? kDate : 0;
    if (kind == kDateAndTime) {
        if (!text) return 0;
        std::string digits;
        const char* p = text;
        // Takes the first eight digits as the date, skipping what lies between, and leaves the
        // rest for ParseTime: "2024-03-15 10:30" splits into "20240315" and " 10:30".
        for (; *p && digits.size() < 8; ++p) {
            if (std::isdigit(static_cast<unsigned char>(*p))) digits.push_back(*p);
        }
        if (!ParseDate(digits.c_str()) || !ParseTime(p)) {
            Clear();
            return 0;
        }
        return kDateAndTime;
    }
    for (int k : {kDateAndTime, kDate, kTime}) {
        if (int r = Parse(text, k)) return r;
    }
    return 0;
}

double DateTime::GetJulianDay() const {
    if (!HasDate()) return -1;
    long long y = year_;
    long long m = month_;
    long long a;
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. a is the number of days before the month, 0 for March, 31 for
    // April, 306 for January. 1 January 2000 sums to 730425 days, which gives 2451544.5.
    if (m < 2) {
        y -= 1;
        a = (153 * m + 1532) / 5;
    } else {
        a = (153 * m - 304) / 5;
    }
    return static_cast<double>(a + y / 400 + 365 * y + y / 4 + day_ - y / 100) + kJulianOffset;
}

double DateTime::GetSeconds() {
    if (!HasDate()) return -1;
    // Changes this object: an absent time becomes midnight.
    if (!HasTime()) SetTime(0, 0, 0.0);
    return (((GetJulianDay() - 0.5) * 24 + hour_) * 60 + minute_) * 60 + second_;
}

void DateTime::SetDateFromJulian(double x) {
    x -= kJulianToCivil;
    double a = std::floor(x);
    double c = a - 0.25;
    // g counts centuries, less every fourth, and so puts back the leap days that century years
    // skip; after that 365.25 days a year holds. 2451544.5 gives a = 730426, g = 15, y = 1999, ai
    // = 307, m = 13 and d = 1.
    double g = std::floor(c / 36524.25);
    g -= std::floor(g / 4);
    double y = std::floor((g + c) / 365.25);
    auto ai = static_cast<long long>(a + g - std::floor(365.25 * y));
    long long m = (5 * ai + 456) / 153;
    long long d = ai - (153 * m - 457) / 5;
    auto yi = static_cast<long long>(y);
    // Months 13 and 14 are January and February of the next calendar year.
    if (m > 12) {
        ++yi;
        m -= 12;
    }
    SetDate(static_cast<int>(yi), static_cast<int>(m - 1), static_cast<int>(d - 1));
}

void DateTime::SetFromSeconds(double s) {
    if (s < 0) return;
    // Reverses GetSeconds: d is the Julian date of midnight, r the seconds since then. Negative
    // input has left the value unchanged.
    double d = std::floor(s / kSecondsPerDay) + 0.5;
    SetDateFromJulian(d);
    double r = s - (d - 0.5) * kSecondsPerDay;
    double hour = std::floor(r / 3600);
    r -= hour * 3600;
    double minute = std::floor(r / 60);
    double second = r - minute * 60;
    if (second < 0) second = 0;
    // Guards against a second rounded up to 60, which SetTime would refuse.
    if (second >= 60) second = kLastSecond;
    SetTime(static_cast<int>(hour), static_cast<int>(minute), second);
}

double DateTime::GetTotalSeconds() const {
    if (!HasDate()) return HasTime() ? hour_ * 3600.0 + minute_ * 60.0 + second_ : 0.0;
    // GetSeconds may set the time, so it works on a copy.
    DateTime copy(*this);
    return copy.GetSeconds();
}

int DateTime::GetDateNumber() const {
    // The 101 turns the stored month and day into counts from 1: 2024, 2, 14 gives 20240315.
    return HasDate() ? year_ * 10000 + month_ * 100 + day_ + 101 : -1;
}

void DateTime::SetDateNumber(int n) {
    if (n <= 0) {
        ClearDate();
        return;
    }
    // A month or day of 00 falls back to the first, so 20240000 is 1 January 2024.
    int month = (n % 10000) / 100 - 1;
    int day = n % 100 == 0 ? 0 : n % 100 - 1;
    SetDate(n / 10000, month < 0 ? 0 : month, day);
}

double DateTime::GetTimeNumber() const {
    return HasTime() ? hour_ * 10000.0 + minute_ * 100.0 + second_ : -1.0;
}

void DateTime::SetTimeNumber(double x) {
    if (x < 0) {
        ClearTime();
        return;
    }
    int whole = static_cast<int>(x);
    int hour = whole / 10000;
    int minute = (whole % 10000) / 100;
    // 93015.5 splits into 9, 30 and 15.5.
    double second = x - hour * 10000.0 - minute * 100.0;
    SetTime(hour, minute, second < 0 ? 0.0 : second);
}

DateTime DateTime::WithMinimums() const {
    DateTime r(*this);
    if (!r.HasDate()) r.year_ = 0, r.month_ = 0, r.day_ = 0;
    if (!r.HasTime()) r.hour_ = 0, r.minute_ = 0, r.second_ = 0.0;
    return r;
}

DateTime DateTime::WithMaximums() const {
    DateTime r(*this);
    if (!r.HasDate()) r.year_ = 3000, r.month_ = 11, r.day_ = 30;
    if (!r.HasTime()) r.hour_ = 23, r.minute_ = 59, r.second_ = kLastSecond;
    return r;
}

bool DateTime::Format(std::string& out, const char* pattern) const {
    std::tm tm{};
    // The weekday and day of the year in tm stay 0, so patterns must not ask for them. A negative
    // year prints as 1900.
    tm.tm_year = year_ < 0 ? 0 : year_ - 1900;
    tm.tm_mon = month_;
    tm.tm_mday = day_ + 1;
    tm.tm_hour = hour_ < 0 ? 0 : hour_;
    tm.tm_min = minute_;
    tm.tm_sec = static_cast<int>(second_);
    char buffer[256];
    std::size_t n = strftime_l(buffer, sizeof buffer, pattern, &tm, CLocale());
    // strftime gives 0 for a result that is too long or empty; out then stays as it was.
    if (n == 0) return false;
    out.assign(buffer, n);
    return true;
}

namespace {
bool FormatOrAbsent(const DateTime& v, bool present, std::string& out, bool dicom,
                    const char* dicomPattern, const char* displayPattern) {
    if (!present) {
        out = dicom ? "" : "?";
        return true;
    }
    return v.Format(out, dicom ? dicomPattern : displayPattern);
}
}  // namespace

bool DateTime::FormatDate(std::string& out, bool dicom) const {
    return FormatOrAbsent(*this, HasDate(), out, dicom, "%Y%m%d", "%d %b %Y");
}

bool DateTime::FormatTime(std::string& out, bool dicom) const {
    return FormatOrAbsent(*this, HasTime(), out, dicom, "%H%M%S", "%Hh %Mm %Ss");
}

bool DateTime::FormatShortDate(std::string& out, bool dicom) const {
    return FormatOrAbsent(*this, HasDate(), out, dicom, "%Y%m", "%d %b");
}

bool DateTime::FormatDateTime(std::string& out, bool dicom) const {
    return FormatOrAbsent(*this, !IsEmpty(), out, dicom, "%Y%m%d%H%M%S",
                          "%d %b %Y, %Hh %Mm %Ss");
}

std::string DateTime::FormatNow(bool dicom) {
    DateTime now;
    now.SetNow();
    std::string out;
    now.FormatDateTime(out, dicom);
    return out;
}

bool DateTime::Serialize(std::FILE* stream, bool load) {
    std::int32_t y = year_, mo = month_, d = day_, h = hour_, mi = minute_;
    double s = second_;
    // This order is the stored layout. The chain stops at the first failure, and the fields are
    // assigned only after all six were read, so a failed load changes nothing here.
    bool ok = SerializeInt(stream, y, load) && SerializeInt(stream, mo, load) &&
              SerializeInt(stream, d, load) && SerializeInt(stream, h, load) &&
              SerializeInt(stream, mi, load) && SerializeDouble(stream, s, load);
    if (ok && load) {
        Clear();
        SetDate(y, mo, d);
        SetTime(h, mi, s);
    }
    return ok;
}

bool DateTime::Exchange(XML& xml, bool load) {
    std::string text;
    if (load) {
        // A missing or empty entry leaves its half as it is, while one that does not parse clears
        // it; the result is true either way.
        if (const char* v = xml.GetValue("Date"); v && *v) ParseDate(v);
        if (const char* v = xml.GetValue("Time"); v && *v) ParseTime(v);
        return true;
    }
    if (HasDate() && Format(text, "%Y%m%d")) xml.SetValue("Date", text);
    if (HasTime() && Format(text, "%H%M%S")) xml.SetValue("Time", text);
    return true;
}

// Null brings back the system clock.
void DateTime::SetClock(Clock clock) { g_clock = clock ? clock : &SystemNow; }

std::time_t DateTime::Now() { return g_clock.load()(); }

}  // namespace ws
