#pragma once
// What guards the web login besides the password check: the pause imposed
// on a login after repeated failures, and the sessions of logged-in web
// users, so that a web page keeps a random token instead of a password.
//
// Both are process-local and locked; times come from DateTime::Now (the
// clock tests replace).

#include <cstddef>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ws {

class LoginThrottle {
public:
    // Failures in a row a login may have before its checks are paused.
    static constexpr int kFreeFailures = 3;
    static constexpr std::time_t kMaxPauseSeconds = 300;
    // Logins followed at once; past it the longest quiet one is forgotten.
    static constexpr std::size_t kMaxTracked = 4096;

    // Seconds before the login's password may be checked again; 0: now.
    std::time_t Wait(const std::string& login);
    // A failed check; the number of failures in a row.
    int Failed(const std::string& login);
    void Succeeded(const std::string& login);
    // The pause after that many failures in a row: none for the first ones,
    // then 1 s, doubling up to kMaxPauseSeconds.
    static std::time_t PauseAfter(int failures);

private:
    struct Entry {
        int failures = 0;
        std::time_t last = 0;
    };
    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

class WebSessions {
public:
    // A session unused this long is closed.
    static constexpr std::time_t kIdleSeconds = 1800;
    static constexpr std::size_t kMaxSessions = 4096;

    // A new session of the login: a token of 64 hexadecimal digits from 32
    // random bytes. Empty when no random bytes could be had.
    std::string Open(const std::string& login);
    // The login of a live session (its idle time starts again), none for an
    // unknown or expired token.
    std::optional<std::string> Find(const std::string& token);
    void Close(const std::string& token);
    void CloseAll(const std::string& login);

private:
    struct Entry {
        std::string login;
        std::time_t lastUse = 0;
    };
    // Sessions are kept under a digest of their token: a lookup's timing
    // tells nothing about a live token.
    static std::string Digest(const std::string& token);
    void DropExpired(std::time_t now);

    std::mutex lock_;
    std::map<std::string, Entry> sessions_;
};

}  // namespace ws
