#pragma once
// Folder, file, memory and time helpers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ws {

// Makes sure a folder exists (one level; its parent must exist). Trailing
// "/" and "\" are ignored; "*" and "?" in the last component become blanks.
// The folder gets the process's normal permissions (its umask), never more;
// a folder it makes is durable (its parent is synced). The working folder is
// not touched.
bool CreateFolder(const char* path);
// Size in bytes, -1 when the file cannot be opened for reading.
long long GetFileLength(const char* path);
// Splits the buffer into count blocks of total / count bytes and reverses
// their order in place (frames turned upside down).
void ReverseBlocks(std::uint8_t* buffer, std::size_t total, unsigned count);
// Sleeps when ms is above 1; returns ms.
unsigned SleepMilliseconds(unsigned ms);

}  // namespace ws
