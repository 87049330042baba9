#pragma once
// The controller's settings:
// - "KSController.ini" in the module folder (INI rules: keys match without
//   case and surrounding blanks). [Settings] "WriteImageToFile",
//   "EnhancementThreads" (threads of each enhancement run; below 1 or
//   absent: kDefaultEnhancementThreads; the library never takes more than
//   the processors the process may use); [K-Series]
//   "EraseTime" (seconds), "AutoPark", "ShowPMTCalibMenu", "BypassQuillon",
//   "ForcePMTCalibSerialNum". Missing keys take their defaults.
// - The working folders "Raw Data" and "Calibration History" in the
//   controller's data folder (DefaultDataFolder), never in the program's
//   own folder, which an installation does not let its users write.
// - Registry: the organisation's UID root; the secrets of
//   secrets/StationSecrets.h: the two access codes and the device server's
//   limited I/O password. An absent full-access code or I/O password takes
//   the value the acquisition application and the device server are
//   configured with; without a limited-access code the limited level stays
//   locked. Secrets are compared, never logged. The maintenance password is
//   no plain setting: only its hash is kept.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ksctrl {

inline constexpr char kIniFileName[] = "KSController.ini";
inline constexpr char kRawDataFolderName[] = "Raw Data";
inline constexpr char kCalibrationFolderName[] = "Calibration History";
inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kSeriesSection[] = "K-Series";

// Threads of an enhancement run unless the settings file says otherwise:
// the largest plate's enhancement gains nothing beyond them (its longest
// sequential step, the base layer's mean, sets the pace), and the pipeline
// keeps two more threads of its own for the layer means.
inline constexpr std::int32_t kDefaultEnhancementThreads = 8;

struct ControllerSettings {
    std::int32_t writeImageToFile = 0;
    std::int32_t enhancementThreads = kDefaultEnhancementThreads;
    std::int32_t eraseTime = 120;  // seconds
    std::int32_t autoPark = 0;
    std::int32_t showPmtCalibMenu = 0;
    std::int32_t bypassQuillon = 0;
    std::int32_t forcePmtCalibSerialNum = 0;
};

struct ControllerPaths {
    std::filesystem::path moduleFolder;
    std::filesystem::path iniFile;
    std::filesystem::path rawDataFolder;
    std::filesystem::path calibrationFolder;
    // The settings file in `moduleFolder`, the working folders in
    // `dataFolder` (both in `moduleFolder` when it is not given); the
    // current folder for an empty one.
    static ControllerPaths In(const std::filesystem::path& moduleFolder,
                              const std::filesystem::path& dataFolder = {});
};

// The controller's data folder: HKLM secrets::kControllerKey "DataFolder"
// when set; else "/var/lib/norvik/KSController" for root and
// "$XDG_DATA_HOME/norvik/KSController" (XDG_DATA_HOME defaulting to
// ~/.local/share) for a user.
inline constexpr char kDataFolderValue[] = "DataFolder";
std::filesystem::path DefaultDataFolder();

struct ControllerSecrets {
    std::string fullAccessCode;     // empty: not set, the full level is locked
    std::string limitedAccessCode;  // empty: not set, the limited level is locked
    std::string deviceLimitedPassword;
};

// The folder of the controller's own module.
std::filesystem::path DefaultModuleFolder();
ControllerSettings ReadSettings(const ControllerPaths& paths);
// Makes "Raw Data" and "Calibration History" (and the folders above them)
// when missing; failures are not reported.
void CreateWorkingFolders(const ControllerPaths& paths);
ControllerSecrets ReadSecrets();
// The organisation's UID root for new image UIDs (HKLM
// secrets::kControllerKey, "UIDRoot"); empty when not configured,
// and the UIDs then take the "2.25" UUID form.
inline constexpr char kUidRootValue[] = "UIDRoot";
std::string ReadUidRoot();
// SetAutoPark and SetEraseTime write these; false when the file cannot be written.
bool WriteAutoPark(const ControllerPaths& paths, bool on);
bool WriteEraseTime(const ControllerPaths& paths, const std::string& text);

}  // namespace ksctrl
