/*
 * Slows down password guessing on web logins and exchanges a checked login for a random token. A
 * caller asks Wait before checking a password and reports the outcome with Failed or Succeeded;
 * after a success, Open yields the token that Find later turns back into the login. Each class
 * guards its map with its own mutex. Both maps are bounded: when one is full, the entry with the
 * oldest time makes room for the new one.
 */
#include "ws/users/WebAccess.h"

#include "ws/foundation/DateTime.h"

#include <sodium.h>

#include <algorithm>

namespace ws {
namespace {

// The token is twice as long in hexadecimal digits, and Find relies on that length.
constexpr std::size_t kTokenBytes = 32;

std::string Hex(const unsigned char* bytes, std::size_t count) {
    // sodium_bin2hex also writes a terminating null, hence the extra character that is removed
    // again below.
    std::string hex(count * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, count);
    hex.pop_back();
    return hex;
}

template <typename Map, typename Older>
void ForgetOldest(Map& map, Older older) {
    // A linear search, run only when a map is full. On an empty map it yields end, which must not
    // be erased.
    auto oldest = std::min_element(map.begin(), map.end(), older);
    if (oldest != map.end()) map.erase(oldest);
}

}  // namespace

// --- the pause after failed logins ---

std::time_t LoginThrottle::PauseAfter(int failures) {
    if (failures < kFreeFailures) return 0;
    int doublings = failures - kFreeFailures;
    // Caps before shifting, so a large count never reaches the shift. With 3 failures the pause is
    // 1 s, with 4 it is 2 s, with 11 it is 256 s, and from 12 on it is 300 s.
    if (doublings >= 9) return kMaxPauseSeconds;
    return std::min<std::time_t>(std::time_t{1} << doublings, kMaxPauseSeconds);
}

std::time_t LoginThrottle::Wait(const std::string& login) {
    std::lock_guard lock(lock_);
    auto it = entries_.find(login);
    if (it == entries_.end()) return 0;
    std::time_t pause = PauseAfter(it->second.failures);
    std::time_t until = it->second.last + pause;
    std::time_t now = DateTime::Now();
    // A clock set back never makes the pause longer than it is.
    return until > now ? std::min(until - now, pause) : 0;
}

int LoginThrottle::Failed(const std::string& login) {
    std::lock_guard lock(lock_);
    // Room is made only for a login not yet followed; a known one adds no entry, so nobody is
    // forgotten for it.
    if (entries_.size() >= kMaxTracked && entries_.find(login) == entries_.end())
        ForgetOldest(entries_, [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    Entry& entry = entries_[login];
    // The count does not fade with time: it grows until a success or until the entry is pushed
    // out.
    ++entry.failures;
    entry.last = DateTime::Now();
    return entry.failures;
}

void LoginThrottle::Succeeded(const std::string& login) {
    std::lock_guard lock(lock_);
    // Drops the whole entry, so the next failure counts as the first.
    entries_.erase(login);
}

// --- web sessions ---

std::string WebSessions::Digest(const std::string& token) {
    unsigned char digest[crypto_generichash_BYTES];
    // No key is used, so the same token always gives the same digest, which the lookup depends on.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return Hex(digest, sizeof digest);
}

// The caller must hold lock_. It is not taken here, because a std::mutex cannot be locked twice by
// one thread.
void WebSessions::DropExpired(std::time_t now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUse >= kIdleSeconds) it = sessions_.erase(it);
        else ++it;
    }
}

std::string WebSessions::Open(const std::string& login) {
    // Only a negative result is a failure; sodium_init returns 1 when the library was already
    // initialised.
    if (sodium_init() < 0) return {};
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = Hex(bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    std::time_t now = DateTime::Now();
    std::lock_guard lock(lock_);
    // Expired sessions go first, so a live one is pushed out only when the map is full of live
    // ones.
    DropExpired(now);
    if (sessions_.size() >= kMaxSessions)
        ForgetOldest(sessions_, [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    // The map gets the digest only; the token itself goes to the caller and cannot be read back
    // from here.
    sessions_[Digest(token)] = {login, now};
    return token;
}

std::optional<std::string> WebSessions::Find(const std::string& token) {
    // A token of the wrong length cannot be one of ours and is turned away before hashing or
    // locking.
    if (token.size() != kTokenBytes * 2) return std::nullopt;
    std::string key = Digest(token);
    std::time_t now = DateTime::Now();
    std::lock_guard lock(lock_);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return std::nullopt;
    // Checked here too, because expired sessions are otherwise swept only by Open. After 1799 idle
    // seconds the session lives on, after 1800 it is closed.
    if (now - it->second.lastUse >= kIdleSeconds) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUse = now;
    return it->second.login;
}

void WebSessions::Close(const std::string& token) {
    std::string key = Digest(token);
    std::lock_guard lock(lock_);
    sessions_.erase(key);
}

// Sessions are keyed by token digest, so finding those of one login means walking the whole map.
void WebSessions::CloseAll(const std::string& login) {
    std::lock_guard lock(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.login == login) it = sessions_.erase(it);
        else ++it;
    }
}

}  // namespace ws
