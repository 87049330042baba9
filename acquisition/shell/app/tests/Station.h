#pragma once
// An installed station, as the program finds it: the controller and the
// device server registered, the exam file in the program's folder, the
// controller's full-access code set up (as ks-setup sets it).

#include "platform/SharedLibrary.h"
#include "platform/com/HResult.h"
#include "secrets/StationSecrets.h"
#include "testing/BuildPaths.h"

#include <QProcess>
#include <QString>

#include <filesystem>

namespace app::test {

// The full-access code the installation of a test station makes; the fake
// controller expects the same.
inline constexpr char kStationAccessCode[] = "CodeOfTheTestStation";

inline bool SetUpStationAccessCode(const std::string& code = kStationAccessCode) {
    return secrets::WriteSecret(secrets::kControllerKey, secrets::kFullAccessCodeValue, code) == 0;
}

inline bool InstallStation(const std::filesystem::path& programFolder) {
    if (!SetUpStationAccessCode()) return false;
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
