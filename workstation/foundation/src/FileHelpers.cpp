/*
 * Creates folders, sets and tests access modes, measures files, reverses the order of blocks in
 * memory and sleeps. The functions keep no state between calls, and failed file operations come
 * back as false or -1. SetPrivateAccess and IsSharedFolder must agree on the mode bits that mark a
 * shared folder.
 */
#include "ws/foundation/FileHelpers.h"

#include "platform/FolderSync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace ws {
namespace {

// Blocks are exchanged through a small buffer rather than a frame-sized one.
constexpr std::size_t kSwapChunk = 256;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CreateFolder(const char* path) {
    if (!path || !*path) return false;
    std::string p(path);
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    if (p.empty()) return false;
    // Wildcards are replaced in the last name alone: "/data/a?b/" becomes "/data/a b". Parent
    // folders must already exist, since one level is made.
    std::size_t lastStart = p.find_last_of("/\\");
    lastStart = lastStart == std::string::npos ? 0 : lastStart + 1;
    std::replace_if(p.begin() + static_cast<std::ptrdiff_t>(lastStart), p.end(),
                    [](char c) { return c == '*' || c == '?'; }, ' ');
    if (IsFolder(p)) return true;
    // A new folder's entry reaches the disk with its parent, so that a file
    // made durable in it is found after a crash.
    if (::mkdir(p.c_str(), 0777) == 0) platform::SyncFolderOf(p);  // narrowed by the process umask
    // Asked again rather than taken from mkdir, so a folder that another process made in the
    // meantime counts as success.
    return IsFolder(p);
}

bool SetPrivateAccess(const char* path, bool shared) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link is refused instead of having its target's
    // mode changed.
    if (!path || ::lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return false;
    mode_t mode = 0;
    if (S_ISDIR(st.st_mode)) mode = shared ? (S_ISGID | S_IRWXU | S_IRWXG) : S_IRWXU;
    else if (S_ISREG(st.st_mode)) mode = shared ? (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) : (S_IRUSR | S_IWUSR);
    else return false;
    return ::chmod(path, mode) == 0;
}

bool IsSharedFolder(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return (st.st_mode & S_ISGID) && (st.st_mode & S_IRWXG) == S_IRWXG;
}

long long GetFileLength(const char* path) {
    if (!path) return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    return size;
}

void ReverseBlocks(std::uint8_t* buffer, std::size_t total, unsigned count) {
    if (!buffer || count < 2) return;
    // With total = 10 and count = 3 a block has 3 bytes: bytes 0-2 trade places with 6-8, while
    // the middle block and the left-over byte 9 stay.
    std::size_t block = total / count;
    if (block == 0) return;
    std::uint8_t temp[kSwapChunk];
    for (unsigned i = 0; i < count / 2; ++i) {
        std::uint8_t* a = buffer + i * block;
        std::uint8_t* b = buffer + (count - 1 - i) * block;
        for (std::size_t off = 0; off < block; off += kSwapChunk) {
            std::size_t n = std::min(kSwapChunk, block - off);
            std::memcpy(temp, a + off, n);
            std::memcpy(a + off, b + off, n);
            std::memcpy(b + off, temp, n);
        }
    }
}

unsigned SleepMilliseconds(unsigned ms) {
    if (ms > 1) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms;
}

}  // namespace ws
