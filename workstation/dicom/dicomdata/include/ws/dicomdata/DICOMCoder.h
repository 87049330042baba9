#pragma once
// The coder of data sets and Part-10 files: the element coder and decoder
// of the three uncompressed transfer syntaxes (implicit and explicit VR
// little endian, explicit VR big endian), encapsulated pixel data, the
// Part-10 file reader and writer with their meta information group, memory
// images, and the quick test whether some bytes look like DICOM. An
// association endpoint (dicomnet's PDU_Service) is a coder that links it to
// its socket.
//
// Failures are returned as false, with errorCode telling why; nothing is
// thrown. One thread at a time; the only shared state is the process-wide
// dictionary, which is only read.

#include "ws/dicomdata/Buffer.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/TransferSyntaxUID.h"
#include "ws/dicomdata/VR.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ws {

// Error codes the coder leaves in DICOMCoder::errorCode.
inline constexpr int kCoderNoError = 0;
// No data set, or out of memory.
inline constexpr int kCoderNoMemory = 200;
// A value or item longer than the bytes left, a stream cut short, or a write
// that the file refused.
inline constexpr int kCoderTooLong = 210;
// An unknown transfer syntax after the meta group, a stray (FFFE,xxxx) tag,
// items nested too deep, or compressed frames of an unknown encoding.
inline constexpr int kCoderBadStream = 211;

// What an error code means, for people; a failed read that left no code was
// refused before any element (no DICOM stream at all).
inline const char* CoderErrorText(int code) {
    switch (code) {
    case kCoderNoError: return "not a DICOM file";
    case kCoderNoMemory: return "out of memory";
    case kCoderTooLong: return "a value or item runs past the end of the data (cut short?)";
    case kCoderBadStream: return "malformed stream (unknown transfer syntax, stray item tag, or too deep)";
    default: return "unknown coder error";
    }
}

// File formats of DICOMCoder::WriteFile.
inline constexpr int kFileBareImplicit = 1;
inline constexpr int kFilePart10Implicit = 2;
inline constexpr int kFilePart10Explicit = 3;

// A Part-10 file: 128-byte preamble, then "DICM" at offset 128.
inline constexpr std::size_t kPreambleLength = 128;
inline constexpr std::size_t kPart10Prefix = 132;

// What a listing of a file shows beyond its data set (wsdcm dump): the meta
// group as read, the group lengths and the lengths of sequences and items as
// the stream held them, and the items encapsulated pixel data was stored
// in. Filled by a read while handed to DICOMCoder::RecordLayout; the keys
// are the data sets, elements and items of what was read, valid while they
// live.
struct StreamLayout {
    struct PixelItems {
        std::vector<std::uint8_t> offsetTable;
        std::vector<std::uint32_t> fragmentLengths;
    };
    DICOMDataObject meta;
    // Per data set (the one read, or an item): group -> group length value.
    std::unordered_map<const DICOMObject*, std::map<std::uint16_t, std::uint32_t>> groupLengths;
    std::unordered_map<const VR*, std::uint32_t> sequenceLengths;
    std::unordered_map<const DICOMObject*, std::uint32_t> itemLengths;
    std::unordered_map<const VR*, PixelItems> pixelItems;
};

