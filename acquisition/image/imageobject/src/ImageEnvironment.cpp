/*
 * Keeps the process-wide image environment as an immutable snapshot: a setter swaps the shared
 * pointer under a lock, and a reader copies it, so an environment in use outlives its replacement.
 * Text, prompts and UIDs come from the snapshot first and from a built-in source otherwise.
 */
#include "acq/imageobject/ImageEnvironment.h"

#include <mutex>

#include "acq/strings/BuiltInStrings.h"
#include "dicomutil/CUidSource.h"
#include "dicomutil/IClock.h"
#include "platform/Prompt.h"
#include "platform/Uid.h"

namespace imageobject {

namespace {
std::mutex g_lock;
std::shared_ptr<const ImageEnvironment> g_environment = std::make_shared<const ImageEnvironment>();
}  // namespace

void SetImageEnvironment(ImageEnvironment environment) {
    auto shared = std::make_shared<const ImageEnvironment>(std::move(environment));
    std::lock_guard guard(g_lock);
    g_environment = std::move(shared);
}

std::shared_ptr<const ImageEnvironment> CurrentImageEnvironment() {
    std::lock_guard guard(g_lock);
    return g_environment;
}

std::string ImageText(int id) {
    const auto environment = CurrentImageEnvironment();
    if (environment->text) {
        std::string text = environment->text(id);
        // An empty answer counts as no text and falls back to the built-in string.
        if (!text.empty()) return text;
    }
    const char* builtIn = strings::BuiltInText(id);
    return builtIn != nullptr ? builtIn : std::string();
}

platform::IPrompt& ImagePrompt() {
    const auto environment = CurrentImageEnvironment();
    return environment->prompt != nullptr ? *environment->prompt : platform::CurrentPrompt();
}

std::string NewImageUid() {
    const auto environment = CurrentImageEnvironment();
    if (environment->uids != nullptr) {
        std::string uid = environment->uids->MakeUID();
        // A malformed UID is dropped in favour of the fallback's.
        if (platform::IsValidUid(uid)) return uid;
    }
    // No configured source: a UUID-derived UID, unique without a root.
    static dicomutil::CSystemClock clock;
    static dicomutil::CUidSource fallback(std::string(platform::kUuidRoot), clock);
    static std::mutex fallbackLock;
    // One generator serves all threads, so its calls are serialised.
    std::lock_guard guard(fallbackLock);
    return fallback.MakeUID();
}

}  // namespace imageobject
