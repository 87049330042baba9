#pragma once
// One scheduled procedure of the workstation's own modality worklist: a
// study record whose fields carry worklist attributes (the table of
// GetTag), or a running search, which holds the request it answers.
//
// Completion fills only what can be made up without inventing facts about
// the patient or the order: sex and procedure IDs stay empty, an accession
// number comes only from a configured source of unique numbers.

#include "ws/records/DICOMRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace ws {

class DICOMDataObject;
class DICOMObject;
class VR;
class XML;

// Gives a new accession number that nothing else carries (a hospital's
// numbering); none configured: a missing accession number stays missing.
using AccessionSource = std::function<std::string()>;

class MWLRecord : public DICOMRecord {
public:
    // How long from now a procedure without a scheduled time is scheduled
    // for, seconds.
    static constexpr double kDefaultWindowSeconds = 43200.0;

    MWLRecord();
    MWLRecord(const MWLRecord& other);
    MWLRecord& operator=(const MWLRecord& other);
    ~MWLRecord() override;

    // Every field and range open; with deleteFile the entry's file goes too.
    void Clear(bool deleteFile);
    void Copy(const MWLRecord& other);

    // The worklist attribute of a field; false for a field that has none.
    static bool GetTag(int field, std::uint16_t& group, std::uint16_t& element);
    // The field of a worklist attribute, -1 for none; `range` names the
    // range instead (1 birth date, 2 scheduled date, 3 scheduled time).
    static int FieldOfTag(std::uint16_t group, std::uint16_t element, int& range);

    // Case-insensitive: patient IDs, then accession numbers.
    int CompareKey(const MWLRecord& other) const;
    bool IsComplete() const;
    bool Complete(const AccessionSource& accessions = {});
    bool IsOlderThan(int days) const;

    // Reads the element into the entry, or writes the entry into it.
    void ExchangeElement(VR& element, bool read);
    void ReadFrom(DICOMObject& dataSet);
    void WriteInto(DICOMObject& dataSet);
    void WriteKeysTo(DICOMObject& dataSet) const;
    // A search for a worklist C-FIND: the identifier read in, kept.
    void LoadQuery(DICOMObject& identifier);
    DICOMDataObject* Query() const { return query_.get(); }

    bool SerializeXML(XML& xml, bool load);

    // The serial of the entry a search answered last (-1: none yet).
    long long searchIndex = -1;
    // A search answers a patient's procedure once, even when a post replaced
    // its entry (under a new serial) while the search went on.
    bool TakeAnswer(const MWLRecord& entry);

private:
    std::unique_ptr<DICOMDataObject> query_;
    std::set<std::string> answered_;
};

}  // namespace ws
