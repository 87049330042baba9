/*
 * Stores and copies the two kinds of archive group. Each group's SerializeXML or Serialize runs in
 * two stages: count, name and members go through a shared helper, then the saved queries through a
 * template that works for either query type. The load flag turns the same code from writing into
 * reading, so one function defines both directions of a format. Loading fills local copies of the
 * group's own fields and moves them in once the first stage succeeds; the queries are read
 * straight into the group's list.
 */
#include "ws/queries/ArchiveGroups.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <algorithm>

namespace ws {

namespace {

// Longest name kept on loading, in chars; the XML form cuts a longer group name down to this.
constexpr std::size_t kMaxName = 255;
// A count read from a file is believed only this far: a damaged count must
// not make the reader loop for billions of items.
constexpr std::uint32_t kMaxItems = 100000;

// With two members, index 1 gives the second and index 2, like -1, gives an empty string.
std::string MemberAt(const std::vector<std::string>& members, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= members.size()) return {};
    return members[static_cast<std::size_t>(index)];
}

// Names compare byte for byte, so "Two" is found and "two" is not.
bool Contains(const std::vector<std::string>& members, const std::string& name) {
    return std::find(members.begin(), members.end(), name) != members.end();
}

// The member list of either group: a count key, then one text item each.
bool ExchangeMembers(XML& xml, const char* countKey, const char* listKey, std::vector<std::string>& members,
                     bool load, const char* nameKey, std::string& name, bool* searchRoot) {
    // When saving, this is the number written; when loading, it is overwritten by the stored one,
    // which then drives the loop below.
    std::uint32_t count = static_cast<std::uint32_t>(members.size());
    if (!xml.ExchangeUnsigned(countKey, count, load)) return false;
    if (load && count > kMaxItems) return false;
    xml.ExchangeString(nameKey, name, load);
    if (load && name.size() > kMaxName) name.resize(kMaxName);
    // DICOM groups pass null here, so their XML holds no such key.
    if (searchRoot) xml.ExchangeBool("DICOMFTPGroup.SearchRoot", *searchRoot, load);
    // The list takes its full length first because the loop below reads into members[i].
    if (load) members.assign(count, std::string());
    for (std::uint32_t i = 0; i < count; ++i)
        xml.ExchangeListItem(listKey, members[i], load, static_cast<int>(i));
    return true;
}

template <typename Query>
bool ExchangeQueriesXML(XML& xml, QueryList<Query>& queries, bool load) {
    // Taken before the list is cleared, so it is the count to write when saving; loading replaces
    // it.
    std::uint32_t count = static_cast<std::uint32_t>(queries.Count());
    // The list is emptied before the count is read, so a missing count leaves a group without
    // queries.
    if (load) queries.Clear();
    if (!xml.ExchangeUnsigned("QueryList.Size", count, load)) return false;
    if (load && count > kMaxItems) return false;
    if (!load) {
        int index = 0;
        for (const Query& item : queries.Items()) {
            // A fresh tree for each query keeps one query's keys out of the next one's.
            XML tree;
            // SerializeXML is not const while Items() is, so a copy is written and the list stays
            // untouched.
            Query copy = item;
            copy.SerializeXML(tree, false);
            xml.ExchangeListItemTree(tree, "QueryList", index++, false);
        }
        return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        XML tree;
        // An item that cannot be fetched is passed over and the rest still load, so fewer queries
        // than the stored count may result.
        if (xml.ExchangeListItemTree(tree, "QueryList", static_cast<int>(i), true) != 2) continue;
        Query query{};
        // Append keeps queries of the same name apart, so two "New Query" entries come back as
        // two; Save would merge them.
        if (query.SerializeXML(tree, true)) queries.Append(std::move(query));
    }
    return true;
}

bool ExchangeMembersStream(std::FILE* stream, std::vector<std::string>& members, bool load, std::string& name,
                           bool* searchRoot) {
    // Stream layout: count, name, the search flag for file-tree groups only, then the members.
    // Nothing labels the values, so changing this order makes existing files unreadable.
    std::uint32_t count = static_cast<std::uint32_t>(members.size());
    if (!SerializeUnsigned(stream, count, load) || (load && count > kMaxItems) ||
        !SerializeText(stream, name, load, false, kMaxName))
        return false;
    if (searchRoot && !SerializeBool(stream, *searchRoot, load)) return false;
    if (load) members.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Saving goes through a copy, so the caller's list is not altered by the exchange.
        std::string member = load ? std::string() : members[i];
        if (!SerializeText(stream, member, load, false, kMaxName)) return false;
        // The list grows only as members are actually read, so a file that ends early does not
        // fill it with blanks.
        if (load) members.push_back(std::move(member));
    }
    return true;
}

