#pragma once
// The user's order of day, month and year, for the time stamps the
// controller writes. The short-date picture comes from HKCU
// "Control Panel\International", value "sShortDate", where a profile keeps
// one; otherwise from the user's locale (LC_TIME), its date format turned
// into the same picture form ("%m/%d/%y" → "MM/dd/yy").

#include <string>

namespace ksctrl {

enum DateOrder : int {
    kYearFirst = 0,
    kMonthFirst = 1,
    kDayFirst = 2,
    kOtherOrder = 3,
    kNoDateFormat = 4,  // neither the registry nor the locale gives a format
};

// Exact comparison with the pictures the controller knows.
DateOrder DateOrderOf(const std::string& shortDatePicture);
// A strftime date format as a short-date picture.
std::string PictureOfLocaleFormat(const std::string& strftimeFormat);
DateOrder GetDateFormatOrder();

// `format` has six integer fields: the three date numbers in the user's
// order (month, day, year; day, month, year; or year, month, day; all 0 when
// no order is known), then hour, minute, second.
std::string FormatLocalDateTime(const std::string& format, int month, int day, int year, int hour, int minute,
                                int second);

}  // namespace ksctrl
