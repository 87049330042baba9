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
// The access the workstation's own folders and files get (its root, temp
// and data folders, its settings files): the owner's alone, folders 0700 and
// files 0600; in a shared installation (a root folder the installer gave
// the set-group-ID bit and group rights) its group's too, folders 02770 and
// files 0660. Nothing is ever opened to others. A link is refused (false),
// never followed.
bool SetPrivateAccess(const char* path, bool shared);
// Whether a folder is set up for sharing by its group: set-group-ID with
// group read, write and search rights.
bool IsSharedFolder(const char* path);
// Size in bytes, -1 when the file cannot be opened for reading.
long long GetFileLength(const char* path);
// Splits the buffer into count blocks of total / count bytes and reverses
// their order in place (frames turned upside down).
void ReverseBlocks(std::uint8_t* buffer, std::size_t total, unsigned count);
// Sleeps when ms is above 1; returns ms.
unsigned SleepMilliseconds(unsigned ms);

}  // namespace ws
