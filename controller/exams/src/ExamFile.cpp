/*
 * Builds and writes the stored form of the exam file, and holds the byte substitution that the
 * loader reverses. Both tables are computed at compile time from one formula, so the two
 * directions cannot drift apart. EncodeExamFile lays out plain bytes, fills in the length and the
 * CRC, and substitutes last; WriteExamFile hands the result to the atomic writer and turns a
 * failure into text.
 */
#include "exams/ExamFile.h"

#include <array>
#include <cstring>
#include <string_view>

#include "crc32/Crc32.h"
#include "platform/AtomicFile.h"

namespace exams {

namespace {

// The substitution: an affine map of the byte values (odd factor, so one to
// one) followed by a rotation of the bits. Changing it makes every exam file
// in the field unreadable.
constexpr std::uint8_t kFactor = 0xA7;
constexpr std::uint8_t kOffset = 0x5C;

// The casts keep the low eight bits. For 0 the affine step gives 0x5C, and rotating that left by
// three gives 0xE2.
constexpr std::uint8_t Forward(std::uint8_t b) {
    const auto affine = static_cast<std::uint8_t>(b * kFactor + kOffset);
    return static_cast<std::uint8_t>((affine << 3) | (affine >> 5));
}

constexpr std::array<std::uint8_t, 256> MakeForward() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = Forward(static_cast<std::uint8_t>(b));
    return table;
}

// Fills the table completely only if `forward` is one to one; otherwise some entries would stay 0.
constexpr std::array<std::uint8_t, 256> MakeInverse(const std::array<std::uint8_t, 256>& forward) {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[forward[b]] = static_cast<std::uint8_t>(b);
    return table;
}

constexpr auto kForward = MakeForward();
constexpr auto kInverse = MakeInverse(kForward);

// If two plain bytes shared a stored value, some other value would have no source and its round
// trip would fail here.
constexpr bool IsOneToOne() {
    for (int b = 0; b < 256; ++b)
        if (kForward[kInverse[b]] != b) return false;
    return true;
}
static_assert(IsOneToOne(), "the exam file's byte substitution must be one to one");

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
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
    // The order matters: the CRC covers the length field, and both must be in place before
    // substitution. One line of 29 characters makes 256 + 29 + 2 = 287 bytes, so the length is
    // 283.
    PutLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 4));
    PutLe32(bytes, 0, crc32::Crc32(bytes.data(), 4, bytes.size() - 4));
    for (auto& b : bytes) b = SubstituteByte(b);
    return bytes;
}

bool WriteExamFile(const std::filesystem::path& path, const std::vector<std::string>& lines, std::string& error) {
    // `data` below only views these bytes, so they must live until the write returns.
    const std::vector<std::uint8_t> bytes = EncodeExamFile(lines);
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // 0644 whatever an older file had: the file holds no secret and every
    // program that scans must be able to read it.
    const platform::AtomicWriteResult result =
        platform::WriteFileAtomically(path, data, {.mode = 0644, .keepMode = false});
    if (result) return true;
    if (!result.temporaryCreated) {
        // A bare file name has no parent path; the message then names the current folder.
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        error = "cannot create a file in " + folder.string() + ": " + std::strerror(result.error);
    } else {
        error = "cannot write " + path.string() + ": " + std::strerror(result.error);
    }
    return false;
}

}  // namespace exams
