// ks-setup: sets this station's secrets in the machine hive at installation.
// Each value is read from the first line of standard input, never from the
// command line (no process list or shell history keeps it), and is never
// printed. Typed on a terminal it is not echoed and is asked twice; a value
// shorter than 8 characters is refused.
//
//   ks-setup maintenance-password   the calibration's maintenance password (only its hash is kept)
//   ks-setup limited-access-code    the controller's limited-access code
//   ks-setup full-access-code       the controller's full-access code (the acquisition application passes it)
//   ks-setup full-io-password       the device server's full I/O password
//   ks-setup limited-io-password    the device server's limited I/O password (the controller passes it)
//   ks-setup status                 which of them are set (never their values)
//
// Exit status 0 on success, 1 on failure (a value too short, two typings
// that differ, or a machine hive this user cannot write), 2 on wrong usage.

#include "platform/Registry.h"
#include "secrets/StationSecrets.h"
#include "toolcli/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct Secret {
    const char* command;
    const char* key;
    const char* value;
    const char* what;
};

// Shorter codes and passwords are guessed in minutes by anyone who can try
// them; the values the peers are configured with are longer.
constexpr std::size_t kMinimumLength = 8;

constexpr Secret kSecrets[] = {
    {"maintenance-password", secrets::kControllerKey, secrets::kMaintenancePasswordHashValue,
     "maintenance password"},
    {"limited-access-code", secrets::kControllerKey, secrets::kLimitedAccessCodeValue, "limited-access code"},
    {"full-access-code", secrets::kControllerKey, secrets::kFullAccessCodeValue, "full-access code"},
    {"full-io-password", secrets::kDeviceKey, secrets::kFullIoPasswordValue, "full I/O password"},
    {"limited-io-password", secrets::kDeviceKey, secrets::kLimitedIoPasswordValue, "limited I/O password"},
};

const toolcli::Program kProgram{
    "ks-setup",
    "ks-setup status\n"
    "       ks-setup maintenance-password   the calibration's maintenance password (only its hash is kept)\n"
    "       ks-setup limited-access-code    the controller's limited-access code\n"
    "       ks-setup full-access-code       the controller's full-access code (the acquisition application passes it)\n"
    "       ks-setup full-io-password       the device server's full I/O password\n"
    "       ks-setup limited-io-password    the device server's limited I/O password (the controller passes it)\n"
    "  Each value is read from the first line of standard input and never printed; on a terminal\n"
    "  it is typed twice without echo. Values shorter than 8 characters are refused.\n"
    "  They live in the machine hive (NORVIK_REGISTRY_HKLM overrides its folder), mode 0600:\n"
    "  key SOFTWARE\\Norvik\\KSController (maintenance password, access codes),\n"
    "  key SOFTWARE\\Norvik\\Vanto (I/O passwords)."};

int Status() {
    for (const Secret& s : kSecrets)
        std::printf("%-22s %s\n", s.what, secrets::ReadSecret(s.key, s.value) ? "set" : "not set");
    return 0;
}

int Set(const Secret& secret) {
    std::string text, again;
    const std::string prompt = std::string("New ") + secret.what + ": ";
    if (!toolcli::ReadSecretLine(text, prompt) || text.empty()) {
        std::fprintf(stderr, "ks-setup: no %s on standard input; nothing changed\n", secret.what);
        return 1;
    }
    if (text.size() < kMinimumLength) {
        std::fprintf(stderr, "ks-setup: the %s must have at least %zu characters; nothing changed\n", secret.what,
                     kMinimumLength);
        return 1;
    }
    // Typed without echo, a slip of the finger would lock the station out.
    if (::isatty(0) && (!toolcli::ReadSecretLine(again, "Again: ") || again != text)) {
        std::fprintf(stderr, "ks-setup: the two %ss differ; nothing changed\n", secret.what);
        return 1;
    }
    const bool hashed = std::string_view(secret.value) == secrets::kMaintenancePasswordHashValue;
    const long rc = hashed ? secrets::SetMaintenancePassword(text) : secrets::WriteSecret(secret.key, secret.value, text);
    if (rc != platform::registry::kSuccess) {
        std::fprintf(stderr, "ks-setup: the %s could not be stored in %s (error %ld)\n", secret.what,
                     platform::registry::HiveFile(platform::registry::Hive::LocalMachine).c_str(), rc);
        return 1;
    }
    std::printf("%s set\n", secret.what);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return toolcli::Run(kProgram, argc, argv, [&] {
        if (argc != 2) return toolcli::BadArgument(kProgram, argv[2], "one argument too many");
        const std::string_view command = argv[1];
        if (command == "status") return Status();
        for (const Secret& s : kSecrets)
            if (command == s.command) return Set(s);
        return toolcli::BadArgument(kProgram, command, "unknown command");
    });
}
