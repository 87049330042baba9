#include "exams/ExamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crc32/Crc32.h"

namespace exams {

namespace {

// The substitution: an affine map of the byte values (odd factor, so one to
// one) followed by a rotation of the bits. Changing it makes every exam file
// in the field unreadable.
constexpr std::uint8_t kFactor = 0xA7;
constexpr std::uint8_t kOffset = 0x5C;

constexpr std::uint8_t Forward(std::uint8_t b) {
    const auto affine = static_cast<std::uint8_t>(b * kFactor + kOffset);
    return static_cast<std::uint8_t>((affine << 3) | (affine >> 5));
}

constexpr std::array<std::uint8_t, 256> MakeForward() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = Forward(static_cast<std::uint8_t>(b));
    return table;
}

constexpr std::array<std::uint8_t, 256> MakeInverse(const std::array<std::uint8_t, 256>& forward) {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[forward[b]] = static_cast<std::uint8_t>(b);
    return table;
}

constexpr auto kForward = MakeForward();
constexpr auto kInverse = MakeInverse(kForward);

constexpr bool IsOneToOne() {
    for (int b = 0; b < 256; ++b)
        if (kForward[kInverse[b]] != b) return false;
    return true;
}
static_assert(IsOneToOne(), "the exam file's byte substitution must be one to one");

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool WriteAllBytes(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::uint8_t SubstituteByte(std::uint8_t plain) { return kForward[plain]; }

std::uint8_t RestoreByte(std::uint8_t stored) { return kInverse[stored]; }

std::vector<std::uint8_t> EncodeExamFile(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> bytes(kExamHeaderSize, 0);
    for (const std::string& line : lines) {
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back('\r');
        bytes.push_back('\n');
    }
    PutLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 4));
    PutLe32(bytes, 0, crc32::Crc32(bytes.data(), 4, bytes.size() - 4));
    for (auto& b : bytes) b = SubstituteByte(b);
    return bytes;
}

bool WriteExamFile(const std::filesystem::path& path, const std::vector<std::string>& lines, std::string& error) {
    const std::vector<std::uint8_t> bytes = EncodeExamFile(lines);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (folder / (path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WriteAllBytes(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temp.c_str());
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace exams
