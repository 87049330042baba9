#pragma once
// A DICOM data set: groups in group order, each holding its elements in
// element order. Elements are pushed in any order and read out,
// destructively, in ascending (group, element) order, each group led by a
// freshly made group-length element. An operation that only looks at every
// element pops them into a scratch data set and pushes them back. Push, Find
// and Pop are logarithmic in the number of elements.
//
// Ownership: a pushed element belongs to the data set; Pop hands it (and each
// group-length element) to the caller. Item data sets belong to their element.
// No locks: one thread at a time.

#include "ws/dicomdata/UIDText.h"
#include "ws/dicomdata/VR.h"
#include "ws/dicomdata/VRGroupPQueue.h"
#include "ws/foundation/Array.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

class DateTimeSegment;
class DICOMCoder;
class XML;
struct PixelDescription;

// Element holding the tags of query keys added on the user's behalf, as the
// text "%u,%u,%u,%u,%u" of group * 65536 + element values.
inline constexpr std::uint16_t kHiddenKeysGroup = 0x7777;
inline constexpr std::uint16_t kHiddenKeysElement = 0x7777;

class DICOMObject {
public:
    using Groups = std::map<std::uint16_t, VRGroupPQueue*>;
    using ElementFunction = void (*)(VR* element, void* argument);

    DICOMObject() = default;
    // Deep copy; the source is walked and restored, so it cannot be const.
    explicit DICOMObject(DICOMObject& other);
    virtual ~DICOMObject();
    DICOMObject& operator=(const DICOMObject&) = delete;

    virtual bool IsCommand() const { return false; }
    // 0 when refused; the item is then deleted when freeOnFailure is set.
    virtual int AddSequenceItem(DICOMObject* item, bool freeOnFailure);
    // 1 accepted (the data set owns it), 0 refused (still the caller's).
    // An element whose tag is already in the data set takes the place of
    // the one there, which is freed: a data set holds one element per tag.
    virtual int Push(VR* element);
    virtual int Reset();
    // The next element in (group, element) order, or null when empty.
    virtual VR* Pop();

    bool PrepareReadOut();
    VR* Find(std::uint16_t group, std::uint16_t element);
    bool GetString(char* buffer, std::size_t size, std::uint16_t group, std::uint16_t element);
    std::uint16_t GetUShort(std::uint16_t group, std::uint16_t element);
    bool GetDateRange(DateTimeSegment& range, std::uint16_t group, std::uint16_t element, int kind);
    // Into a 65-byte buffer: at most 64 characters, zero-filled.
    bool GetSOPInstanceUID(char* buffer);
    bool GetStudyInstanceUID(char* buffer);
    bool GetSeriesInstanceUID(char* buffer);

    bool Copy(DICOMObject& source);
    bool CopyTemplate(DICOMObject& values, DICOMObject* templateSet);
    void ForEachElement(ElementFunction function, void* argument);
    std::uint32_t ComputeLength();
    // Adds the query keys a user did not ask for (each when given, definite
    // and absent from the data set) and lists them in the hidden-keys element
    // so that RemoveHiddenKeys strips them from the answers. studyDate is the
    // study date range in DICOM form (empty when the query has no range).
    // False when nothing was added.
    bool AddHiddenKeys(const char* patientID, const char* patientName, const char* studyDate);
    void RemoveHiddenKeys();
    // The tags (group * 65536 + element) the hidden-keys element lists; none
    // when it is absent or cannot be read.
    std::vector<std::uint32_t> HiddenKeyTags();

