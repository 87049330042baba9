#pragma once
// The controller's log: one CLogger for the module (the application's log
// file), and printf-style formatting of string-table texts.

#include "logger/CLogger.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ksctrl {

logger::CLogger& Logger();
inline void Log(std::string_view text, bool force = false) { Logger().WriteLog(text, force); }
// Sends the data layer's lines (the usage tables' database errors) to this
// log, with its switch. Once per module; a second call changes nothing.
void RouteDataLayerLog();

// snprintf into a string of any length. `format` is a built-in text or a
// language text checked to take the same arguments.
template <typename... Args>
std::string FormatText(const std::string& format, Args... args) {
    const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n <= 0) return n == 0 ? std::string() : format;
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace ksctrl
