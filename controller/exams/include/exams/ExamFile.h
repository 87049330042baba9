#pragma once
// The exam definition file "Tessaro.exm". Every byte of it, header included,
// is stored through one fixed byte substitution. Mapped back, it reads:
//   offset 0    CRC-32 of the bytes from offset 4 to the end (LE 32-bit)
//   offset 4    L = file size − 4 (LE 32-bit)
//   offset 8    248 bytes not read by the controller (zero when we write)
//   offset 256  the exam lines, 8-bit text, each ended by CR LF

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace exams {

// Name of the exam definition file in the exams folder.
inline constexpr const char* kExamFileName = "Tessaro.exm";
// Offset of the first exam line.
inline constexpr std::size_t kExamHeaderSize = 256;
// Longest exam line the controller reads; longer lines are cut.
inline constexpr std::size_t kMaxExamLine = 231;

// The byte substitution and its inverse.
std::uint8_t SubstituteByte(std::uint8_t plain);
std::uint8_t RestoreByte(std::uint8_t stored);

// The complete stored file for `lines` (each without its line end).
std::vector<std::uint8_t> EncodeExamFile(const std::vector<std::string>& lines);

// Writes the file for `lines` to `path` crash-safely: a temporary file in
// the same folder, flushed, then renamed over `path`. False with a reason in
// `error` on failure (the old file, if any, is left as it was).
bool WriteExamFile(const std::filesystem::path& path, const std::vector<std::string>& lines, std::string& error);

}  // namespace exams
