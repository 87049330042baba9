#pragma once
// The acquisition log writer. The application and the scanner controller
// append to one text file in the log folder (platform/Folders.h: never
// beside the program), named after the application's executable with
// ".log" ("Tessaro.log"); at 3145728 bytes the file is moved to the
// first backup ("Tessaro1.log"), the first backup to the second
// ("Tessaro2.log"), and a new file is started.
//
// The registry value "Enable Log" (REG_DWORD) under HKLM
// "SOFTWARE\Norvik\Tessaro\General" switches unforced lines off when it is 0;
// forced lines (errors, database changes, key events) are always written.
// The switch and the paths are read once, by the constructor.
//
// The file is created (and kept) with mode 0600, a folder the writer makes
// 0700: forced lines name users and patients. Never write secrets (access codes, passwords) through it.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace logger {

// Size at which the next write rotates the file: 3 × 1048576 bytes.
inline constexpr std::uintmax_t kRotateSize = 3145728;
inline constexpr char kSwitchKey[] = "SOFTWARE\\Norvik\\Tessaro\\General";
inline constexpr char kSwitchValue[] = "Enable Log";
// Module whose name the log file bears.
inline constexpr char kLogModuleName[] = "Tessaro";

class CLogger {
public:
    // Log in the log folder, named after the process's "Tessaro" module
    // (else its executable); switch from the registry.
    CLogger();
    // Log at `logPath` (tests, tools); switch from the registry.
    explicit CLogger(std::filesystem::path logPath);
    virtual ~CLogger() = default;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Appends one line; `force` writes it even when logging is switched off.
    // Failures are not reported: the line is lost.
    void WriteLog(std::string_view text, bool force = false) const;

    bool Enabled() const { return enabled_; }
    const std::filesystem::path& LogPath() const { return logPath_; }
    const std::filesystem::path& FirstBackupPath() const { return firstBackup_; }
    const std::filesystem::path& SecondBackupPath() const { return secondBackup_; }

    // "MM/DD/YY HH:MM:SS (tid)  text\n", the thread id right-aligned in at
    // least four columns. The text is kept whole, however long.
    static std::string FormatLine(const std::tm& local, long threadId, std::string_view text);
    // The log path of an executable: everything from the last "." of its
    // file name replaced by ".log", or ".log" appended.
    static std::filesystem::path LogPathFor(const std::filesystem::path& executable);
    // `logPath` with everything from the last "." of its file name replaced
    // by `suffix` ("1.log", "2.log").
    static std::filesystem::path BackupPath(const std::filesystem::path& logPath, std::string_view suffix);

private:
    static bool ReadSwitch();
    bool enabled_ = true;
    std::filesystem::path logPath_;
    std::filesystem::path firstBackup_;
    std::filesystem::path secondBackup_;
};

}  // namespace logger
