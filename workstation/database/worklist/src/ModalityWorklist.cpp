/*
 * Keeps the scheduled procedures in memory, takes in posted lists, and answers searches one match
 * per call. Posted XML is loaded into a list, which Merge then joins to another one entry by
 * entry. A search is a record the caller holds between StartSearch and DeleteSearch; it stores a
 * serial number instead of a position, so the list may change between two NextMatch calls. Methods
 * ending in Locked expect the caller to hold the lock, which is recursive, so a public method may
 * call another.
 */
#include "ws/worklist/ModalityWorklist.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/foundation/XML.h"
#include "platform/AtomicFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace ws {
namespace {

constexpr const char* kListName = "MWLRecord";
constexpr const char* kCountKey = "nR";

// Whether the name is a list item's ("0", "1", ...) below `count`; its index.
bool ItemIndex(const char* name, long long count, long long& index) {
    if (!name || !*name) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it, so an old error would reject a
    // good name.
    errno = 0;
    const long long n = std::strtoll(name, &end, 10);
    // With a count of 10, "7" is accepted, while "07", "10" and "7x" are not. The leading zero
    // matters because the item is fetched again by its number.
    if (errno || *end || n < 0 || n >= count || (name[0] == '0' && name[1])) return false;
    index = n;
    return true;
}

}  // namespace

void ModalityWorklist::SetAccessionSource(AccessionSource source) {
    std::lock_guard lock(lock_);
    accessions_ = std::move(source);
}

std::size_t ModalityWorklist::Count() {
    std::lock_guard lock(lock_);
    return entries_.size();
}

// Serials are never reused, even after entries are removed or the list is loaded anew; searches
// under way depend on it.
void ModalityWorklist::AppendLocked(const MWLRecord& record) { entries_.push_back({record, nextSerial_++}); }

void ModalityWorklist::AddNew() {
    std::lock_guard lock(lock_);
    AppendLocked(MWLRecord());
}

void ModalityWorklist::Add(const MWLRecord& entry) {
    std::lock_guard lock(lock_);
    AppendLocked(entry);
}

bool ModalityWorklist::Get(std::size_t index, MWLRecord& entry) {
    std::lock_guard lock(lock_);
    if (index >= entries_.size()) return false;
    entry.Copy(entries_[index].record);
    return true;
}

bool ModalityWorklist::Remove(std::size_t index) {
    std::lock_guard lock(lock_);
    if (index >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void ModalityWorklist::RemoveAll() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

int ModalityWorklist::Purge(int days) {
    std::lock_guard lock(lock_);
    return PurgeLocked(days);
}

int ModalityWorklist::PurgeLocked(int days) {
    const std::size_t before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [days](const Entry& e) { return e.record.IsOlderThan(days); }),
                   entries_.end());
    return static_cast<int>(before - entries_.size());
}

int ModalityWorklist::Merge(ModalityWorklist& other) {
    std::vector<MWLRecord> posted;
    {
        // The other list is copied and its lock released before this list's lock is taken. Holding
        // both could deadlock two merges running in opposite directions.
        std::lock_guard lock(other.lock_);
        for (const Entry& e : other.entries_) posted.push_back(e.record);
    }
    std::lock_guard lock(lock_);
    // Signed, because the change can be negative: one posted entry that replaces two of five
    // leaves four, which gives -1.
    const long long before = static_cast<long long>(entries_.size());
    for (MWLRecord& entry : posted) {
        if (!entry.IsComplete() || entry.IsOlderThan(kKeptDays)) continue;
        // Done before Complete, so the comparison uses the accession number as posted and not a
        // newly given one. A later entry of the same post replaces an earlier one too.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&entry](const Entry& e) { return e.record.CompareKey(entry) == 0; }),
                       entries_.end());
        entry.Complete(accessions_);
        AppendLocked(entry);
    }
    return static_cast<int>(static_cast<long long>(entries_.size()) - before);
}

MWLRecord* ModalityWorklist::StartSearch(DICOMObject& identifier) {
    std::lock_guard lock(lock_);
    // Purging first means that a list of nothing but old entries counts as empty and starts no
    // search.
    PurgeLocked(kKeptDays);
    if (entries_.empty()) return nullptr;
    auto* search = new MWLRecord();
    search->LoadQuery(identifier);
    return search;
}

