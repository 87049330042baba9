/*
 * Wraps one libcurl easy handle that lives from Open to Close. Open checks the host, sets the
 * options shared by later requests and makes a first request that yields the login directory.
 * CanEnter, List and ReadHead then go through Perform, which sets URL and body flag on the same
 * handle and blocks until curl is done. List and ReadHead first point a member at the caller's
 * buffer and install a callback that fills it while Perform runs. Perform clears callback,
 * callback data and range afterwards, so the next request starts without them.
 */
#include "FtpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace ws {

struct FtpClientCallbacks {
    static size_t Text(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<FtpClient*>(user);
        self->text_->append(data, size * count);
        return size * count;
    }
    static size_t Bytes(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<FtpClient*>(user);
        std::size_t before = self->bytes_->size();
        self->bytes_->insert(self->bytes_->end(), data, data + size * count);
        // True just for the chunk that carries the size across probe_, so keepGoing_ runs at most
        // once. With probe_ at 200 and chunks of 150 bytes the size goes 0, 150, 300, and the
        // second chunk triggers it. keepGoing_ gets no length but can count on probe_ bytes; a
        // file shorter than that is never probed.
        if (before < self->probe_ && self->bytes_->size() >= self->probe_ &&
            !self->keepGoing_(self->bytes_->data())) {
            self->stopped_ = true;
            return 0;  // ends the transfer: the probe said it is not DICOM
        }
        return size * count;
    }
};

namespace {
std::once_flag curlInit;
}

// curl's global setup has to happen once in the process before handles are made, however many
// clients are constructed and on whichever threads.
FtpClient::FtpClient() { std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); }); }

FtpClient::~FtpClient() { Close(); }

// The host goes into the URL unencoded, so characters such as '/', '@', '?' or '%' that would
// change how the URL is split are refused. The colon and brackets stay allowed for ports and IPv6
// addresses.
bool FtpClient::IsValidHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".-:[]_", c)) return false;
    return true;
}

std::string FtpClient::EncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half of the byte first: a blank is 0x20 and becomes "%20", a literal '%' is
            // 0x25 and becomes "%25".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string FtpClient::Url(const std::string& path) const {
    // "%2F" makes the path absolute, not relative to the login directory.
    std::string absolute = path.empty() || path[0] != '/' ? "/" + path : path;
    // The leading slash is cut off because "%2F" stands for it: "/a b" gives "/%2Fa%20b" after the
    // host, and an empty path gives the root.
    return "ftp://" + login_.host + "/%2F" + EncodePath(absolute.substr(1));
}

void FtpClient::Close() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = nullptr;
}

bool FtpClient::Open(const FtpLogin& login, std::string& home) {
    Close();
    error_.clear();
    if (!IsValidHost(login.host)) {
        error_ = "Not a host name or address";
        return false;
    }
    // Kept because Url reads the host from here for later requests.
    login_ = login;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_ = curl;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, login.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.c_str());
    // CURLUSESSL_TRY goes on in clear text when the server offers no TLS; CURLUSESSL_ALL makes the
    // request fail instead.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, login.allowPlain ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!login.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, login.caFile.c_str());
    // Changes to the target folder with one CWD for the whole path instead of one per path
    // component.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, CURLFTPMETHOD_SINGLECWD);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, nullptr);
    // The directory after login: a request relative to it, then curl's note.
    CURLcode code = curl_easy_setopt(curl, CURLOPT_URL, ("ftp://" + login.host + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        error_ = curl_easy_strerror(code);
        Close();
        return false;
    }
    char* entry = nullptr;
    curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    // The entry path belongs to the curl handle, so it is copied into home; a server that reports
    // none counts as starting at the root.
    home = entry && *entry ? entry : "/";
    return true;
}

// Runs one request on the open handle; without body nothing is transferred and only the path is
// tried. The per-request options are reset before the result is looked at, so a failure clears
// them too.
bool FtpClient::Perform(const std::string& path, bool body) {
    CURL* curl = static_cast<CURL*>(curl_);
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, Url(path).c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, body ? 0L : 1L);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    if (code == CURLE_OK) return true;
    // A callback that returns 0 makes curl report a write error. When the probe asked for that,
    // the read counts as a success.
    if (stopped_ && code == CURLE_WRITE_ERROR) return true;
    error_ = curl_easy_strerror(code);
    return false;
}

bool FtpClient::CanEnter(const std::string& folder) {
    // The trailing slash makes curl take the path as a directory; without it the last component
    // would be requested as a file. "/a" becomes "/a/".
    std::string dir = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    return Perform(dir, false);
}

bool FtpClient::List(const std::string& folder, std::string& text) {
    CURL* curl = static_cast<CURL*>(curl_);
    if (!curl) return false;
    text.clear();
    text_ = &text;
    // Full listing lines are needed, not bare names, because the type and size are parsed from
    // them.
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FtpClientCallbacks::Text);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    std::string dir = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    stopped_ = false;
    return Perform(dir, true);
}

bool FtpClient::ReadHead(const std::string& path, std::size_t probe, std::size_t limit,
                         bool (*keepGoing)(const std::uint8_t*), std::vector<std::uint8_t>& bytes) {
    CURL* curl = static_cast<CURL*>(curl_);
    if (!curl) return false;
    bytes.clear();
    // Borrowed from the caller and used by the callback while Perform runs.
    bytes_ = &bytes;
    probe_ = probe;
    keepGoing_ = keepGoing;
    stopped_ = false;
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FtpClientCallbacks::Bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // Range ends are inclusive: a limit of 1024 asks for "0-1023". The limit must be at least 1,
    // since the subtraction is unsigned.
    std::string range = "0-" + std::to_string(limit - 1);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    bool ok = Perform(path, true);
    // Chunks are appended whole, so the buffer can overshoot the limit. It is cut even after a
    // failure, when it may hold a partial read.
    if (bytes.size() > limit) bytes.resize(limit);
    return ok;
}

}  // namespace ws
