#pragma once
// An installed station, as the program finds it: the controller and the
// device server registered, the exam file in the program's folder.

#include "platform/SharedLibrary.h"
#include "platform/com/HResult.h"
#include "testing/BuildPaths.h"

#include <QProcess>
#include <QString>

#include <filesystem>

namespace app::test {

inline bool InstallStation(const std::filesystem::path& programFolder) {
    for (const char* library : {"libVanto.so", "libKSController.so"}) {
        platform::SharedLibrary module;
        platform::com::HRESULT (*registerServer)() = nullptr;
        if (!module.Open(testing_support::ProgramPath(library)) || !module.Bind(registerServer, "DllRegisterServer") ||
            registerServer() != platform::com::S_OK)
            return false;
    }
    QProcess examTool;
    examTool.start(QString::fromStdString(testing_support::Program("exam-file")),
                   {QStringLiteral(DESK_EXAMS), QString::fromStdString((programFolder / "Tessaro.exm").string())});
    return examTool.waitForFinished(30000) && examTool.exitCode() == 0;
}

}  // namespace app::test
