/*
 * Decides in which order and with which separator dates are shown, and formats raw dates and times
 * for display. A style can be derived from a strftime-like format, such as the locale's, and is
 * then set for the whole process. Setting and reading the shared style both go through one lock,
 * and readers get a copy.
 */
#include "acq/records/DateStyle.h"

#include <mutex>
#include <clocale>
#include <langinfo.h>

namespace records {

namespace {

// A plain lock: an atomic of this small struct is not lock-free everywhere
// and would need libatomic with some compilers.
std::mutex g_styleLock;
DateStyle g_style;

// Expands the composite codes glibc locales use for dates.
std::string Expand(std::string_view format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end has no code after it and is copied as it is.
        if (format[i] == '%' && i + 1 < format.size()) {
            char code = format[i + 1];
            if (code == 'D') { out += "%m/%d/%y"; ++i; continue; }
            if (code == 'F') { out += "%Y-%m-%d"; ++i; continue; }
            if (code == 'x') { out += "%m/%d/%y"; ++i; continue; }
        }
        out += format[i];
    }
    return out;
}

} // namespace

DateStyle GetDateStyle() {
    std::lock_guard lock(g_styleLock);
    return g_style;
}

void SetDateStyle(DateStyle style) {
    std::lock_guard lock(g_styleLock);
    g_style = style;
}

DateStyle DateStyleFromFormat(std::string_view text) {
    std::string format = Expand(text);
    // npos is the largest size_t, so a part missing from the format compares as coming after those
    // present.
    size_t day = std::string::npos, month = std::string::npos, year = std::string::npos;
    DateStyle style;
    bool separatorFound = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char code = format[++i];
            while ((code == '-' || code == '_' || code == '0' || code == 'O' || code == 'E') && i + 1 < format.size())
                code = format[++i]; // flags and modifiers: %-d, %Od
            if (code == 'd' || code == 'e') day = i;
            else if (code == 'm' || code == 'b' || code == 'B' || code == 'h') month = i;
            else if (code == 'y' || code == 'Y' || code == 'C' || code == 'G') year = i;
            continue;
        }
        // The separator is the first character other than a space that follows a date part and
        // belongs to no code: '.' in "%d.%m.%Y".
        if (!separatorFound && (day != std::string::npos || month != std::string::npos || year != std::string::npos) &&
            format[i] != ' ') {
            style.separator = format[i];
            separatorFound = true;
        }
    }
    // In "%Y-%m-%d" the code letters stand at 1, 4 and 7, so the year comes first; in "%d.%m.%Y"
    // the day at 1 precedes the month at 4.
    if (year < day && year < month)
        style.order = kYearMonthDay;
    else if (day < month)
        style.order = kDayMonthYear;
    else
        style.order = kMonthDayYear;
    return style;
}

DateStyle DateStyleFromLocale() {
    // Reads the process's current locale, so setlocale must have run for the user's format to
    // appear.
    const char* format = nl_langinfo(D_FMT);
    if (!format || !*format)
        return DateStyle{};
    return DateStyleFromFormat(format);
}

std::string FormatDisplayDate(const std::string& raw, DateStyle style) {
    // Only the length is checked, not that the characters are digits.
    if (raw.size() != 8)
        return raw;
    std::string year = raw.substr(0, 4), month = raw.substr(4, 2), day = raw.substr(6, 2);
    const std::string sep(1, style.separator);
    switch (style.order) {
    case kDayMonthYear: return day + sep + month + sep + year;
    case kYearMonthDay: return year + sep + month + sep + day;
    default: return month + sep + day + sep + year;
    }
}

std::string FormatDisplayTime(const std::string& raw) {
    // Anything after the seconds is dropped: "093005.123" shows as "09:30:05".
    if (raw.size() < 6)
        return raw;
    return raw.substr(0, 2) + ":" + raw.substr(2, 2) + ":" + raw.substr(4, 2);
}

} // namespace records
