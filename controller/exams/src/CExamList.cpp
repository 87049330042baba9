/*
 * Loads the stored exam file, checks it and answers lookups by exam name. GetExamTypes triggers
 * LoadExamFile while the list is empty; the load reads the file, undoes the byte substitution,
 * checks length and CRC, and only then parses the lines. The finished list replaces exams_ in one
 * step under lock_, which the lookups take as well. The mutex is not recursive, so no method may
 * call Size or LoadExamFile while holding it.
 */
#include "exams/CExamList.h"

#include <fstream>
#include <new>
#include <string_view>

#include "crc32/Crc32.h"
#include "exams/ExamFile.h"

namespace exams {

namespace {

// Starts at the highest byte and shifts down: 01 02 00 00 gives 0x0201, or 513. The caller must
// make sure that four bytes exist at the offset.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

// The line before a line feed, without its carriage return, cut to the
// longest line the controller reads.
std::string_view LineBefore(std::string_view text, std::size_t lineFeed) {
    std::string_view line = text.substr(0, lineFeed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The cut comes after the carriage return is dropped, so the return does not count towards the
    // 231 characters.
    return line.substr(0, kMaxExamLine);
}

}  // namespace

void CExamList::Log(const std::string& text) const {
    // Calling an empty std::function throws, and the sink is optional.
    if (log_) log_(text);
}

// Steps 1 to 4 of the load: size, memory, open, read.
int CExamList::ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) const {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        Log("Unable to read file " + path.string() + "'s size, file may be corrupted!");
        return kExamsFileDamaged;
    }
    try {
        // A huge size can raise std::length_error as well as std::bad_alloc, hence the broad catch
        // below.
        bytes.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::exception&) {
        Log("Unable allocate sufficient memory!");
        return kExamsNoMemory;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log("Unable to open selected file!");
        return kExamsCannotOpen;
    }
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The size was taken before the file was opened; a file that shrank in between yields fewer
    // bytes and fails here.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        Log("Unable to read the content of the file!");
        return kExamsCannotRead;
    }
    return kExamsOk;
}

std::vector<CACT> CExamList::ParseLines(const std::vector<std::uint8_t>& plain) const {
    // Needs at least a full header in `plain`, or the subtraction wraps round; LoadExamFile checks
    // this first.
    const std::string_view text(reinterpret_cast<const char*>(plain.data()) + kExamHeaderSize,
                                plain.size() - kExamHeaderSize);
    std::vector<CACT> exams;
    std::size_t start = 0;
    // A last line without a line feed is ignored.
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        // `lf` counts from the start of the text, while the line begins at `start`, so the
        // difference is the line's length.
        auto exam = CACT::FromLine(LineBefore(text.substr(start), lf - start));
        if (exam && exam->Enabled() && !exam->ParamsUsable()) {
            Log("Exam " + exam->Name() + " left out: its enhancement parameters cannot give an image");
        } else if (exam && exam->Enabled()) {
            exams.push_back(std::move(*exam));
        }
        start = lf + 1;
    }
    return exams;
}

int CExamList::LoadExamFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    if (const int code = ReadWholeFile(path, bytes); code != kExamsOk) return code;
    // The header is substituted too, so nothing in it can be compared before this step.
    for (auto& b : bytes) b = RestoreByte(b);
    // A file shorter than its header has no length field to trust and no
    // exam lines to read.
    if (bytes.size() < kExamHeaderSize || Le32(bytes, 4) + std::uint64_t{4} != bytes.size()) {
        Log(path.string() + " is corrupted, the file size does not match!");
        return kExamsFileDamaged;
    }
    // The sum starts at offset 4, so it covers the length field and the unread header bytes but
    // not itself.
    if (crc32::Crc32(bytes.data(), 4, bytes.size() - 4) != Le32(bytes, 0)) {
        Log(path.string() + " is corrupted. CRC not match!");
        return kExamsFileDamaged;
    }
    // Parsing runs outside the lock; other threads see the old list until the finished one is
    // moved in.
    std::vector<CACT> exams = ParseLines(bytes);
    std::lock_guard<std::mutex> lock(lock_);
    exams_ = std::move(exams);
    return kExamsOk;
}

int CExamList::GetExamTypes(const std::filesystem::path& examsFolder, std::vector<std::string>& names) {
    if (Size() == 0) {
        if (examsFolder.empty()) return kExamsFileMissing;
        const std::filesystem::path path = examsFolder / kExamFileName;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            Log("Unable to find critical file: " + path.string() + ".");
            return kExamsFileMissing;
        }
        if (const int code = LoadExamFile(path); code != kExamsOk) return code;
        if (Size() == 0) return kExamsNoneEnabled;
    }
    // Names are gathered here first, so `names` keeps its old content when memory runs out.
    std::vector<std::string> result;
    try {
        std::lock_guard<std::mutex> lock(lock_);
        result.reserve(exams_.size());
        for (const CACT& exam : exams_) result.push_back(exam.Name().substr(0, kMaxExamNameLength));
    } catch (const std::bad_alloc&) {
        return kExamsArrayFailed;
    }
    names = std::move(result);
    return kExamsOk;
}

std::uint16_t CExamList::GetExamSpeedClass(const std::string& name) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const CACT& exam : exams_)
        if (exam.Name() == name) return exam.SpeedClass();
    return 0;
}

// Returns a copy, which stays valid when a later load replaces the list.
std::optional<QuillonParams> CExamList::GetExamParams(const std::string& name) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const CACT& exam : exams_)
        if (exam.Name() == name) return exam.Params();
    return std::nullopt;
}

std::int32_t CExamList::GetExamUprightTurn(const std::string& name) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const CACT& exam : exams_)
        if (exam.Name() == name) return exam.UprightTurn();
    return 0;
}

std::size_t CExamList::Size() const {
    std::lock_guard<std::mutex> lock(lock_);
    return exams_.size();
}

}  // namespace exams
