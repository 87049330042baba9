/*
 * Keeps the process-wide negotiation settings and the counter for presentation context IDs in
 * atomics, so that threads can use them without a lock.
 */
#include "ws/dicomnet/NegotiationSettings.h"

#include <atomic>
#include <cstring>

namespace ws {

namespace {
std::atomic<int> g_tsAcceptLevel{10};
std::atomic<bool> g_standardOnly{false};
std::atomic<std::uint8_t> g_contextID{1};

constexpr const char* kStandardRoot = "1.2.840.10008.";
}  // namespace

bool IsAcceptableAbstractSyntax(const char* uid) {
    if (!g_standardOnly.load()) return true;
    return uid && std::strncmp(uid, kStandardRoot, std::strlen(kStandardRoot)) == 0;
}

int TSAcceptLevel() { return g_tsAcceptLevel.load(); }
void SetTSAcceptLevel(int level) { g_tsAcceptLevel.store(level); }
bool StandardOnly() { return g_standardOnly.load(); }
void SetStandardOnly(bool on) { g_standardOnly.store(on); }

// IDs stay odd, as DICOM requires: 1 gives 3, 253 gives 255, and 255 wraps to 1. A failed exchange
// reloads current, and next is worked out again.
std::uint8_t NextPresentationContextID() {
    std::uint8_t current = g_contextID.load();
    std::uint8_t next;
    do {
        next = current >= 254 ? 1 : static_cast<std::uint8_t>(current + 2);
    } while (!g_contextID.compare_exchange_weak(current, next));
    return next;
}

}  // namespace ws
