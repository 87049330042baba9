#pragma once
// The controller's exam definitions: read once from "Tessaro.exm" in the
// exams folder when the client first asks for the exam types, then kept for
// the life of the controller object.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exams/CACT.h"

namespace exams {

// Return codes of the controller's interface for the exam types.
inline constexpr int kExamsOk = 0;
inline constexpr int kExamsArrayFailed = -1;
inline constexpr int kExamsNoneEnabled = -2;
inline constexpr int kExamsFileMissing = -4;
inline constexpr int kExamsFileDamaged = -5;
inline constexpr int kExamsNoMemory = -6;
inline constexpr int kExamsCannotOpen = -7;
inline constexpr int kExamsCannotRead = -8;

// Longest exam name handed to the client.
inline constexpr std::size_t kMaxExamNameLength = 259;

class CExamList {
public:
    // Receives the lines the controller always logs (its forced log lines).
    using LogSink = std::function<void(const std::string&)>;

    explicit CExamList(LogSink log = {}) : log_(std::move(log)) {}
    virtual ~CExamList() = default;

    // Fills the list with the enabled exams of the file at `path`; an exam
    // whose enhancement parameters cannot give an image is left out (and
    // logged), so that no scan is enhanced with them. Returns
    // kExamsOk, kExamsFileDamaged (size unreadable, shorter than its header,
    // length field or CRC-32 wrong), kExamsNoMemory, kExamsCannotOpen or
    // kExamsCannotRead; on failure the list is left as it was.
    int LoadExamFile(const std::filesystem::path& path);

    // The exam names in file order (each cut to 259 characters). Loads the
    // file from `examsFolder` when the list is still empty; an empty folder
    // or a missing file gives kExamsFileMissing, a file without an enabled
    // exam kExamsNoneEnabled.
    int GetExamTypes(const std::filesystem::path& examsFolder, std::vector<std::string>& names);

    // Speed class of the first exam of that exact name (case-sensitive), 0
    // when there is none.
    std::uint16_t GetExamSpeedClass(const std::string& name) const;
    // Enhancement parameter block of the first exam of that exact name.
    std::optional<QuillonParams> GetExamParams(const std::string& name) const;
    // The upright turn of the first exam of that exact name, 0 when there is none.
    std::int32_t GetExamUprightTurn(const std::string& name) const;

    std::size_t Size() const;

private:
    void Log(const std::string& text) const;
    int ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) const;
    std::vector<CACT> ParseLines(const std::vector<std::uint8_t>& plain) const;

    LogSink log_;
    mutable std::mutex lock_;
    std::vector<CACT> exams_;
};

}  // namespace exams