// A file written under a temporary name beside its final path, its bytes
// on disk, waiting to take that name (DICOMCoder::WriteFilePending). Commit
// renames it and makes the name durable (its folder is synced); a pending
// file that is never committed is removed when it goes. One thread at a time.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Ready() const { return !temporary_.empty(); }
    const std::string& Path() const { return path_; }
    // True once the file has its final name, durably. Without `replace` a
    // file already under the name keeps it: the call fails, the temporary
    // stays as it is and NameWasTaken() says why. Without `syncFolder` the
    // name is given but not yet durable: the caller syncs the folder
    // (platform::SyncFolderOf) before relying on it.
    // Bytes written unsynced (WriteFileUnsynced) are synced first. A sealed
    // pool file keeps its pool name beside the final one (as Link).
    bool Commit(bool replace = true, bool syncFolder = true);
    bool NameWasTaken() const { return nameTaken_; }
    // The final name given as a second name of the file, its bytes synced
    // first: the temporary keeps its own name (a record of the arrival that
    // a restart can replay), and the file is readable under the final name
    // at once. Nothing is made durable. Without `replace` a file already
    // under the name keeps it (NameWasTaken); with it, the name is replaced
    // in one step (a second link renamed over it). False with
    // LinksUnsupported() where the file system has no hard links.
    bool Link(bool replace);
    bool LinksUnsupported() const { return linksUnsupported_; }
    // The temporary is let go without being removed; its name is returned.
    std::string Release();
    // Removes the temporary file (nothing happens to the final name).
    void Discard();

    // The temporary's own name.
    const std::string& TemporaryPath() const { return temporary_; }
    // The temporary takes a name that carries the length and a digest of
    // its bytes, so that a restart can tell it whole (IsWholeSealedFile)
    // whatever a crash left of it. The digest is of the bytes as written
    // (nothing is read back). Not yet durable: the caller syncs the
    // bytes (SyncBytes) and the folder (SyncFolderOf the temporary). A pool
    // file is sealed in its attribute and keeps its pool name alone (its
    // temporary name; durable since the pool was made) until its final one;
    // false with PoolUnsupported() where the file system refuses the
    // attribute, or the final name's folder lies on another file system.
    bool Seal();
    // The bytes on disk (once; a no-op for a file written synced). For a
    // file of the arrival pool: the inode's own sync (fsync), so that its
    // seal goes to the disk with it.
    bool SyncBytes();

    // A file written into a pool file (DICOMCoder::WriteFileIntoPool): an
    // empty file made beforehand in the storage folder whose name is
    // already durable. Its seal (length, digest and the final name below
    // the storage folder) goes in an extended attribute of the file
    // instead of its name: one sync of the file makes the arrival durable,
    // none of a folder. Its final name (Link, Commit) is a second name, and
    // the pool name stays until ReleaseNames.
    bool Pooled() const { return !pool_.empty(); }
    const std::string& PoolPath() const { return pool_; }
    // The file system refused what the pool needs (extended attributes, or
    // one file system for the storage folder and the final name's folder).
    bool PoolUnsupported() const { return poolUnsupported_; }
    // Every name the file still has but its final one (its sealed name,
    // its pool name), let go without being removed.
    std::vector<std::string> ReleaseNames();

private:
    friend class DICOMCoder;
    bool PlaceWithoutReplacing();
    bool SealPooled();
    std::string temporary_, path_;
    std::string pool_;
    // A pool file sealed in its attribute: its final name is a second one.
    bool poolSealed_ = false;
    unsigned long long poolDevice_ = 0;  // the pool file's file system
    bool nameTaken_ = false;
    bool linksUnsupported_ = false;
    bool poolUnsupported_ = false;
    bool synced_ = true;
    // The length and digest of the bytes as the coder wrote them.
    bool digestKnown_ = false;
    unsigned long long length_ = 0, digest_ = 0;
};

// True for the name of a pending file: one that was never committed, so its
// bytes may be incomplete (a crash or a failed store left it behind). A
// sealed one (PendingFile::Seal) is too.
bool IsPendingFileName(const std::string& path);
// A sealed pending file whose bytes are the whole of what was sealed.
bool IsWholeSealedFile(const std::string& path);
// The final name a pending file was written for (empty for another name).
std::string PendingFileTarget(const std::string& path);

