/*
 * Works out in which order the user writes dates and fills time stamps accordingly. The registry's
 * short-date picture is asked first, then the locale, whose strftime format is rewritten as a
 * picture so that both sources pass through DateOrderOf. Nothing is cached: each time stamp looks
 * the setting up again.
 */
#include "DateFormat.h"

#include "ControllerLog.h"

#include "platform/Registry.h"

#include <langinfo.h>
#include <locale.h>

namespace ksctrl {

namespace reg = platform::registry;

namespace {
constexpr char kInternationalKey[] = "Control Panel\\International";
constexpr char kShortDateValue[] = "sShortDate";
}  // namespace

DateOrder DateOrderOf(const std::string& p) {
    // The whole picture must match, case included. One that is not listed, such as "dd.MM.yyyy",
    // gives kOtherOrder.
    if (p == "M/d/yyyy" || p == "M/d/yy" || p == "MM/dd/yy") return kMonthFirst;
    if (p == "yy/MM/dd" || p == "yyyy-MM-dd") return kYearFirst;
    if (p == "dd-MMM-yy") return kDayFirst;
    return kOtherOrder;
}

std::string PictureOfLocaleFormat(const std::string& f) {
    std::string picture;
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A '%' at the very end has no letter after it and is copied as it is. Example: "%d-%b-%y"
        // becomes "dd-MMM-yy", which is kDayFirst.
        if (f[i] != '%' || i + 1 == f.size()) {
            picture.push_back(f[i]);
            continue;
        }
        switch (f[++i]) {
        case 'm': picture += "MM"; break;
        case 'd': picture += "dd"; break;
        case 'e': picture += "d"; break;
        case 'y': picture += "yy"; break;
        case 'Y': picture += "yyyy"; break;
        case 'b':
        case 'h': picture += "MMM"; break;
        case 'F': picture += "yyyy-MM-dd"; break;
        case 'D': picture += "MM/dd/yy"; break;
        // An unknown conversion keeps its '%', so the picture matches none of the known ones.
        default: picture += '%', picture += f[i]; break;
        }
    }
    return picture;
}

DateOrder GetDateFormatOrder() {
    const reg::Registry user = reg::Registry::Open(reg::Hive::CurrentUser);
    if (user.KeyExists(kInternationalKey)) {
        reg::Value value;
        const bool read = user.GetValue(kInternationalKey, kShortDateValue, value) == reg::kSuccess;
        // Once the key exists the locale is not asked, even if the value cannot be read.
        return read ? DateOrderOf(value.AsString()) : kOtherOrder;
    }
    // A separate locale object, taken from the environment, leaves the process-wide locale
    // untouched.
    const locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return kNoDateFormat;
    // Copied into a string before freelocale, which may invalidate the returned pointer.
    const std::string format = nl_langinfo_l(D_FMT, locale);
    freelocale(locale);
    return format.empty() ? kNoDateFormat : DateOrderOf(PictureOfLocaleFormat(format));
}

std::string FormatLocalDateTime(const std::string& format, int month, int day, int year, int hour, int minute,
                                int second) {
    switch (GetDateFormatOrder()) {
    case kMonthFirst: return FormatText(format, month, day, year, hour, minute, second);
    case kDayFirst: return FormatText(format, day, month, year, hour, minute, second);
    case kNoDateFormat: return FormatText(format, 0, 0, 0, hour, minute, second);
    // Takes kYearFirst and kOtherOrder alike.
    default: return FormatText(format, year, month, day, hour, minute, second);
    }
}

}  // namespace ksctrl
