/*
 * Resolves where the controller keeps its files and loads its configuration from an INI file and
 * the local-machine registry. A ControllerPaths is built first, from a module folder and a data
 * folder, and the INI reads and writes and the folder creation all take it. Registry reads need no
 * paths. Nothing is cached here, so each call opens its source again and a value written shows up
 * at the next ReadSettings.
 */
#include "CControllerSettings.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SharedLibrary.h"
#include "secrets/StationSecrets.h"


namespace ksctrl {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// A value of another registry type counts as absent, so the caller gets the fallback rather than a
// conversion.
std::string ReadText(const reg::Registry& hive, const char* key, const char* name, const char* fallback) {
    reg::Value value;
    if (hive.GetValue(key, name, value) != reg::kSuccess || value.type != reg::ValueType::String) return fallback;
    return value.AsString();
}

}  // namespace

ControllerPaths ControllerPaths::In(const fs::path& moduleFolder, const fs::path& dataFolder) {
    ControllerPaths p;
    // With both arguments empty, the results are "./KSController.ini", "./Raw Data" and
    // "./Calibration History".
    p.moduleFolder = moduleFolder.empty() ? fs::path(".") : moduleFolder;
    const fs::path data = dataFolder.empty() ? p.moduleFolder : dataFolder;
    p.iniFile = p.moduleFolder / kIniFileName;
    p.rawDataFolder = data / kRawDataFolderName;
    p.calibrationFolder = data / kCalibrationFolderName;
    return p;
}

fs::path DefaultDataFolder() {
    const std::string configured =
        ReadText(reg::Registry::Open(reg::Hive::LocalMachine), secrets::kControllerKey, kDataFolderValue, "");
    // An empty string stands for "not set", so a DataFolder value that exists but is blank also
    // leads to the platform default.
    if (!configured.empty()) return configured;
    return platform::DefaultDataFolder("KSController");
}

// The function passes its own address, which lies in this module, so the lookup can find this
// module rather than the host program.
fs::path DefaultModuleFolder() { return platform::ModuleFolder(reinterpret_cast<const void*>(&DefaultModuleFolder)); }

ControllerSettings ReadSettings(const ControllerPaths& paths) {
    const platform::IniFile ini(paths.iniFile);
    ControllerSettings s;
    s.writeImageToFile = ini.GetInt(kSettingsSection, "WriteImageToFile", s.writeImageToFile);
    s.enhancementThreads = ini.GetInt(kSettingsSection, "EnhancementThreads", s.enhancementThreads);
    // Catches zero and negative entries: 0 or -3 becomes 8, while 1 stays 1. No upper limit is
    // applied here.
    if (s.enhancementThreads < 1) s.enhancementThreads = kDefaultEnhancementThreads;
    // The "K-Series" keys are asked for with a trailing blank; the INI rules make it the same key.
    s.eraseTime = ini.GetInt(kSeriesSection, "EraseTime ", s.eraseTime);
    s.autoPark = ini.GetInt(kSeriesSection, "AutoPark ", s.autoPark);
    s.showPmtCalibMenu = ini.GetInt(kSeriesSection, "ShowPMTCalibMenu ", s.showPmtCalibMenu);
    s.bypassQuillon = ini.GetInt(kSeriesSection, "BypassQuillon ", s.bypassQuillon);
    s.forcePmtCalibSerialNum = ini.GetInt(kSeriesSection, "ForcePMTCalibSerialNum ", s.forcePmtCalibSerialNum);
    return s;
}

void CreateWorkingFolders(const ControllerPaths& paths) {
    std::error_code ec;
    // The error code overload returns false instead of throwing, so a failed check also leads to
    // an attempt to create the folder. A failure on the first folder does not stop the second.
    for (const fs::path& folder : {paths.rawDataFolder, paths.calibrationFolder})
        if (!fs::is_directory(folder, ec)) platform::MakePrivateFolder(folder, ec);
}

ControllerSecrets ReadSecrets() {
    using namespace secrets;
    ControllerSecrets s;
    s.fullAccessCode = ReadSecret(kControllerKey, kFullAccessCodeValue).value_or("");
    s.limitedAccessCode = ReadSecret(kControllerKey, kLimitedAccessCodeValue).value_or("");
    // Unlike the two access codes, which become empty when absent, this one falls back to a
    // built-in default.
    s.deviceLimitedPassword = ReadSecret(kDeviceKey, kLimitedIoPasswordValue).value_or(kDefaultLimitedIoPassword);
    return s;
}

std::string ReadUidRoot() {
    return ReadText(reg::Registry::Open(reg::Hive::LocalMachine), secrets::kControllerKey, kUidRootValue, "");
}

bool WriteAutoPark(const ControllerPaths& paths, bool on) {
    return platform::IniFile(paths.iniFile).WriteString(kSeriesSection, "AutoPark", on ? "1" : "0");
}

bool WriteEraseTime(const ControllerPaths& paths, const std::string& text) {
    // The text is stored unparsed; it becomes a number only when ReadSettings reads the key.
    return platform::IniFile(paths.iniFile).WriteString(kSeriesSection, "EraseTime", text);
}

}  // namespace ksctrl