int ModalityWorklist::NextMatch(MWLRecord* search, DICOMDataObject& response) {
    if (!search) return 0;
    std::lock_guard lock(lock_);
    for (Entry& e : entries_) {
        // Each call goes through the list from its start and skips by serial, as removals shift
        // positions. The initial searchIndex of -1 lets serial 0 through.
        if (e.serial <= search->searchIndex) continue;
        if (e.record.Compare(*search, true) != 0) continue;
        // Moved on before the check below, so a procedure already answered is also passed for
        // good.
        search->searchIndex = e.serial;
        if (!search->TakeAnswer(e.record)) continue;  // its earlier version was answered
        e.record.Complete(accessions_);  // an entry typed in by hand is answered whole
        response.Reset();
        // The copied request decides which elements the answer has; WriteInto then replaces their
        // values with the entry's.
        if (search->Query()) response.Copy(*search->Query());
        e.record.WriteInto(response);
        e.record.WriteKeysTo(response);
        return 2;
    }
    search->searchIndex = nextSerial_;  // done: nothing already in the list is answered again
    return 0;
}

void ModalityWorklist::DeleteSearch(MWLRecord* search) { delete search; }

bool ModalityWorklist::SerializeXML(XML& xml, bool load) {
    std::lock_guard lock(lock_);
    if (load) return LoadXMLLocked(xml);
    std::int32_t count = static_cast<std::int32_t>(entries_.size());
    xml.ExchangeInt(kCountKey, count, false);
    int index = 0;
    for (Entry& e : entries_) {
        // Changes the entry in the list as well, so values made up here, such as the study UID,
        // stay the same in later answers and saves.
        e.record.Complete(accessions_);
        XML item;
        e.record.SerializeXML(item, false);
        xml.SetListItemTree(item, kListName, &index, false);
        ++index;
    }
    return true;
}

// The items are the list's children named by index; missing ones are
// skipped. Only items that are there are looked for, whatever count the
// text claims.
bool ModalityWorklist::LoadXMLLocked(XML& xml) {
    // Loading replaces the list, but nextSerial_ goes on, so a running search sees the loaded
    // entries as new.
    entries_.clear();
    std::int32_t claimed = 0;
    const bool counted = xml.ExchangeInt(kCountKey, claimed, true);
    // A negative count is read as 0; without a count, names below kDefaultPostedCount are
    // accepted.
    const long long count = counted ? std::max<std::int32_t>(claimed, 0) : kDefaultPostedCount;
    std::vector<long long> indexes;
    if (XMLNode* list = xml.Root().FindChild(kListName)) {
        for (auto* node = list->First(); node; node = node->next) {
            long long index = 0;
            if (ItemIndex(node->element->Name(), count, index)) indexes.push_back(index);
        }
    }
    // Items may stand in any order and a name may occur twice, so the indexes are put in order and
    // each is loaded once.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    long long expected = 0;
    for (long long index : indexes) {
        // Items 0, 1 and 3 without a count load as 0 and 1; with a count of 4, item 3 is loaded
        // too.
        if (!counted && index != expected) break;  // without a count, the list ends at its first gap
        expected = index + 1;
        XML item;
        if (!xml.GetListItemTree(item, kListName, static_cast<int>(index))) continue;
        MWLRecord entry;
        entry.SerializeXML(item, true);
        // An entry lacking the essentials is still added here; Merge is what leaves it out.
        entry.Complete(accessions_);
        AppendLocked(entry);
    }
    PurgeLocked(kKeptDays);
    return true;
}

bool ModalityWorklist::SerializeFile(bool load, const std::filesystem::path& path) {
    std::filesystem::path file;
    {
        // Held just for the path: the file is read or written without the lock, so slow storage
        // does not hold up searches, and SerializeXML takes the lock itself.
        std::lock_guard lock(lock_);
        if (!path.empty()) path_ = path;
        file = path_;
    }
    if (file.empty()) return false;
    XML xml;
    // The list is replaced only after the file was read, so a failed read leaves the entries as
    // they were.
    if (load) return xml.SerializeFile(file, true) && SerializeXML(xml, true);
    if (!SerializeXML(xml, false)) return false;
    const std::string* text = xml.Serialise();
    return text && platform::WriteFileAtomically(file, *text, platform::kOwnerOnlyWrite).ok;
}

bool ModalityWorklist::SerializeSettings(XML& xml, bool load) {
    std::lock_guard lock(lock_);
    std::string text = path_.string();
    const int exchanged = xml.ExchangeString("MWL.Filename", text, load);
    if (load && exchanged == 2) path_ = text;  // none stored: the path stays
    return true;
}

std::filesystem::path ModalityWorklist::Path() {
    std::lock_guard lock(lock_);
    return path_;
}

}  // namespace ws