// The seal of a pool file: the length and digest of its bytes and the
// final name it was written for, relative to the storage folder that
// holds the pool. Kept in the extended attribute kArrivalSealAttribute as
// "2 <length> <digest> <name digest>" (decimal numbers): the name is made
// again from the file's own object at a restart and must have that digest
// (ArrivalTargetDigest). So short a seal fits in the room an ext4 inode of
// 256 bytes keeps for attributes, and the file's sync writes no block of
// attributes. A file whose name was made up (DICOMObject::IsMadeUpFileName)
// cannot have it made again: its seal names it, "1 <length> <digest>
// <name>" (the name as written), the form an earlier version wrote for
// every file and which is read as well.
inline constexpr const char* kArrivalSealAttribute = "user.norvik.seal";
struct ArrivalSeal {
    unsigned long long length = 0, digest = 0;
    // The earlier form's name; empty in the present form, which carries
    // the name's digest instead.
    std::string target;
    unsigned long long targetDigest = 0;
};
std::string FormatArrivalSeal(const ArrivalSeal& seal);
// False for anything else than what FormatArrivalSeal makes; the target is
// taken as it stands (the caller checks where it leads).
bool ParseArrivalSeal(std::string_view text, ArrivalSeal& seal);
// The digest a seal carries of the final name below the storage folder
// (the first eight bytes of its BLAKE2b hash, as the bytes' digest).
unsigned long long ArrivalTargetDigest(std::string_view target);
// True for the name of a file of the arrival pool (kArrivalPoolPrefix and
// 1 to 32 hex digits); such a file is no object until it carries a seal.
inline constexpr std::string_view kArrivalPoolPrefix = ".arrival-";
bool IsArrivalPoolName(const std::string& path);
// The seal a pool file carries; false when it has none that parses.
bool ReadArrivalSeal(const std::string& path, ArrivalSeal& seal);
// True when the file's bytes are the whole of what its seal says.
bool MatchesArrivalSeal(const std::string& path, const ArrivalSeal& seal);
// Whether the file system of `path` (an existing file of the caller's)
// keeps user extended attributes: one is set on it and taken away again.
bool KeepsArrivalSeals(const std::string& path);
// From now on seals are refused as a file system without user extended
// attributes refuses them (ENOTSUP), or accepted again: for tests of the
// way without the pool.
void RefuseArrivalSeals(bool refuse);

class DICOMCoder : public LinkedBuffer {
public:
    // Items nested deeper than this are refused: real objects stay far
    // below it, and a hostile stream must not exhaust the stack.
    static constexpr int kMaxItemNesting = 128;
    // A header-only read decodes at most this much of a file after the
    // preamble, or of a memory image.
    static constexpr std::size_t kHeaderOnlyFileBytes = 10000;
    static constexpr std::size_t kHeaderOnlyMemoryBytes = 11000;

    DICOMCoder() = default;

    // Part-10 files (a preamble is optional when reading).
    bool ReadFile(const char* path, DICOMObject* dataSet, bool headerOnly);
    bool WriteFile(const char* path, int format, DICOMObject* dataSet, bool keepSource);
    // A Part-10 file whose data set is coded with `code` (100, 101 or 102;
    // compressed frames force 101 and the syntax of their encoding). The
    // bytes go to a temporary name beside path, reach the disk, and only
    // then take the final name; on any failure nothing is left behind.
    // Empties dataSet.
    bool WriteFileInCoding(const char* path, DICOMObject* dataSet, int code);
    // WriteFile up to the last step: the bytes are on disk under a temporary
    // name, and `pending` gives them the final name when committed. Lets a
    // caller make something else durable (a database row) meanwhile.
    bool WriteFilePending(const char* path, int format, DICOMObject* dataSet, bool keepSource, PendingFile& pending);
    // The same with the bytes not yet synced: the caller syncs them
    // (pending.SyncBytes, or Commit) beside other work.
    bool WriteFileUnsynced(const char* path, int format, DICOMObject* dataSet, bool keepSource, PendingFile& pending);
    // WriteFileUnsynced into the empty pool file `poolFile` (its folder is
    // the storage folder `path` lies in): pending.Seal() then seals it in
    // its attribute. On a failure the pool file is removed.
    bool WriteFileIntoPool(const char* path, const std::string& poolFile, int format, DICOMObject* dataSet,
                           bool keepSource, PendingFile& pending);
    bool ReadMemoryFile(const std::uint8_t* bytes, std::size_t length, DICOMObject* dataSet,
                        bool headerOnly);