    // Data-set utilities (see DataSetUtilities.h for the settings they use).
    // Identity: the arrival normalisation; true when it made up or filled in
    // a key, a name or the institution. `coerced`, when given, is set when
    // anything the object came with changed or was added (wildcards made
    // safe and a corrected Modality included): a store that changes what it
    // was sent says so.
    bool CompleteIdentity(bool* coerced = nullptr);
    // De-identification with keyed values; each item gets its own Image
    // Type "ANONYMIZED".
    void Anonymize();
    bool IsAnonymized();
    // Modality (two upper-case letters, "OT" when unknown) and SOP class.
    std::string GetModality();
    bool GetSOPClassUID(char* buffer, bool commandForm);
    bool IsWorklistQuery();
    // "dcm", "dcma", "dcmc" or "dcmca" by compression and anonymisation.
    const char* GetFileExtension();
    // The file name of the object: its whole SOP Instance UID when that
    // passes the UID check (never cut, nothing taken off as an extension),
    // else a made-up name (false); then "." and the extension.
    bool MakeFileName(char* buffer, std::size_t size);
    // Whether a file name (without its folder) is one MakeFileName made up:
    // the object cannot make it again.
    static bool IsMadeUpFileName(std::string_view name);
    bool SetPixelData(const PixelDescription& description);
    // Decodes compressed frames and, with quality above 0, codes the pixel
    // data again with the codec and quality of the codec dispatch (through
    // the installed IPixelTranscoder, dicomdata/PixelTranscoder.h). True
    // without pixel data, and for native pixel data with quality 0 or
    // below. When only the coding fails the data set keeps the decoded
    // pixel data; `error` (optional) says why it failed.
    bool Recompress(int quality, int codec, std::string* error = nullptr);
    bool GetOrientationLabels(char labels[4][4]);
    // Appends the summary of a command set, or the study report of a data
    // set, to a text file.
    bool AppendDump(const char* path);
    bool FillCornerTexts(XML& texts, XML& templates);

    bool IsReadingOut() const { return readOut; }
    std::uint32_t Length() const { return length; }
    // The groups in push mode, in group order (empty during a read-out), and
    // the group being read out: for walks that must not disturb the data set.
    const Groups& PushedGroups() const { return groups; }
    VRGroupPQueue* ReadingGroup() const { return readGroup; }

    // Part-10 files and memory images (the coder is a DICOMCoder; a
    // temporary one is made when none is given). SaveFile formats: 1 bare
    // data set in implicit VR little endian, 2 Part-10 with implicit VR, any
    // other Part-10 with explicit VR little endian; compressed frames are
    // always written as 3. Without keepSource the data set is emptied.
    bool LoadFile(const char* path, bool headerOnly, DICOMCoder* service = nullptr);
    bool SaveFile(const char* path, bool keepSource, DICOMCoder* service = nullptr, int format = 3);
    bool LoadFromMemory(const std::uint8_t* bytes, std::size_t byteCount, bool headerOnly,
                        DICOMCoder* service = nullptr);
    // The coded bytes in one new std::malloc block; the byte count, -1 on
    // failure, 0 for a null pointer. Empties the data set.
    long SaveToMemory(std::uint8_t** bytes, DICOMCoder* service = nullptr);
    // With (0002,0001) present, moves every group-0002 element into meta (or
    // frees them when meta is null).
    void SplitMetaGroup(DICOMObject* meta);
    bool HasCompressedFrames();

    // The transfer syntax the data set was read in (empty when not read from
    // a file or stream); it names the encoding of compressed frames.
    const char* TransferSyntaxUID() const { return transferSyntax.text; }
    void SetTransferSyntaxUID(const char* uid) { transferSyntax.Set(uid); }

    // Pops every element, lets `visit` decide whether to keep it (true) and
    // pushes the kept ones back; group lengths are dropped on the way.
    template <typename Visit>
    void WalkAndRestore(Visit visit);

protected:
    bool readOut = false;
    std::uint32_t length = 0;
    VR* lastPushed = nullptr;
    VRGroupPQueue* readGroup = nullptr;
    VRGroupPQueue* pushGroup = nullptr;
    Groups groups;        // push mode; the groups are ours
    Groups readQueue;     // read-out mode: the groups not yet reached
    UIDText transferSyntax;

private:
    VRGroupPQueue* GroupFor(std::uint16_t group);
    void ReplaceElement(VRGroupPQueue& group, VR* old, VR* element);
    VR* StartNextGroup();
    void RestoreFrom(DICOMObject& scratch);
    bool GetUID(char* buffer, std::uint16_t group, std::uint16_t element);
};

class DICOMDataObject : public DICOMObject {
public:
    DICOMDataObject() = default;
};

class DICOMCommandObject : public DICOMObject {
public:
    DICOMCommandObject() = default;
    bool IsCommand() const override { return true; }
};

template <typename Visit>
void DICOMObject::WalkAndRestore(Visit visit) {
    DICOMObject scratch;
    while (VR* element = Pop()) {
        if (element->element == 0x0000 || !visit(element)) {
            delete element;
            continue;
        }
        scratch.Push(element);
    }
    RestoreFrom(scratch);
}

}  // namespace ws
