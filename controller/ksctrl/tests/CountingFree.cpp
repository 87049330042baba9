#include "CountingFree.h"

#include <array>
#include <atomic>

namespace ksctrl::test {
namespace {
std::array<std::atomic<const void*>, 64> tracked{};
std::atomic<int> released{0};
}  // namespace

// Runs inside free(): no allocation, no lock.
void NoteFree(const void* pointer) {
    if (pointer == nullptr) return;
    for (auto& slot : tracked) {
        const void* expected = pointer;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            ++released;
            return;
        }
    }
}

void TrackRelease(const void* pointer) {
    for (auto& slot : tracked) {
        const void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, pointer)) return;
    }
}

int TrackedReleases() { return released; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool ReleasesCounted() { return false; }
}  // namespace ksctrl::test
#else
bool ReleasesCounted() { return true; }
}  // namespace ksctrl::test

extern "C" void __libc_free(void* pointer);

// Exported from the test program (see CMakeLists.txt), so that the
// controller's library resolves its free() here too.
extern "C" void free(void* pointer) {
    ksctrl::test::NoteFree(pointer);
    __libc_free(pointer);
}
#endif
