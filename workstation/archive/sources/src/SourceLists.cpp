/*
 * Loads and saves the archives, two lists of groups and two flags, as XML or as a binary stream.
 * ExchangeXML and ExchangeStream each handle both directions through the load flag, which keeps
 * the order of reading and writing together. Loading reads the whole file into memory and then
 * parses it; saving builds the whole text in memory and then replaces the file atomically with
 * owner-only access. SerializeSources tries XML first and the stream second. A load leaves at
 * least one archive in the list, even when it fails.
 */
#include "ws/sources/SourceLists.h"

#include "platform/AtomicFile.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace ws {

namespace {

// Upper bound for counts read from a file, checked before a loop trusts them. Saving does not
// apply it.
constexpr std::uint32_t kMaxItems = 10000;
// The settings file is small; a larger one is not ours.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;

// Checks the size before reading, so an oversized file is never pulled into memory. An empty file
// succeeds with an empty string; the callers turn that down themselves.
bool ReadWhole(const std::filesystem::path& path, std::string& out) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Writes or reads a count under sizeKey and then one subtree per group under listKey. On load the
// old groups survive until the count has been read and accepted. The result of a single group's
// load is not looked at, so one poor entry does not stop those after it.
template <typename Group>
bool ExchangeGroupsXML(XML& xml, const char* sizeKey, const char* listKey, std::vector<Group>& groups, bool load) {
    std::uint32_t count = static_cast<std::uint32_t>(groups.size());
    if (!xml.ExchangeUnsigned(sizeKey, count, load)) return false;
    if (!load) {
        for (std::uint32_t i = 0; i < count; ++i) {
            XML item;
            groups[i].SerializeXML(item, false);
            xml.ExchangeListItemTree(item, listKey, static_cast<int>(i), false);
        }
        return true;
    }
    if (count > kMaxItems) return false;
    groups.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        XML item;
        xml.ExchangeListItemTree(item, listKey, static_cast<int>(i), true);
        groups.emplace_back();
        groups.back().SerializeXML(item, true);
    }
    return true;
}

// Same exchange without keys: the records simply follow one another.
template <typename Group>
bool ExchangeGroupsStream(std::FILE* stream, std::vector<Group>& groups, bool load) {
    std::uint32_t count = static_cast<std::uint32_t>(groups.size());
    if (!SerializeUnsigned(stream, count, load)) return false;
    if (!load) {
        for (auto& group : groups)
            if (!group.Serialize(stream, false)) return false;
        return true;
    }
    if (count > kMaxItems) return false;
    groups.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        groups.emplace_back();
        if (!groups.back().Serialize(stream, true)) {
            // Without keys there is no way to find the start of the next record after a failed
            // one. The half-read group is dropped, the groups read before it stay, and reading
            // ends.
            groups.pop_back();
            return false;
        }
    }
    return true;
}

}  // namespace

int SourceLists::LocalArchiveIndex() const {
    for (std::size_t i = 0; i < Archives.size(); ++i)
        if (Archives[i]->IsLocal()) return static_cast<int>(i);
    return -1;
}

// Can be called repeatedly: it returns the index of an existing local archive and appends one only
// when there is none. Appending leaves the indexes of the other archives as they were.
std::size_t SourceLists::EnsureLocalArchive() {
    if (int index = LocalArchiveIndex(); index >= 0) return static_cast<std::size_t>(index);
    auto local = std::make_unique<DICOMFTP>();
    local->SetConnection(kLocalArchiveName, "", "", kLocalArchiveName);
    local->MakeLocal();
    Archives.push_back(std::move(local));
    return Archives.size() - 1;
}

bool SourceLists::ExchangeXML(XML& xml, bool load) {
    bool queue = UseTaskQueue, open = AutoOpen;
    xml.ExchangeBool("UseTaskQueue", queue, load);
    xml.ExchangeBool("AutoOpen", open, load);
    if (load) {
        UseTaskQueue = queue;
        AutoOpen = open;
    }
    std::uint32_t count = static_cast<std::uint32_t>(Archives.size());
    if (!load) {
        xml.ExchangeUnsigned("DICOMFTPList.Size", count, false);
        for (std::uint32_t i = 0; i < count; ++i) {
            XML item;
            Archives[i]->SerializeXML(item, false);
            xml.ExchangeListItemTree(item, "DICOMFTPList", static_cast<int>(i), false);
        }
    } else {
        // Cleared before the count is read, so a bad count leaves the local archive alone in the
        // list. ExchangeStream differs: it clears only after accepting the count.
        Archives.clear();
        if (!xml.ExchangeUnsigned("DICOMFTPList.Size", count, true) || count > kMaxItems) {
            EnsureLocalArchive();
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            XML item;
            xml.ExchangeListItemTree(item, "DICOMFTPList", static_cast<int>(i), true);
            auto archive = std::make_unique<DICOMFTP>();
            archive->SerializeXML(item, true);
            // One local archive: a second "local" entry would be a second
            // view of the same computer that the browser cannot tell apart.
            if (archive->IsLocal() && LocalArchiveIndex() >= 0) continue;
            Archives.push_back(std::move(archive));
        }
        // Runs after the loop, so a local archive from the file keeps its place and a newly made
        // one goes to the end.
        EnsureLocalArchive();
    }
    // The second list is exchanged only if the first one succeeded.
    return ExchangeGroupsXML(xml, "DicomGroupServerList.Size", "DicomGroupServerList", DicomGroups, load) &&
           ExchangeGroupsXML(xml, "DICOMFTPGroupList.Size", "DICOMFTPGroupList", FileGroups, load);
}