template <typename Query>
bool ExchangeQueriesStream(std::FILE* stream, QueryList<Query>& queries, bool load) {
    std::uint32_t count = static_cast<std::uint32_t>(queries.Count());
    if (!SerializeUnsigned(stream, count, load) || (load && count > kMaxItems)) return false;
    if (!load) {
        for (const Query& item : queries.Items()) {
            Query copy = item;
            if (!copy.Serialize(stream, false)) return false;
        }
        return true;
    }
    // Reached only with a believable count; up to here a failed read has left the old queries
    // alone.
    queries.Clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        Query query{};
        // Unlike in the XML form, one unreadable query ends the load, since the start of the next
        // one is then unknown. Queries appended before it stay in the list.
        if (!query.Serialize(stream, true)) return false;
        queries.Append(std::move(query));
    }
    return true;
}

}  // namespace

std::string CDicomGroupServer::GetMember(int index) const { return MemberAt(Members, index); }
bool CDicomGroupServer::HasMember(const std::string& name) const { return Contains(Members, name); }

void CDicomGroupServer::Assign(const CDicomGroupServer& other) {
    // Needed for more than speed: Save erases from and appends to the list the loop below walks,
    // which would invalidate its iterators if both were the same group.
    if (&other == this) return;
    Name = other.Name;
    Members = other.Members;
    // Save moves each name to the end: a group holding CT and Mine that is assigned one holding CT
    // ends with Mine, CT. If other has two queries of one name, the later one wins.
    for (const DICOMRecord& query : other.Queries.Items()) Queries.Save(QueryNameOf(query).c_str(), &query);
}

bool CDicomGroupServer::SerializeXML(XML& xml, bool load) {
    std::string name = Name;
    std::vector<std::string> members = Members;
    if (!ExchangeMembers(xml, "Servers.Size", "DicomGroupServer.Servers", members, load, "DicomGroupServer.strName",
                         name, nullptr))
        return false;
    // Name and members change together, and only after the whole first stage has been read.
    if (load) {
        Name = name;
        Members = std::move(members);
    }
    // The new name and members are already in place here, so false from this call does not mean
    // the group is unchanged.
    return ExchangeQueriesXML(xml, Queries, load);
}

bool CDicomGroupServer::Serialize(std::FILE* stream, bool load) {
    std::string name = Name;
    std::vector<std::string> members = Members;
    // Null for the search flag leaves it out of the stream, so this layout differs from the
    // file-tree group's.
    if (!ExchangeMembersStream(stream, members, load, name, nullptr)) return false;
    if (load) {
        Name = name;
        Members = std::move(members);
    }
    return ExchangeQueriesStream(stream, Queries, load);
}

std::string CDICOMFTPGroup::GetMember(int index) const { return MemberAt(Members, index); }
bool CDICOMFTPGroup::HasMember(const std::string& name) const { return Contains(Members, name); }

void CDICOMFTPGroup::Assign(const CDICOMFTPGroup& other) {
    // As in the DICOM group, the loop below must not walk the list that Save is changing.
    if (&other == this) return;
    Name = other.Name;
    Members = other.Members;
    for (const FTPQuery& query : other.Queries.Items()) Queries.Save(query.GetName().c_str(), &query);
    // Depth and RememberedRow are not taken over; this group keeps its own.
    SearchRoot = other.SearchRoot;
}

bool CDICOMFTPGroup::SerializeXML(XML& xml, bool load) {
    std::string name = Name;
    std::vector<std::string> members = Members;
    // Read into a local like the other two, so a failed member stage leaves SearchRoot as it was.
    bool root = SearchRoot;
    if (!ExchangeMembers(xml, "DICOMFTPGroup.Size", "DICOMFTPGroup.Servers", members, load, "DICOMFTPGroup.Name",
                         name, &root))
        return false;
    if (load) {
        Name = name;
        Members = std::move(members);
        SearchRoot = root;
    }
    return ExchangeQueriesXML(xml, Queries, load);
}

bool CDICOMFTPGroup::Serialize(std::FILE* stream, bool load) {
    std::string name = Name;
    std::vector<std::string> members = Members;
    bool root = SearchRoot;
    // The flag sits between the name and the first member in the stream.
    if (!ExchangeMembersStream(stream, members, load, name, &root)) return false;
    if (load) {
        Name = name;
        Members = std::move(members);
        SearchRoot = root;
    }
    return ExchangeQueriesStream(stream, Queries, load);
}

}  // namespace ws
