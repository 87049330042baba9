#pragma once
// The workstation's modality worklist: scheduled procedures posted by other
// programs (the worklist text server) or entered by hand, kept in a file,
// and matched one by one against the worklist C-FINDs of the modalities.
//
// The list is shared by the text server's connection threads, the C-FIND
// acceptor's association threads and the editor: every change (merge,
// purge, load) and every step of a search holds the list's lock, and a
// search remembers where it stands by the entry it answered last and the
// procedures it answered, so a change between two steps never makes it skip
// an entry or answer a procedure twice.

#include "ws/worklist/MWLRecord.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ws {

class DICOMDataObject;
class DICOMObject;
class XML;

class ModalityWorklist {
public:
    // Entries scheduled longer ago than this are dropped, days.
    static constexpr int kKeptDays = 2;
    // The most entries a posted list is read for when it does not say.
    static constexpr int kDefaultPostedCount = 10000;

    ModalityWorklist() = default;
    ModalityWorklist(const ModalityWorklist&) = delete;
    ModalityWorklist& operator=(const ModalityWorklist&) = delete;

    // Where missing accession numbers come from (none by default).
    void SetAccessionSource(AccessionSource source);

    std::size_t Count();
    void AddNew();
    void Add(const MWLRecord& entry);
    // A copy of the entry at the index; false past the end.
    bool Get(std::size_t index, MWLRecord& entry);
    bool Remove(std::size_t index);
    void RemoveAll();
    int Purge(int days);

    // The complete, recent entries of another list replace those with their
    // patient ID and accession number; the change of the count.
    int Merge(ModalityWorklist& other);

    // A worklist C-FIND: null when the list is empty (after the purge). The
    // caller frees the search with DeleteSearch.
    MWLRecord* StartSearch(DICOMObject& identifier);
    // 2 with the next answer in `response`, 0 when there is none.
    int NextMatch(MWLRecord* search, DICOMDataObject& response);
    void DeleteSearch(MWLRecord* search);

    bool SerializeXML(XML& xml, bool load);
    // The list's file, remembered when a path is given; written readable by
    // its owner only (it holds patients' names).
    bool SerializeFile(bool load, const std::filesystem::path& path = {});
    bool SerializeSettings(XML& xml, bool load);
    std::filesystem::path Path();

private:
    int PurgeLocked(int days);
    bool LoadXMLLocked(XML& xml);

    // Serials grow with every entry added, so entries stay in serial order
    // and a search goes on after the serial it answered last.
    struct Entry {
        MWLRecord record;
        long long serial;
    };
    void AppendLocked(const MWLRecord& record);

    std::recursive_mutex lock_;
    std::vector<Entry> entries_;
    long long nextSerial_ = 0;
    std::filesystem::path path_;
    AccessionSource accessions_;
};

}  // namespace ws
