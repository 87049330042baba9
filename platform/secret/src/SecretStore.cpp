/*
 * Seals and opens texts with one key per user, which lives in a file and is read anew for each
 * operation. SealSecret and OpenSecret get it through GetKey, which reads the file or, when
 * nothing is there, makes it, and they wipe their copy after the cipher call. Both must agree on
 * the layout inside the base64: nonce, then authentication tag, then cipher text.
 */
#include "platform/SecretStore.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr char kKeyVariable[] = "NORVIK_SECRET_KEY_FILE";

bool ReadAll(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // The end of the file before `size` bytes is a failure, so true means the buffer is full.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A key file is used only when it is a regular file of this user that no
// one else can read, and exactly a key long.
bool ReadKey(const fs::path& file, unsigned char* key) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // The checks run on the open descriptor, so they concern the very file that is read. The mask
    // 077 lets 0600 and 0400 through and stops 0640.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == crypto_secretbox_KEYBYTES &&
              ReadAll(fd, key, crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

// Made under a temporary name and linked into place, so two programs
// starting at once agree on one key: the loser of the link reads the
// winner's.
bool MakeKey(const fs::path& file, unsigned char* key) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    // The temporary file shares the key's folder because a hard link cannot cross file systems.
    // mkstemp fills in the X's in place and so needs a writable buffer ending in a nul.
    std::string temporary = file.string() + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    // The data is flushed before the link, so the final name never stands for a half-written key.
    bool written = WriteAll(fd, key, crypto_secretbox_KEYBYTES) && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the name exists, where rename would replace the other program's key and
    // leave whatever it had sealed unopenable.
    bool linked = written && ::link(name.data(), file.c_str()) == 0;
    ::unlink(name.data());
    if (linked) return true;
    sodium_memzero(key, crypto_secretbox_KEYBYTES);
    return ReadKey(file, key);
}

// Keeps threads of this process from making a key at the same time; between processes the link
// decides.
std::mutex keyLock;

bool GetKey(unsigned char* key) {
    // sodium_init may be called repeatedly and returns 1 once it has run, so only a negative
    // result is an error.
    if (sodium_init() < 0) return false;
    std::lock_guard<std::mutex> guard(keyLock);
    const fs::path file = SecretKeyFile();
    if (ReadKey(file, key)) return true;
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling one counts as present. A rejected
    // key file is never replaced, since texts may be sealed under it.
    if (fs::exists(fs::symlink_status(file, ec))) return false;  // present but not ours or not private
    return MakeKey(file, key);
}

}  // namespace

fs::path SecretKeyFile() {
    // Relative paths are passed over: they would name a different key in each working directory.
    if (const char* own = std::getenv(kKeyVariable); own && *own == '/') return own;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "norvik" / "secret.key";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".config" / "norvik" / "secret.key";
    return {};
}

std::string SealSecret(std::string_view plain) {
    if (plain.empty()) return {};
    if (SecretKeyFile().empty()) return {};
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!GetKey(key)) return {};
    // A secret of 10 bytes takes 24 + 16 + 10 = 50.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    // A nonce must not repeat under one key, so each call draws a new one; it is not secret and
    // travels in front.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), box.data(), key);
    sodium_memzero(key, sizeof key);
    // The length includes a final nul: 50 bytes need 68 characters plus 1, and the resize below
    // cuts it off.
    std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return std::string(kSealedPrefix) + text;
}

bool IsSealedSecret(std::string_view stored) { return stored.substr(0, kSealedPrefix.size()) == kSealedPrefix; }

bool OpenSecret(std::string_view stored, std::string& plain, bool* wasPlain) {
    // `stored` must not view the buffer of `plain`, which is emptied here first.
    plain.clear();
    if (wasPlain) *wasPlain = false;
    if (!IsSealedSecret(stored)) {
        plain.assign(stored);
        // An empty text is not reported as plain, as there is nothing to seal.
        if (wasPlain) *wasPlain = !stored.empty();
        return true;
    }
    if (sodium_init() < 0) return false;
    std::string_view text = stored.substr(kSealedPrefix.size());
    std::vector<unsigned char> box(text.size());
    std::size_t length = 0;
    // Decoded data is never longer than its base64, so the box is large enough. With no end
    // pointer given, trailing characters that are not base64 make the call fail.
    if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!GetKey(key)) return false;
    // The length check above keeps this subtraction from wrapping; exactly 40 bytes leave an empty
    // text.
    std::string out(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    bool ok = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                         box.data() + crypto_secretbox_NONCEBYTES,
                                         length - crypto_secretbox_NONCEBYTES, box.data(), key) == 0;
    sodium_memzero(key, sizeof key);
    // `plain` receives the text only after the tag has been verified.
    if (ok) plain = std::move(out);
    else sodium_memzero(out.data(), out.size());
    return ok;
}

}  // namespace platform
