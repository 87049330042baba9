#pragma once
// Small helpers the dialogs share: texts of the controller's string table
// as QString, printf-style filling of those texts, and object names built
// from the dialog templates' control ids (the tests find controls by them).

#include "dialogs/IMaintenanceHost.h"

#include <QString>

#include <cstdio>
#include <string>

namespace ksdialogs {

inline QString ControlName(int id) { return QString::number(id); }

inline QString HostText(IMaintenanceHost& host, int id) { return QString::fromStdString(host.Text(id)); }

// The text of string `id` filled like snprintf. The string table rejects
// language texts whose conversions differ from the built-in ones, so the
// arguments always match the conversions.
template <typename... Args>
std::string FormatHostText(IMaintenanceHost& host, int id, Args... args) {
    const std::string format = host.Text(id);
    const int size = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), args...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace ksdialogs
