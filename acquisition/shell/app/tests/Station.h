#pragma once
// An installed station, as the program finds it: the controller and the
// device server registered, the exam file in the program's folder.

#include "platform/SharedLibrary.h"
#include "platform/com/HResult.h"

#include <QProcess>
#include <QString>

#include <filesystem>

namespace app::test {

inline bool InstallStation(const std::filesystem::path& programFolder) {
    for (const char* library : {VANTO_LIBRARY, KSCONTROLLER_LIBRARY}) {
        platform::SharedLibrary module;
        platform::com::HRESULT (*registerServer)() = nullptr;
        if (!module.Open(library) || !module.Bind(registerServer, "DllRegisterServer") ||
            registerServer() != platform::com::S_OK)
            return false;
    }
    QProcess examTool;
    examTool.start(QStringLiteral(EXAM_FILE_TOOL),
                   {QStringLiteral(DESK_EXAMS), QString::fromStdString((programFolder / "Tessaro.exm").string())});
    return examTool.waitForFinished(30000) && examTool.exitCode() == 0;
}

}  // namespace app::test
