#pragma once
// How the application shows dates: the user's date order and separator,
// read from the locale once at start-up. Raw dates stay YYYYMMDD; only the
// display forms follow this style.

#include <string>
#include <string_view>

namespace records {

// Orders as the locale reports them: anything else than 1 or 2 is
// month-day-year.
inline constexpr int kMonthDayYear = 0;
inline constexpr int kDayMonthYear = 1;
inline constexpr int kYearMonthDay = 2;

struct DateStyle {
    int order = kMonthDayYear;
    char separator = '/';
};

// The process-wide style (month-day-year with '/' until set). Thread-safe.
DateStyle GetDateStyle();
void SetDateStyle(DateStyle style);

// The style of a strftime date format such as "%d.%m.%Y" (the locale's
// D_FMT): the order of day, month and year and the first separator between
// them; '/' when the format has none.
DateStyle DateStyleFromFormat(std::string_view format);
// The style of the process's LC_TIME locale.
DateStyle DateStyleFromLocale();

// The display form of an 8-character raw date (YYYYMMDD) in the style's
// order, parts copied as text ("%s%c%s%c%s"); any other text unchanged.
std::string FormatDisplayDate(const std::string& raw, DateStyle style);
// hh:mm:ss from the first six characters of a raw time; a text shorter than
// six characters unchanged; a fraction behind them is dropped.
std::string FormatDisplayTime(const std::string& raw);

} // namespace records
