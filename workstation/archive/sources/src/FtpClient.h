#pragma once
// One FTP server reached through libcurl: explicit TLS on control and data
// unless the archive allows plain FTP, peer and host verified, the login
// handed to curl apart from the URL. Every request names its folder by an
// absolute path, so a connection that dropped is reopened in the same place.

#include <cstdint>
#include <string>
#include <vector>

namespace ws {

struct FtpLogin {
    std::string host;      // name or address, optionally ":port"
    std::string user, password;
    bool allowPlain = false;
    std::string caFile;    // certificates to trust; the system's when empty
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // False for a host that is not a plain host name or address.
    static bool IsValidHost(const std::string& host);
    // "/a b/c" → "/a%20b/c".
    static std::string EncodePath(const std::string& path);

    // Logs in and reads the server's directory after login.
    bool Open(const FtpLogin& login, std::string& home);
    void Close();
    bool IsOpen() const { return curl_ != nullptr; }
    // Whether the folder exists and may be entered.
    bool CanEnter(const std::string& folder);
    bool List(const std::string& folder, std::string& text);
    // At most `limit` bytes from the start of the file; `stopAfter` bytes
    // are handed to `keepGoing`, which may end the read there.
    bool ReadHead(const std::string& path, std::size_t probe, std::size_t limit,
                  bool (*keepGoing)(const std::uint8_t*), std::vector<std::uint8_t>& bytes);
    // The last failure, without the login.
    const std::string& Error() const { return error_; }

private:
    bool Perform(const std::string& path, bool body);
    std::string Url(const std::string& path) const;

    void* curl_ = nullptr;
    FtpLogin login_;
    std::string error_;
    std::string* text_ = nullptr;
    std::vector<std::uint8_t>* bytes_ = nullptr;
    std::size_t probe_ = 0;
    bool (*keepGoing_)(const std::uint8_t*) = nullptr;
    bool stopped_ = false;

    friend struct FtpClientCallbacks;
};

}  // namespace ws