    // Replaces the data set's meta group; false only for compressed frames
    // whose encoding cannot be named.
    bool AddMetaGroup(DICOMObject* dataSet, bool implicitForm);
    // Meta group, then the data set, without preamble (memory images).
    bool EncodeToBuffer(Buffer& buffer, DICOMObject* dataSet);

    // Appends to dataSet what the buffer holds, coded with `code`. With
    // switchAfterMeta the coding named by (0002,0010) takes over after the
    // meta group.
    bool ReadDataSet(Buffer& buffer, DICOMObject* dataSet, int code, bool switchAfterMeta,
                     bool headerOnly);
    // Pops, writes and frees every element of dataSet.
    bool WriteDataSet(DICOMObject* dataSet, Buffer& buffer, int code);
    bool WriteEncapsulatedPixelData(Buffer& buffer, DICOMObject* dataSet, VR* marker);
    bool ReadEncapsulatedPixelData(Buffer& buffer, DICOMObject* dataSet, VR* header);

    // The value representation the coder uses for an element.
    void ChooseVR(VR& element, bool overwrite) const;
    // The transfer syntax UID that names how a data set's compressed frames
    // are encoded: the one it was read in, else the one its first frame's
    // bytes show; null when neither tells.
    static const char* SyntaxOfCompressedFrames(DICOMObject& dataSet);

    // The transfer syntax named by the meta group of the last top-level
    // read (empty when it had none).
    const char* LastTransferSyntax() const { return lastSyntax_.text; }

    // Reads record their stream layout into `layout` (null: none).
    void RecordLayout(StreamLayout* layout) { layout_ = layout; }

    int errorCode = kCoderNoError;
    bool littleEndianInput = true;
    // Calling AE title of the association's request, copied into the meta
    // group of written files when not empty.
    char callingTitle[17] = {};

private:
    struct ReadLevel;
    struct WriteLevel;

    bool ReadElements(ReadLevel& level);
    int ReadOneElement(ReadLevel& level);
    bool SwitchCoding(ReadLevel& level, std::uint16_t& group);
    int ReadItemTag(ReadLevel& level, std::uint16_t element);
    int ReadItem(ReadLevel& level, std::uint32_t length);
    int ReadValue(ReadLevel& level, VR* element);
    int FinishHeaderOnly(ReadLevel& level);
    int Fail(int code) {
        errorCode = code;
        return 0;
    }

    bool WriteElements(WriteLevel& level);
    bool WriteElement(WriteLevel& level, VR* element);
    bool WriteGroupLength(WriteLevel& level, VR* element);
    bool WriteItems(WriteLevel& level, VR& element);
    void WriteValue(WriteLevel& level, VR& element, std::uint16_t wireVR);

    bool ReadFileOnce(const char* path, DICOMObject* dataSet, bool headerOnly, bool& readSomething);
    bool WriteCoded(const char* path, DICOMObject* dataSet, int code, bool part10, PendingFile& pending,
                    bool syncBytes = true, const std::string* poolFile = nullptr);
    bool WritePending(const char* path, int format, DICOMObject* dataSet, bool keepSource, PendingFile& pending,
                      bool syncBytes, const std::string* poolFile = nullptr);
    bool CodeIntoFile(std::FILE* file, DICOMObject* dataSet, int code, bool part10);
    bool AddMetaGroupFor(DICOMObject* dataSet, const char* syntax);

    UIDText lastSyntax_;
    StreamLayout* layout_ = nullptr;
};

// The quick test on the first 132 bytes of a stream or file.
bool LooksLikeDICOMStream(const std::uint8_t* first132Bytes);
bool LooksLikeDICOMFile(const char* path);

}  // namespace ws
