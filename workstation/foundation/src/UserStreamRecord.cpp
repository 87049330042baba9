/*
 * Stores and loads one user as a fixed sequence of tagged records, which Store and Load must keep
 * in the same order. Loading fills the object directly, so after a failure it may hold a mixture
 * of new and old fields and shouldn't be used. A clear password from an old file is replaced by
 * its hash on the way in, and passwordUpgraded tells the caller that the object now differs from
 * the file.
 */
#include "ws/foundation/UserStreamRecord.h"

#include "platform/PasswordHash.h"
#include "ws/foundation/SettingsStream.h"

namespace ws {

bool UserStreamRecord::Serialize(std::FILE* stream, bool load) {
    if (!stream) return false;
    return load ? Load(stream) : Store(stream);
}

bool UserStreamRecord::Store(std::FILE* stream) {
    // The chain stops at the first failure, and its order is the order of the records in the file.
    if (!SerializeText(stream, login, false, true) ||
        !SerializeText(stream, passwordHash, false, true) ||
        !SerializeUnsigned(stream, rights, false) || !SerializeUnsigned(stream, loginCount, false) ||
        !firstLogin.Serialize(stream, false) || !lastLogin.Serialize(stream, false)) {
        return false;
    }
    for (std::string& text : personal) {
        if (!SerializeText(stream, text, false)) return false;
    }
    auto count = static_cast<std::uint32_t>(archives.size());
    // The number of archives goes ahead of their names because Load has no other mark for the end
    // of the list.
    if (!SerializeChar(stream, physicianType, false) || !SerializeUnsigned(stream, count, false)) {
        return false;
    }
    for (std::string& name : archives) {
        if (!SerializeText(stream, name, false)) return false;
    }
    return true;
}

// A stored hash is taken as it is; a short clear password from an old file is
// hashed at once and the clear text wiped.
bool UserStreamRecord::LoadPassword(std::FILE* stream) {
    std::string text;
    // The record may hold a hash or a clear password, so the longer hash limit applies here and
    // the stricter one for clear text follows below.
    if (!SerializeText(stream, text, true, false, platform::kMaxPasswordHashLength)) return false;
    passwordUpgraded = false;
    // An empty text is kept as an empty hash and doesn't count as an upgrade.
    if (text.empty() || platform::IsPasswordHash(text)) {
        passwordHash = std::move(text);
        return true;
    }
    if (text.size() > kMaxLegacyPassword) {
        platform::WipeText(text);
        return false;
    }
    passwordHash = platform::HashPassword(text);
    platform::WipeText(text);
    passwordUpgraded = true;
    // An empty result from hashing makes the whole load fail.
    return !passwordHash.empty();
}

bool UserStreamRecord::Load(std::FILE* stream) {
    // The false before each length limit has no effect on loading, as the record's tag tells
    // whether it is scrambled.
    if (!SerializeText(stream, login, true, false, kMaxLogin) || !LoadPassword(stream) ||
        !SerializeUnsigned(stream, rights, true) || !SerializeUnsigned(stream, loginCount, true) ||
        !firstLogin.Serialize(stream, true) || !lastLogin.Serialize(stream, true)) {
        return false;
    }
    for (std::string& text : personal) text.clear();
    archives.clear();
    for (std::string& text : personal) {
        if (!SerializeText(stream, text, true, false, kMaxText)) return false;
    }
    // Some writers add one further text here; it carries nothing we use.
    std::string ignored;
    // The result is ignored on purpose: if the next record isn't a text, SerializeText rewinds and
    // the same record is read as the physician type.
    SerializeText(stream, ignored, true, false, kMaxText);
    // Optional in the same way; without this record physicianType keeps its former value and the
    // count is read next.
    SerializeChar(stream, physicianType, true);
    std::uint32_t count = 0;
    if (!SerializeUnsigned(stream, count, true)) return false;
    // Names are added as they are read, so a count larger than the file ends in a failed read, not
    // in a large allocation beforehand.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!SerializeText(stream, name, true, false, kMaxText)) return false;
        archives.push_back(std::move(name));
    }
    return true;
}

}  // namespace ws
