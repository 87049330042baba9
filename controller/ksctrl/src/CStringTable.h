#pragma once
// The controller's user-visible texts: the built-in (English) string table
// with the numbers every part of the controller refers to, and the language
// resources that may replace them. A language resource is the data file
// "KSControllerRes_" + code + ".txt" in the module folder, chosen by the
// registry value "LanguageCode" (HKLM "SOFTWARE\Norvik\Tessaro", "ENG" when
// absent); the code must be three ASCII letters. File format: one entry per
// line, "<id>=<text>", with "\n" for a line break and "\\" for a backslash;
// lines starting with '#' are comments. A missing or unreadable file, or a
// code that fails the check, leaves the built-in texts.
//
// The maintenance password is no string of this table: it is a setting
// (CControllerSettings), so no language resource can replace it.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace ksctrl {

namespace str {
inline constexpr int kEraseStarting = 300;
inline constexpr int kEraseDone = 301;
inline constexpr int kReaderError = 302;
inline constexpr int kReady = 303;
inline constexpr int kStarting = 304;
inline constexpr int kSpinning = 305;
inline constexpr int kScanning = 306;
inline constexpr int kStopping = 307;
inline constexpr int kErasing = 308;
inline constexpr int kParking = 309;
inline constexpr int kDoorOpen = 310;
inline constexpr int kInitializing = 311;
inline constexpr int kImageThreadFailed = 312;
inline constexpr int kLostConnection = 337;
inline constexpr int kImageEventFailed = 338;
inline constexpr int kExitEventFailed = 340;
inline constexpr int kNoCarousel = 348;
inline constexpr int kCarouselNotSupported = 352;
inline constexpr int kConnectError = 354;
inline constexpr int kSecondPlate = 371;
inline constexpr int kCreateInstanceError = 375;
}  // namespace str

inline constexpr char kResourcePrefix[] = "KSControllerRes_";

class CStringTable {
public:
    // The built-in text of `id`; empty for an unknown id.
    static std::string BuiltIn(int id);
    // True for three ASCII letters.
    static bool IsValidLanguageCode(const std::string& code);
    static std::filesystem::path ResourceFile(const std::filesystem::path& folder, const std::string& code);

    // LoadLanguageResources: the code from the registry, the file from
    // `folder`. Returns false (and logs, always written) when the built-in
    // texts stay in use.
    bool Load(const std::filesystem::path& folder);
    bool Load(const std::filesystem::path& folder, const std::string& code);

    // GetResString: the text of `id` (at most 259 characters), empty when
    // there is none. A copy, so it stays valid however many lookups follow.
    std::string Get(int id) const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> loaded_;
    bool useLoaded_ = false;
};

// The process's table (the controller's resource module).
CStringTable& Strings();
std::string GetResString(int id);

}  // namespace ksctrl