// The order is the file format: two flags, the archive count, the archives, the DICOM groups, the
// file groups. Changing it makes existing stream files unreadable.
bool SourceLists::ExchangeStream(std::FILE* stream, bool load) {
    bool queue = UseTaskQueue, open = AutoOpen;
    if (!SerializeBool(stream, queue, load) || !SerializeBool(stream, open, load)) {
        if (load) EnsureLocalArchive();
        return false;
    }
    if (load) {
        UseTaskQueue = queue;
        AutoOpen = open;
    }
    std::uint32_t count = static_cast<std::uint32_t>(Archives.size());
    bool ok = SerializeUnsigned(stream, count, load) && (!load || count <= kMaxItems);
    if (!load) {
        for (auto& archive : Archives) ok = ok && archive->Serialize(stream, false);
    } else if (ok) {
        Archives.clear();
        for (std::uint32_t i = 0; i < count && ok; ++i) {
            auto archive = std::make_unique<DICOMFTP>();
            ok = archive->Serialize(stream, true);
            // A second local archive is read in full before it is dropped, because the next record
            // begins where this one ends.
            if (ok && !(archive->IsLocal() && LocalArchiveIndex() >= 0)) Archives.push_back(std::move(archive));
        }
    }
    // Needed after failures as well, when the loop may have stopped before any archive was read.
    if (load) EnsureLocalArchive();
    return ok && ExchangeGroupsStream(stream, DicomGroups, load) && ExchangeGroupsStream(stream, FileGroups, load);
}

bool SourceLists::LoadXMLText(std::string_view text) {
    XML xml;
    // Text that cannot be parsed leaves archives already in memory untouched; the local one is
    // added only to an empty list.
    if (text.empty() || !xml.Parse(text.data(), static_cast<long>(text.size()))) {
        if (Archives.empty()) EnsureLocalArchive();
        return false;
    }
    return ExchangeXML(xml, true);
}

bool SourceLists::LoadStreamBytes(std::string_view bytes) {
    // The stream is opened for reading only, so casting away const does not lead to writes into
    // the caller's bytes.
    std::FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (!stream) {
        if (Archives.empty()) EnsureLocalArchive();
        return false;
    }
    bool ok = ExchangeStream(stream, true);
    std::fclose(stream);
    return ok;
}

bool SourceLists::SerializeSourcesXML(const std::filesystem::path& path, bool load) {
    if (load) {
        std::string text;
        if (!ReadWhole(path, text)) {
            if (Archives.empty()) EnsureLocalArchive();
            return false;
        }
        return LoadXMLText(text);
    }
    XML xml;
    ExchangeXML(xml, false);
    const std::string* text = xml.Serialise();
    return text && platform::WriteFileAtomically(path, *text, platform::kOwnerOnlyWrite).ok;
}

bool SourceLists::SerializeSourcesStream(const std::filesystem::path& path, bool load) {
    if (load) {
        std::string bytes;
        if (!ReadWhole(path, bytes) || bytes.empty()) {
            if (Archives.empty()) EnsureLocalArchive();
            return false;
        }
        return LoadStreamBytes(bytes);
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream) return false;
    bool ok = ExchangeStream(stream, false);
    // Closing must come before buffer and size are used: open_memstream brings both up to date on
    // a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(stream);
    // The size is passed along because binary data may contain zero bytes, at which a plain C
    // string would end.
    std::string data(buffer ? buffer : "", size);
    std::free(buffer);
    return ok && platform::WriteFileAtomically(path, data, platform::kOwnerOnlyWrite).ok;
}

// When loading, a file that fails as XML is read again as a stream, so both forms open through
// this one call. When saving, the stream form is written only if the XML save failed. The first
// failed load may already have added a local archive; a successful stream load clears the list and
// starts afresh.
bool SourceLists::SerializeSources(const std::filesystem::path& path, bool load) {
    if (SerializeSourcesXML(path, load)) return true;
    return SerializeSourcesStream(path, load);
}

}  // namespace ws
