#pragma once
// Secrets a program must read back (a login it hands to a server), kept in
// settings files in a protected form: sealed with libsodium's secretbox
// (XSalsa20-Poly1305) under a random key that belongs to the user, in a 0600
// file of the user's config folder ($XDG_CONFIG_HOME/norvik/secret.key, else
// ~/.config/norvik/secret.key), made on first use. No key is built in, and a
// sealed text read by another account, or altered, does not open.
//
// The sealed form is "sealed1:" followed by base64 of nonce and cipher text,
// so a reader tells it from a plain value an older file still holds.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kSealedPrefix = "sealed1:";

// The key file in use; $NORVIK_SECRET_KEY_FILE (absolute) wins, for tests
// and portable stations.
std::filesystem::path SecretKeyFile();

// The sealed form of `plain`; empty when no key could be had (the caller
// then stores nothing rather than the clear text). An empty secret seals to
// an empty text.
std::string SealSecret(std::string_view plain);

// Whether the text is in the sealed form (it may still fail to open).
bool IsSealedSecret(std::string_view stored);

// Opens a sealed text into `plain`. A text that is not sealed is a plain
// value of an older file and comes back as it is (`wasPlain` true), so its
// reader can store it sealed. False when a sealed text does not open (wrong
// key, altered, truncated): `plain` is then empty.
bool OpenSecret(std::string_view stored, std::string& plain, bool* wasPlain = nullptr);

}  // namespace platform
