#pragma once
// The named list of saved queries every file-tree archive and archive group
// keeps: one family of operations over FTPQuery (archives, file-tree
// groups) and DICOMRecord (DICOM groups). Names compare byte for byte; an
// entry is refreshed (its date preset made current, an empty name made
// "New Query") on every read access. "? Search" and "? Last 2 days" are
// built in: removal by index leaves them.

#include "ws/queries/FTPQuery.h"
#include "ws/records/DICOMRecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ws {

bool IsBuiltInQueryName(const std::string& name);

inline std::string QueryNameOf(const FTPQuery& query) { return query.GetName(); }
inline std::string QueryNameOf(const DICOMRecord& record) {
    const char* name = record.GetField(rec::Filename);
    return name ? name : "";
}
inline void SetQueryNameOf(FTPQuery& query, const std::string& name) { query.SetName(name); }
inline void SetQueryNameOf(DICOMRecord& record, const std::string& name) {
    record.SetField(rec::Filename, name);
}
inline void RefreshQuery(FTPQuery& query) { query.Record.RefreshQueryPreset(); }
inline void RefreshQuery(DICOMRecord& record) { record.RefreshQueryPreset(); }

template <typename Query>
class QueryList {
public:
    std::size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }

    // The first entry of that name, refreshed; null for none or no name.
    Query* Find(const char* name) {
        if (!name) return nullptr;
        for (auto& item : items_)
            if (QueryNameOf(item) == name) {
                RefreshQuery(item);
                return &item;
            }
        return nullptr;
    }
    // The entry at index, refreshed; null outside the list.
    Query* Get(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
        RefreshQuery(items_[static_cast<std::size_t>(index)]);
        return &items_[static_cast<std::size_t>(index)];
    }
    // Saves a copy of the query (refreshed) under the name, or under its own
    // name without one, replacing every entry of that name; the copy goes at
    // the end. No query: a default entry under the name, or a further
    // "New Query". The copy is taken before anything is removed, so the
    // query may be an entry of this very list.
    Query* Save(const char* name, const Query* query) {
        Query copy = query ? *query : Query{};
        std::string target;
        if (query) {
            RefreshQuery(copy);
            target = name ? std::string(name) : QueryNameOf(copy);
            RemoveAll(target);
        } else if (name) {
            target = name;
            RemoveAll(target);
        } else {
            target = "New Query";
        }
        SetQueryNameOf(copy, target);
        if (!query) RefreshQuery(copy);
        items_.push_back(std::move(copy));
        return &items_.back();
    }
    void RemoveAll(const char* name) {
        if (name) RemoveAll(std::string(name));
    }
    void RemoveAll(const std::string& name) {
        std::erase_if(items_, [&](const Query& item) { return QueryNameOf(item) == name; });
    }
    // False outside the list or for a built-in name (which stays).
    bool Remove(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return false;
        if (IsBuiltInQueryName(QueryNameOf(items_[static_cast<std::size_t>(index)]))) return false;
        items_.erase(items_.begin() + index);
        return true;
    }
    void Clear() { items_.clear(); }
    // Appends as loaded (refreshed), without replacing same-named entries.
    Query& Append(Query query) {
        items_.push_back(std::move(query));
        RefreshQuery(items_.back());
        return items_.back();
    }
    void PopBack() {
        if (!items_.empty()) items_.pop_back();
    }
    // Appends a default "? Search" when none is there.
    void EnsureSearch() {
        if (Find(QueryPresetSearchName())) return;
        Query query{};
        SetQueryNameOf(query, QueryPresetSearchName());
        Append(std::move(query));
    }

    // Unrefreshed access for writers and copies.
    const std::vector<Query>& Items() const { return items_; }

private:
    std::vector<Query> items_;
};

}  // namespace ws
