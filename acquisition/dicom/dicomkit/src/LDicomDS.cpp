/*
 * Puts a DCMTK file object and the transfer syntax of its data set behind plain calls to load,
 * save, recode, walk and change a DICOM data set. Loading resets the object, checks the nesting in
 * the raw bytes, lets the toolkit parse, and for whole files matches the record offsets; a failure
 * leaves an empty data set. Element handles are pointers to the toolkit's own objects, owned by
 * the tree, so they die with their element, with a reset and with a new load. Value getters and
 * setters pass the handle through one check that refuses null, sequences and items.
 */
#include "acq/dicomkit/LDicomDS.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>

#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "DatasetImpl.h"
#include "DirectoryOffsets.h"
#include "NestingScan.h"
#include "platform/AtomicFile.h"

namespace dicomkit {

// Registration is global to the process. A thread that comes while another is in here waits until
// the set-up is done, so no caller goes on with half the decoders.
void EnsureToolkit() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

// Codes through a window of 65536 bytes: when it is full, write() returns EC_StreamNotifyClient,
// the bytes are moved out and the next call goes on where the last one stopped. A data set of
// 150000 bytes takes at least three rounds. The bytes are appended; `out` is not cleared first.
OFCondition WriteDataSet(DcmDataset& dataset, E_TransferSyntax xfer, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> chunk(65536);
    DcmOutputBufferStream stream(chunk.data(), static_cast<offile_off_t>(chunk.size()));
    // Resets the transfer state kept in the elements. Without it, elements written before would
    // count as done and be left out.
    dataset.transferInit();
    OFCondition status;
    do {
        status = dataset.write(stream, xfer, EET_ExplicitLength, nullptr);
        void* written = nullptr;
        offile_off_t length = 0;
        // Comes before the status is tested, so the last, partly filled window is moved out too.
        stream.flushBuffer(written, length);
        const auto* bytes = static_cast<const std::uint8_t*>(written);
        out.insert(out.end(), bytes, bytes + length);
    } while (status == EC_StreamNotifyClient);
    dataset.transferEnd();
    return status;
}

namespace {

// What the toolkit writes goes straight to the end of a byte vector: a file
// is coded once, into the bytes that are handed on, with no buffer between.
class AppendingConsumer final : public DcmConsumer {
public:
    explicit AppendingConsumer(std::vector<std::uint8_t>& out) : out_(out) {}
    OFBool good() const override { return status_.good(); }
    OFCondition status() const override { return status_; }
    OFBool isFlushed() const override { return OFTrue; }
    // A vector has no fixed end, so 1 GiB of room is reported for as long as nothing failed. After
    // a failure the room is zero and the toolkit stops writing.
    offile_off_t avail() const override { return status_.good() ? kMostPerWrite : 0; }
    offile_off_t write(const void* buffer, offile_off_t length) override {
        if (status_.bad() || length <= 0) return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // The failed allocation becomes a status here, so that no exception has to pass through
        // the toolkit's writer.
        try {
            out_.insert(out_.end(), bytes, bytes + length);
        } catch (const std::bad_alloc&) {
            status_ = EC_MemoryExhausted;
            return 0;
        }
        return length;
    }
    void flush() override {}

private:
    static constexpr offile_off_t kMostPerWrite = offile_off_t{1} << 30;
    std::vector<std::uint8_t>& out_;
    OFCondition status_ = EC_Normal;
};

// The base class is given the address of consumer_ before that member is built, so its constructor
// may keep the pointer but not use it. The toolkit's own buffer stream is put together in the same
// way.
class AppendingStream final : public DcmOutputStream {
public:
    explicit AppendingStream(std::vector<std::uint8_t>& out) : DcmOutputStream(&consumer_), consumer_(out) {}

private:
    AppendingConsumer consumer_;
};

// Turns kinds that exist only inside the toolkit into standard ones, for example "US or SS" into
// US, so that the switches on VR below need no cases for them.
DcmEVR ValidEVR(const DcmObject* object) { return DcmVR(object->getVR()).getValidEVR(); }

// An item of a sequence; the toolkit reads those of a DICOMDIR's record
// sequence as directory records, items all the same.
bool IsItemObject(const DcmObject* object) {
    const DcmEVR kind = object->ident();
    return kind == EVR_item || kind == EVR_dirRecord;
}

// The kinds whose objects derive from DcmItem. A cast to DcmItem* is right for these and wrong for
// a sequence.
bool IsContainer(const DcmObject* object) {
    const DcmEVR kind = object->ident();
    return IsItemObject(object) || kind == EVR_dataset || kind == EVR_metainfo;
}

// The toolkit's VR from our two-letter code (EVR_UNKNOWN for a bad code).
DcmEVR EvrFromCode(std::uint16_t code) {
    // The first letter is in the high byte: 0x5553 gives "US".
    const char name[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
    return DcmVR(name).getEVR();
}

std::uint16_t CodeFromEvr(DcmEVR evr) {
    const char* name = DcmVR(evr).getValidVRName();
    // Kinds without a two-letter name are reported as UN, so callers get a code they can pass on.
    if (name == nullptr || name[0] == 0 || name[1] == 0) return vr::UN;
    return VrCode(name);
}

bool IsOneOf(DcmEVR evr, std::initializer_list<DcmEVR> kinds) {
    for (DcmEVR kind : kinds)
        if (evr == kind) return true;
    return false;
}

void CollectChildren(DcmObject* container, std::vector<DcmObject*>& out) {
    for (DcmObject* child = container->nextInContainer(nullptr); child != nullptr;
         child = container->nextInContainer(child))
        out.push_back(child);
}

// Depth-first order of every element below `container`, items included.
void CollectTree(DcmObject* container, std::vector<DcmObject*>& out) {
    for (DcmObject* child = container->nextInContainer(nullptr); child != nullptr;
         child = container->nextInContainer(child)) {
        // The parent goes in before what it holds, which gives the order of the elements in a
        // file. The recursion is as deep as the nesting of the data set.
        out.push_back(child);
        if (child->ident() == EVR_SQ || IsItemObject(child)) CollectTree(child, out);
    }
}

// A decimal string of at most 16 characters, as DS demands.
std::string FormatDecimal(double value) {
    // Starts at 10 significant digits and drops one at a time until the text fits. For
    // -1.2345678912e-100, ten digits give "-1.234567891e-100" with 17 characters, nine give
    // "-1.23456789e-100" with 16, and that is returned.
    char text[64];
    for (int precision = 10; precision > 0; --precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::string_view(text).size() <= 16) return text;
    }
    std::snprintf(text, sizeof text, "%.1e", value);
    return text;
}

// The backslash is DICOM's separator, so a value that contains one itself counts as two
// afterwards. No values give an empty text, and an empty value in the middle keeps its place
// between two separators.
std::string JoinValues(std::span<const std::string> values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined += '\\';
        joined += values[i];
    }
    return joined;
}

int Result(const OFCondition& status) { return status.good() ? kSuccess : kErrorElement; }

}  // namespace

LDicomDS::LDicomDS() : impl_(std::make_unique<Impl>()) { EnsureToolkit(); }
LDicomDS::~LDicomDS() = default;
// A moved-from object has no impl_ left, so it can be assigned to or destroyed but not asked
// anything.
LDicomDS::LDicomDS(LDicomDS&&) noexcept = default;
LDicomDS& LDicomDS::operator=(LDicomDS&&) noexcept = default;

// The toolkit's copy is deep: handles from this object do not belong to the clone. The record
// offsets stay right because the copy has the same items in the same order.
LDicomDS LDicomDS::Clone() const {
    LDicomDS copy;
    copy.impl_->file = std::make_unique<DcmFileFormat>(*impl_->file);
    copy.impl_->xfer = impl_->xfer;
    copy.impl_->recordOffsets = impl_->recordOffsets;
    return copy;
}

// Handles given out earlier point into the old file object and are dead after this.
void LDicomDS::ResetDS() {
    impl_->file = std::make_unique<DcmFileFormat>();
    impl_->xfer = EXS_LittleEndianExplicit;
    impl_->recordOffsets.reset();
}

bool LDicomDS::IsEmpty() const { return impl_->dataset().card() == 0 && impl_->meta().card() == 0; }

namespace {

// The toolkit's reading of a file it is given by name, every value read
// into memory (the caller may save over the file it read).
int ParseNamed(LDicomDS::Impl& impl, const char* name, E_TransferSyntax xfer, E_FileReadMode mode) {
    OFCondition status = EC_IllegalCall;
    bool loaded = false;
    try {
        // loadFile leaves values longer than DCM_MaxReadLength in the file for later. The second
        // call fetches them now, while the name still leads to an open descriptor; the callers
        // close it right after.
        status = impl.file->loadFile(name, xfer, EGL_noChange, DCM_MaxReadLength, mode);
        loaded = status.good() && impl.file->loadAllDataIntoMemory().good();
    } catch (const std::exception&) {
        // DCMTK 3.6.7 can throw from inside its reader on damaged directory
        // records (a text verify past the value's end): a damaged file.
        status = EC_IllegalCall;
    }
    if (!loaded) return status == EC_InvalidFilename ? kErrorFileOpen : kErrorFileFormat;
    impl.xfer = impl.dataset().getOriginalXfer();
    // Implicit little endian is DICOM's default when no other syntax is known.
    if (impl.xfer == EXS_Unknown) impl.xfer = EXS_LittleEndianImplicit;
    return kSuccess;
}

// Bytes in memory read by the toolkit as a file, through an anonymous one:
// the toolkit then checks every declared length against what is really
// there before it allocates a value, as it does for files on disk.
int ParseBytes(LDicomDS::Impl& impl, std::span<const std::uint8_t> bytes, E_TransferSyntax xfer,
               E_FileReadMode mode) {
    const int fd = ::memfd_create("dicomkit-load", MFD_CLOEXEC);
    if (fd < 0) return kErrorMemory;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A short write is continued. An error ends the loop, and the count then differs from the
        // size, which is reported as a lack of memory since the file lives there. Opening the
        // /proc name later starts at offset 0, so the position left by these writes does not
        // matter.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const int result = written == bytes.size()
                           ? ParseNamed(impl, ("/proc/self/fd/" + std::to_string(fd)).c_str(), xfer, mode)
                           : kErrorMemory;
    ::close(fd);
    // The caller named no file, so a failure to open the one made here is reported as a bad
    // format.
    return result == kErrorFileOpen ? kErrorFileFormat : result;
}

int NestingResult(nesting::Verdict verdict) {
    switch (verdict) {
    case nesting::Verdict::kWithin: return kSuccess;
    case nesting::Verdict::kTooDeep:
    case nesting::Verdict::kDamaged: return kErrorFileFormat;
    case nesting::Verdict::kNoMemory: return kErrorMemory;
    }
    return kErrorFileFormat;
}

// Every byte of an open file, read once for the nesting check.
bool ReadWhole(int fd, std::vector<std::uint8_t>& bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size < 0) return false;
    try {
        // The size is taken once: bytes added to the file after this are not read.
        bytes.resize(static_cast<std::size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the position of the descriptor alone, and a read broken off by a signal is
        // tried again.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);  // a file that shrank meanwhile: what it holds now
    return true;
}

DcmSequenceOfItems* RecordSequence(const LDicomDS::Impl& impl) {
    DcmSequenceOfItems* sequence = nullptr;
    return impl.dataset().findAndGetSequence(DCM_DirectoryRecordSequence, sequence).good() ? sequence : nullptr;
}

// The offsets of the record items count only when they are the items the
// toolkit read: as many, in the same order.
void PlaceRecords(LDicomDS::Impl& impl, std::optional<std::vector<std::uint32_t>> offsets) {
    // With 12 offsets but 11 items the list is dropped, and record links then lead nowhere instead
    // of to the wrong item. A data set without the sequence counts as zero items, which an empty
    // list matches.
    const DcmSequenceOfItems* sequence = RecordSequence(impl);
    const unsigned long items = sequence != nullptr ? sequence->card() : 0;
    if (offsets && offsets->size() != items) offsets.reset();
    impl.recordOffsets = std::move(offsets);
}

}  // namespace

int LDicomDS::LoadDS(const std::filesystem::path& path, unsigned /*flags*/) {
    ResetDS();
    std::error_code error;
    // Keeps directories, devices and pipes out; opening a pipe could block until a writer comes.
    if (!std::filesystem::is_regular_file(path, error)) return kErrorFileOpen;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kErrorFileOpen;
    // The toolkit reads the same open file that was checked, whatever
    // happens to the name meanwhile.
    int result = kErrorMemory;
    std::optional<std::vector<std::uint32_t>> recordOffsets;
    {
        // This block ends before the toolkit parses, so the raw bytes are freed and a large file
        // is not held in memory twice.
        std::vector<std::uint8_t> bytes;
        if (ReadWhole(fd, bytes)) result = NestingResult(nesting::ScanFile(bytes, kMaxItemNesting));
        if (result == kSuccess) recordOffsets = directory::RecordItemOffsets(bytes);
    }
    if (result == kSuccess) result = ParseNamed(*impl_, ("/proc/self/fd/" + std::to_string(fd)).c_str(), EXS_Unknown,
                                                ERM_autoDetect);
    // Has to follow the parse, as the offsets are compared with the items the toolkit made.
    if (result == kSuccess) PlaceRecords(*impl_, std::move(recordOffsets));
    ::close(fd);
    // Clears whatever a broken parse left behind, so a failed load is seen as an empty data set.
    if (result != kSuccess) ResetDS();
    return result == kErrorFileOpen ? kErrorFileFormat : result;
}

// The same steps as for a path. The values are read into the toolkit's own memory, so the caller
// may free the bytes afterwards.
int LDicomDS::LoadDS(std::span<const std::uint8_t> fileBytes) {
    ResetDS();
    int result = NestingResult(nesting::ScanFile(fileBytes, kMaxItemNesting));
    if (result == kSuccess) result = ParseBytes(*impl_, fileBytes, EXS_Unknown, ERM_autoDetect);
    if (result == kSuccess) PlaceRecords(*impl_, directory::RecordItemOffsets(fileBytes));
    if (result != kSuccess) ResetDS();
    return result;
}

// For a bare data set, as it comes in a network message: there is no preamble and no meta
// information, so the transfer syntax has to be told from outside.
int LDicomDS::LoadDataSet(std::span<const std::uint8_t> bytes, std::string_view transferSyntaxUid) {
    ResetDS();
    const E_TransferSyntax xfer = DcmXfer(std::string(transferSyntaxUid).c_str()).getXfer();
    if (xfer == EXS_Unknown) return kErrorTransferSyntax;
    // Set before the empty case returns, so a data set without elements still knows its syntax. A
    // parse sets it again from what was read.
    impl_->xfer = xfer;
    if (bytes.empty()) return kSuccess;  // a message whose data set holds no element
    int result = NestingResult(nesting::ScanDataSet(bytes, xfer, kMaxItemNesting));
    if (result == kSuccess) result = ParseBytes(*impl_, bytes, xfer, ERM_dataset);
    if (result != kSuccess) ResetDS();
    return result;
}

// The meta information is rebuilt in place, so the held file changes although the method is const.
// Two threads must not save the same object at once.
int LDicomDS::SaveDS(std::vector<std::uint8_t>& fileBytes) const {
    fileBytes.clear();
    DcmFileFormat& file = *impl_->file;
    const E_TransferSyntax xfer = impl_->xfer;
    if (impl_->dataset().card() == 0) return kErrorParameter;
    // False when the pixel data is not at hand in the wanted form; nothing is decoded or encoded
    // here.
    if (!impl_->dataset().canWriteXfer(xfer)) return kErrorTransferSyntax;

    // The toolkit would put its own identity into (0002,0012) and (0002,0013);
    // a caller's values stay.
    DcmMetaInfo& meta = impl_->meta();
    // Copies are needed, because validateMetaInfo replaces both elements in the file.
    OFString implementationClass, implementationVersion;
    meta.findAndGetOFString(DCM_ImplementationClassUID, implementationClass);
    meta.findAndGetOFString(DCM_ImplementationVersionName, implementationVersion);
    // The meta information always names the data set it is written with,
    // also after a loaded file was given another SOP instance UID.
    delete meta.remove(DCM_MediaStorageSOPClassUID);
    // remove() hands over the element, or null when there is none, and deleting null does nothing.
    // With both UIDs gone, the validation has to take them from the data set.
    delete meta.remove(DCM_MediaStorageSOPInstanceUID);
    if (file.validateMetaInfo(xfer, EWM_fileformat).bad()) return kErrorFileFormat;
    if (!implementationClass.empty()) meta.putAndInsertString(DCM_ImplementationClassUID, implementationClass.c_str());
    if (!implementationVersion.empty())
        meta.putAndInsertString(DCM_ImplementationVersionName, implementationVersion.c_str());
    // The strings put back can differ in length from the toolkit's, so the group length can be
    // right only when it is computed after them.
    meta.computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit, EET_ExplicitLength);

    // Room for the whole file at once (the preamble and its mark besides the
    // coded lengths), so the pixels are not moved again as the bytes grow.
    try {
        // 132 is the 128-byte preamble and the four bytes of "DICM". Failing to reserve is no
        // error, since the vector can still grow.
        fileBytes.reserve(std::size_t{file.calcElementLength(xfer, EET_ExplicitLength)} + 132);
    } catch (const std::exception&) {
        // The bytes grow as they are written.
    }
    AppendingStream stream(fileBytes);
    file.transferInit();
    OFCondition status;
    // After a failed allocation the stream has no room left and the toolkit would ask for more
    // again and again; stream.good() ends the loop then.
    do {
        status = file.write(stream, xfer, EET_ExplicitLength, nullptr, EGL_recalcGL, EPD_noChange, 0, 0, 0,
                            EWM_dontUpdateMeta);
    } while (status == EC_StreamNotifyClient && stream.good());
    file.transferEnd();
    return status.good() && stream.good() ? kSuccess : kErrorFileWrite;
}

int LDicomDS::SaveDS(const std::filesystem::path& path, unsigned flags) const {
    return SaveDS(path, flags, nullptr);
}

// systemError stays 0 unless writing to disk failed, so an error result with 0 means that the data
// set could not be coded.
int LDicomDS::SaveDS(const std::filesystem::path& path, unsigned /*flags*/, int* systemError) const {
    if (systemError != nullptr) *systemError = 0;
    std::vector<std::uint8_t> bytes;
    // The file is coded completely before the path is touched. A data set that cannot be saved
    // leaves an existing file as it was.
    if (const int result = SaveDS(bytes); result != kSuccess) return result;
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Every file saved here is the station's own (storage, spool, presentation
    // states) and holds patient data: 0600 when new, a replaced one keeps its mode.
    const platform::AtomicWriteResult written = platform::WriteFileAtomically(path, data, {.mode = 0600});
    if (written) return kSuccess;
    if (systemError != nullptr) *systemError = written.error;
    return kErrorFileWrite;
}

std::string LDicomDS::GetTransferSyntax() const { return DcmXfer(impl_->xfer).getXferID(); }

// Asks without converting anything; an unknown UID gives false.
bool LDicomDS::CanWriteTransferSyntax(std::string_view transferSyntaxUid) const {
    const DcmXfer xfer(std::string(transferSyntaxUid).c_str());
    return xfer.getXfer() != EXS_Unknown && impl_->dataset().canWriteXfer(xfer.getXfer(), impl_->xfer);
}

int LDicomDS::ChangeTransferSyntax(std::string_view transferSyntaxUid) {
    const DcmXfer xfer(std::string(transferSyntaxUid).c_str());
    // Implicit big endian is known to the toolkit but is no transfer syntax of DICOM.
    if (xfer.getXfer() == EXS_Unknown || xfer.getXfer() == EXS_BigEndianImplicit) return kErrorTransferSyntax;
    DcmDataset& dataset = impl_->dataset();
    // chooseRepresentation brings the pixel data into the new form, decoding it if needed, and
    // canWriteXfer confirms that the whole data set can be coded that way. The kept syntax changes
    // after both succeed, so a refused change does not alter how the data set is saved.
    if (dataset.chooseRepresentation(xfer.getXfer(), nullptr).bad() || !dataset.canWriteXfer(xfer.getXfer()))
        return kErrorTransferSyntax;
    impl_->xfer = xfer.getXfer();
    return kSuccess;
}

// -- Character set ---------------------------------------------------------

namespace {
constexpr char kUtf8CharacterSet[] = "ISO_IR 192";
}

int LDicomDS::ConvertToUtf8() {
    OFString declared;
    impl_->dataset().findAndGetOFStringArray(DCM_SpecificCharacterSet, declared);
    // Without a declaration the text counts as plain ASCII, which is valid UTF-8 already. The
    // declaration is read with its values joined, so a list of several sets is compared as a whole
    // and goes on to the conversion.
    if (declared.empty() || declared == kUtf8CharacterSet) return kSuccess;
    return impl_->dataset().convertToUTF8().good() ? kSuccess : kErrorElement;
}

// Adds the declaration but converts no text, so the bytes in the data set must be UTF-8 already.
// Plain ASCII stays undeclared, and a declared set is not overridden.
void LDicomDS::DeclareUtf8IfNeeded() {
    DcmDataset& dataset = impl_->dataset();
    OFString declared;
    dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, declared);
    if (declared.empty() && dataset.containsExtendedCharacters(OFFalse))
        dataset.putAndInsertString(DCM_SpecificCharacterSet, kUtf8CharacterSet);
}

// -- Elements -----------------------------------------------------------

pDICOMELEMENT LDicomDS::FindFirstElement(pDICOMELEMENT parent, std::uint32_t tag, bool tree) const {
    const DcmTagKey key(TagGroup(tag), TagElement(tag));
    // Group 0002 lives in the meta information and not in the data set, so a search from the top
    // for such a tag goes there and `tree` has no effect.
    if (parent == nullptr && TagGroup(tag) == 0x0002) {
        DcmElement* element = nullptr;
        return impl_->meta().findAndGetElement(key, element).good() ? ToHandle(element) : nullptr;
    }
    DcmObject* level = parent != nullptr ? ToObject(parent) : &impl_->dataset();
    std::vector<DcmObject*> candidates;
    if (tree)
        CollectTree(level, candidates);
    else
        CollectChildren(level, candidates);
    // The first match in file order wins, so with `tree` one inside an early sequence comes before
    // one further on at the top level. Directly under a sequence there are items alone, and
    // without `tree` nothing is found there.
    for (DcmObject* candidate : candidates)
        if (!IsItemObject(candidate) && candidate->getTag() == key) return ToHandle(candidate);
    return nullptr;
}

pDICOMELEMENT LDicomDS::FindNextElement(pDICOMELEMENT element, bool tree) const {
    if (element == nullptr) return nullptr;
    DcmObject* current = ToObject(element);
    const DcmTagKey key = current->getTag();
    std::vector<DcmObject*> order;
    // The order covers the whole data set, not the parent a search may have started from, so a
    // tree search begun inside an item can go on beyond it. Elements of the meta information are
    // not in this order and have no next match.
    if (tree) {
        CollectTree(&impl_->dataset(), order);
    } else if (DcmObject* level = current->getParent()) {
        CollectChildren(level, order);
    }
    bool passed = false;
    // `passed` is set after the test for a match, so the current element cannot return itself. The
    // list is built anew in each call, which makes a loop over many matches costly in a large data
    // set.
    for (DcmObject* candidate : order) {
        if (passed && !IsItemObject(candidate) && candidate->getTag() == key) return ToHandle(candidate);
        if (candidate == current) passed = true;
    }
    return nullptr;
}

pDICOMELEMENT LDicomDS::GetFirstElement(pDICOMELEMENT parent) const {
    if (parent == nullptr) {
        DcmObject* first = impl_->meta().nextInContainer(nullptr);
        return ToHandle(first != nullptr ? first : impl_->dataset().nextInContainer(nullptr));
    }
    DcmObject* object = ToObject(parent);
    // Only sequences and items have something below them; a plain value gives null, which ends a
    // recursive walk.
    if (object->ident() != EVR_SQ && !IsItemObject(object)) return nullptr;
    return ToHandle(object->nextInContainer(nullptr));
}

pDICOMELEMENT LDicomDS::GetNextElement(pDICOMELEMENT element) const {
    if (element == nullptr) return nullptr;
    DcmObject* object = ToObject(element);
    DcmObject* level = object->getParent();
    if (level == nullptr) return nullptr;
    // The place is found from the element itself, so a loop that deletes has to fetch the next
    // element first.
    DcmObject* next = level->nextInContainer(object);
    // The meta information comes first, then the data set, as in the file.
    if (next == nullptr && level->ident() == EVR_metainfo) next = impl_->dataset().nextInContainer(nullptr);
    return ToHandle(next);
}

pDICOMELEMENT LDicomDS::GetParentElement(pDICOMELEMENT element) const {
    if (element == nullptr) return nullptr;
    DcmObject* level = ToObject(element)->getParent();
    // Null stands for the top level, the same meaning a null parent has in the other calls.
    if (level == nullptr || level->ident() == EVR_dataset || level->ident() == EVR_metainfo) return nullptr;
    return ToHandle(level);
}

pDICOMELEMENT LDicomDS::InsertElement(pDICOMELEMENT parent, std::uint32_t tag, std::uint16_t vrCode) {
    const DcmTagKey key(TagGroup(tag), TagElement(tag));
    if (parent != nullptr && ToObject(parent)->ident() == EVR_SQ) {
        // A sequence holds items and nothing else. The new item goes to the end, and vrCode is not
        // used.
        if (tag != kTagItem) return nullptr;
        auto* sequence = static_cast<DcmSequenceOfItems*>(ToObject(parent));
        auto* item = new DcmItem();
        // On success the sequence owns the item; deleting it is right only when append refused it.
        if (sequence->append(item).bad()) {
            delete item;
            return nullptr;
        }
        return ToHandle(item);
    }
    DcmItem* level = nullptr;
    if (parent == nullptr)
        level = TagGroup(tag) == 0x0002 ? static_cast<DcmItem*>(&impl_->meta()) : &impl_->dataset();
    else if (IsContainer(ToObject(parent)))
        level = static_cast<DcmItem*>(ToObject(parent));
    if (level == nullptr || tag == kTagItem) return nullptr;

    // An element that is already there is returned with its value and its own VR, even when vrCode
    // names another one. Callers can therefore set a value without asking first whether the
    // element exists.
    for (DcmObject* child = level->nextInContainer(nullptr); child; child = level->nextInContainer(child))
        if (child->getTag() == key) return ToHandle(child);

    const DcmEVR evr = EvrFromCode(vrCode);
    if (evr == EVR_UNKNOWN) return nullptr;
    // The VR comes from the caller and not from the dictionary, which lets private tags be made as
    // well.
    DcmTag dcmTag(key, DcmVR(evr));
    DcmElement* element = nullptr;
    if (evr == EVR_SQ)
        element = new DcmSequenceOfItems(dcmTag);
    else if (DcmItem::newDicomElement(element, dcmTag).bad())
        element = nullptr;
    if (element == nullptr) return nullptr;
    // OFFalse forbids replacing an element. Ownership passes on success alone, hence the delete in
    // the other case.
    if (level->insert(element, OFFalse).bad()) {
        delete element;
        return nullptr;
    }
    return ToHandle(element);
}

int LDicomDS::DeleteElement(pDICOMELEMENT element) {
    if (element == nullptr) return kErrorParameter;
    DcmObject* object = ToObject(element);
    DcmObject* level = object->getParent();
    if (level == nullptr) return kErrorElement;
    // remove() takes the object out of its parent and hands it over, and the delete frees it with
    // everything below it. Handles to the element and to anything inside it are dead afterwards.
    DcmObject* removed = nullptr;
    if (level->ident() == EVR_SQ)
        removed = static_cast<DcmSequenceOfItems*>(level)->remove(static_cast<DcmItem*>(object));
    else if (IsContainer(level))
        removed = static_cast<DcmItem*>(level)->remove(object);
    if (removed == nullptr) return kErrorElement;
    delete removed;
    return kSuccess;
}

std::uint32_t LDicomDS::GetElementTag(pDICOMELEMENT element) {
    if (element == nullptr) return 0;
    DcmObject* object = ToObject(element);
    if (IsItemObject(object)) return kTagItem;
    return Tag(object->getGTag(), object->getETag());
}

std::uint16_t LDicomDS::GetElementVR(pDICOMELEMENT element) {
    if (element == nullptr) return 0;
    DcmObject* object = ToObject(element);
    if (IsItemObject(object)) return 0;
    return CodeFromEvr(ValidEVR(object));
}

std::uint32_t LDicomDS::GetElementLength(pDICOMELEMENT element) {
    if (element == nullptr) return 0;
    DcmObject* object = ToObject(element);
    // For sequences and items ask GetCountValue instead. For a value, 0 means that it is empty.
    if (object->ident() == EVR_SQ || IsItemObject(object)) return 0;
    return static_cast<DcmElement*>(object)->getLength();
}

bool LDicomDS::IsSequence(pDICOMELEMENT element) { return element && ToObject(element)->ident() == EVR_SQ; }
bool LDicomDS::IsItem(pDICOMELEMENT element) { return element && IsItemObject(ToObject(element)); }

// -- DICOMDIR records -------------------------------------------------------

namespace {

// The record item that lay at `offset` in the file.
pDICOMELEMENT RecordAt(const LDicomDS::Impl& impl, Uint32 offset) {
    // Offset 0 is DICOM's mark for "no such record". It ends a level and is no error.
    if (offset == 0 || !impl.recordOffsets) return nullptr;
    const std::vector<std::uint32_t>& offsets = *impl.recordOffsets;
    // The search needs ascending offsets, which holds because they were noted while moving forward
    // through the file. With offsets 400, 560 and 720, a link to 560 gives index 1 and so the
    // second item; a link to 600 lands on 720, differs and gives null. The index counts the items
    // as loaded, so they must keep that order.
    const auto found = std::lower_bound(offsets.begin(), offsets.end(), offset);
    if (found == offsets.end() || *found != offset) return nullptr;
    DcmSequenceOfItems* sequence = RecordSequence(impl);
    if (sequence == nullptr) return nullptr;
    return ToHandle(sequence->getItem(static_cast<unsigned long>(found - offsets.begin())));
}

pDICOMELEMENT LinkedRecord(const LDicomDS::Impl& impl, pDICOMELEMENT record, const DcmTagKey& link) {
    if (record == nullptr || !IsItemObject(ToObject(record))) return nullptr;
    Uint32 offset = 0;
    if (static_cast<DcmItem*>(ToObject(record))->findAndGetUint32(link, offset).bad()) return nullptr;
    return RecordAt(impl, offset);
}

}  // namespace

bool LDicomDS::HasDirectoryRecords() const {
    // Both halves are needed: an ordinary file in explicit little endian has an empty list of
    // offsets but no record sequence.
    return impl_->recordOffsets.has_value() && RecordSequence(*impl_) != nullptr;
}

// Entry to the record tree: from here GetChildKey goes one level down and GetNextKey along the
// same level, and null ends either way. A directory without records has the offset 0 and gives
// null at once.
pDICOMELEMENT LDicomDS::GetFirstKey() const {
    Uint32 offset = 0;
    if (impl_->dataset().findAndGetUint32(DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, offset).bad())
        return nullptr;
    return RecordAt(*impl_, offset);
}

pDICOMELEMENT LDicomDS::GetChildKey(pDICOMELEMENT record) const {
    return LinkedRecord(*impl_, record, DCM_OffsetOfReferencedLowerLevelDirectoryEntity);
}

pDICOMELEMENT LDicomDS::GetNextKey(pDICOMELEMENT record) const {
    return LinkedRecord(*impl_, record, DCM_OffsetOfTheNextDirectoryRecord);
}

std::string LDicomDS::GetValueKey(pDICOMELEMENT record) const {
    if (record == nullptr || !IsItemObject(ToObject(record))) return {};
    OFString type;
    static_cast<DcmItem*>(ToObject(record))->findAndGetOFString(DCM_DirectoryRecordType, type);
    return type.c_str();
}

// -- Values -------------------------------------------------------------

namespace {

DcmElement* ValueElement(pDICOMELEMENT element) {
    if (element == nullptr) return nullptr;
    DcmObject* object = ToObject(element);
    // Items are no DcmElement in the toolkit's class tree, so the cast below is right only after
    // this test.
    if (object->ident() == EVR_SQ || IsContainer(object)) return nullptr;
    return static_cast<DcmElement*>(object);
}

}  // namespace

std::uint32_t LDicomDS::GetCountValue(pDICOMELEMENT element) const {
    if (element == nullptr) return 0;
    DcmObject* object = ToObject(element);
    if (object->ident() == EVR_SQ) return static_cast<DcmSequenceOfItems*>(object)->card();
    DcmElement* value = ValueElement(element);
    // The length test makes an empty element count 0 whatever getVM says, and the getters reject
    // an index by this count. The text "A\\B" with two separators counts 3, the middle value being
    // empty.
    return value != nullptr && value->getLength() > 0 ? static_cast<std::uint32_t>(value->getVM()) : 0;
}

std::optional<std::string> LDicomDS::GetStringValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || index >= GetCountValue(element)) return std::nullopt;
    OFString text;
    // OFTrue has the toolkit strip the padding of the value. An empty value between separators
    // comes back as empty text, unlike an index past the end, which gives nothing.
    if (value->getOFString(text, index, OFTrue).bad()) return std::nullopt;
    return std::string(text.c_str(), text.size());
}

std::optional<std::string> LDicomDS::GetValueText(pDICOMELEMENT element) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr) return std::nullopt;
    // An empty element is an empty text here, while GetStringValue gives nothing for it. Otherwise
    // the text holds all values with their backslashes.
    if (value->getLength() == 0) return std::string();
    OFString text;
    if (value->getOFStringArray(text, OFTrue).bad()) return std::nullopt;
    return std::string(text.c_str(), text.size());
}

std::optional<std::int32_t> LDicomDS::GetLongValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || index >= GetCountValue(element)) return std::nullopt;
    switch (ValidEVR(value)) {
    case EVR_IS:
    case EVR_SL: {
        Sint32 number = 0;
        if (value->getSint32(number, index).good()) return number;
        break;
    }
    case EVR_UL: {
        Uint32 number = 0;
        // The bits are kept: 4294967295 comes out as -1, and a caller gets the unsigned number
        // back by casting.
        if (value->getUint32(number, index).good()) return static_cast<std::int32_t>(number);
        break;
    }
    case EVR_US: {
        Uint16 number = 0;
        if (value->getUint16(number, index).good()) return number;
        break;
    }
    case EVR_SS: {
        Sint16 number = 0;
        if (value->getSint16(number, index).good()) return number;
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> LDicomDS::GetShortValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || index >= GetCountValue(element)) return std::nullopt;
    const DcmEVR evr = ValidEVR(value);
    if (evr == EVR_US || evr == EVR_OW || evr == EVR_SS) {
        Uint16* words = nullptr;
        if (evr == EVR_SS) {
            Sint16 number = 0;
            // -1 comes out as 65535; the caller has to know from the VR that it is signed.
            if (value->getSint16(number, index).good()) return static_cast<std::uint16_t>(number);
        } else if (evr == EVR_US) {
            Uint16 number = 0;
            if (value->getUint16(number, index).good()) return number;
        } else if (value->getUint16Array(words).good() && words != nullptr) {
            // An OW element counts as one value however many words it holds, so index 0 alone gets
            // this far.
            return words[index];
        }
        return std::nullopt;
    }
    // Wider integers keep their low 16 bits: 70000 becomes 4464.
    if (const auto number = GetLongValue(element, index)) return static_cast<std::uint16_t>(*number);
    return std::nullopt;
}

std::optional<float> LDicomDS::GetFloatValue(pDICOMELEMENT element, std::uint32_t index) const {
    if (const auto number = GetDoubleValue(element, index)) return static_cast<float>(*number);
    return std::nullopt;
}

std::optional<double> LDicomDS::GetDoubleValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || index >= GetCountValue(element)) return std::nullopt;
    // Integer VRs go through the default branch, so an IS of "12" gives 12.0. A text that is no
    // number gives nothing, not 0.
    switch (ValidEVR(value)) {
    case EVR_DS:
    case EVR_FD: {
        Float64 number = 0;
        if (value->getFloat64(number, index).good()) return number;
        return std::nullopt;
    }
    case EVR_FL: {
        Float32 number = 0;
        if (value->getFloat32(number, index).good()) return number;
        return std::nullopt;
    }
    default:
        if (const auto number = GetLongValue(element, index)) return *number;
        return std::nullopt;
    }
}

std::optional<DateValue> LDicomDS::GetDateValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    // The VR is tested before the cast to DcmDate below, which is right for DA elements alone.
    if (value == nullptr || ValidEVR(value) != EVR_DA || index >= GetCountValue(element)) return std::nullopt;
    OFDate date;
    if (static_cast<DcmDate*>(value)->getOFDate(date, index).bad()) return std::nullopt;
    return DateValue{static_cast<int>(date.getYear()), static_cast<int>(date.getMonth()),
                     static_cast<int>(date.getDay())};
}

std::optional<TimeValue> LDicomDS::GetTimeValue(pDICOMELEMENT element, std::uint32_t index) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || ValidEVR(value) != EVR_TM || index >= GetCountValue(element)) return std::nullopt;
    OFTime time;
    if (static_cast<DcmTime*>(value)->getOFTime(time, index).bad()) return std::nullopt;
    const double seconds = time.getSecond();
    const int whole = static_cast<int>(seconds);
    // 5.25 seconds give 5 whole and 250000 microseconds. The added 0.5 rounds: 5.1 minus 5 is
    // slightly less than 0.1 in binary, and cutting it off would give 99999 instead of 100000.
    return TimeValue{static_cast<int>(time.getHour()), static_cast<int>(time.getMinute()), whole,
                     static_cast<int>((seconds - whole) * 1e6 + 0.5)};
}

std::vector<std::uint8_t> LDicomDS::GetCharValue(pDICOMELEMENT element) const {
    DcmElement* value = ValueElement(element);
    if (value == nullptr || value->getLength() == 0) return {};
    Uint8* bytes = nullptr;
    // A VR that the toolkit does not hand out as bytes and an empty value look the same to the
    // caller: an empty list.
    if (value->getUint8Array(bytes).bad() || bytes == nullptr) return {};
    return std::vector<std::uint8_t>(bytes, bytes + value->getLength());
}

int LDicomDS::SetStringValue(pDICOMELEMENT element, std::span<const std::string> values) {
    return SetStringValue(element, JoinValues(values));
}

int LDicomDS::SetStringValue(pDICOMELEMENT element, std::string_view value) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr) return kErrorParameter;
    // Text VRs only; a number is refused here and not parsed, which is what SetConvertValue does.
    // A value that already holds backslashes sets several values.
    if (!IsOneOf(ValidEVR(target), {EVR_AE, EVR_AS, EVR_CS, EVR_DA, EVR_DS, EVR_DT, EVR_IS, EVR_LO, EVR_LT, EVR_PN,
                                    EVR_SH, EVR_ST, EVR_TM, EVR_UI, EVR_UT, EVR_UC, EVR_UR}))
        return kErrorParameter;
    return Result(target->putString(value.data(), static_cast<Uint32>(value.size())));
}

int LDicomDS::SetShortValue(pDICOMELEMENT element, std::span<const std::uint16_t> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr) return kErrorParameter;
    const auto count = static_cast<unsigned long>(values.size());
    switch (ValidEVR(target)) {
    case EVR_US:
    case EVR_OW:
        return Result(target->putUint16Array(values.data(), count));
    case EVR_SS:
        // The bits are taken as they are, so 65535 is stored as -1, the reverse of what
        // GetShortValue does.
        return Result(target->putSint16Array(reinterpret_cast<const Sint16*>(values.data()), count));
    default:
        return kErrorParameter;
    }
}

int LDicomDS::SetLongValue(pDICOMELEMENT element, std::span<const std::int32_t> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr) return kErrorParameter;
    const auto count = static_cast<unsigned long>(values.size());
    switch (ValidEVR(target)) {
    case EVR_IS: {
        std::vector<std::string> texts;
        for (std::int32_t value : values) texts.push_back(std::to_string(value));
        return Result(target->putString(JoinValues(texts).c_str()));
    }
    case EVR_SL:
        return Result(target->putSint32Array(values.data(), count));
    case EVR_UL:
        // Negative numbers are stored by their bits, -1 as 4294967295, so GetLongValue gives back
        // what was set.
        return Result(target->putUint32Array(reinterpret_cast<const Uint32*>(values.data()), count));
    case EVR_AT: {
        std::vector<Uint16> words;
        for (std::int32_t value : values) {
            words.push_back(TagGroup(static_cast<std::uint32_t>(value)));
            words.push_back(TagElement(static_cast<std::uint32_t>(value)));
        }
        return Result(target->putUint16Array(words.data(), static_cast<unsigned long>(words.size())));
    }
    default:
        return kErrorParameter;
    }
}

int LDicomDS::SetFloatValue(pDICOMELEMENT element, std::span<const float> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr || ValidEVR(target) != EVR_FL) return kErrorParameter;
    return Result(target->putFloat32Array(values.data(), static_cast<unsigned long>(values.size())));
}

int LDicomDS::SetDoubleValue(pDICOMELEMENT element, std::span<const double> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr) return kErrorParameter;
    switch (ValidEVR(target)) {
    case EVR_FD:
        return Result(target->putFloat64Array(values.data(), static_cast<unsigned long>(values.size())));
    // The text holds at most ten significant digits: 1.0 / 3 is stored as "0.3333333333", so
    // reading it back does not give the very same double.
    case EVR_DS: {
        std::vector<std::string> texts;
        for (double value : values) texts.push_back(FormatDecimal(value));
        return Result(target->putString(JoinValues(texts).c_str()));
    }
    default:
        return kErrorParameter;
    }
}

int LDicomDS::SetDateValue(pDICOMELEMENT element, std::span<const DateValue> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr || ValidEVR(target) != EVR_DA) return kErrorParameter;
    std::vector<std::string> texts;
    for (const DateValue& date : values) {
        char text[16];
        // The remainders keep the parts of a date to their widths, so the text fits the buffer: 7
        // March 2024 gives "20240307". Whether the day exists is not checked.
        std::snprintf(text, sizeof text, "%04d%02d%02d", date.year % 10000, date.month % 100, date.day % 100);
        texts.emplace_back(text);
    }
    return Result(target->putString(JoinValues(texts).c_str()));
}

namespace {
std::string FormatTime(const TimeValue& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", time.hours % 100, time.minutes % 100, time.seconds % 100);
    std::string result = text;
    // Fractions are microseconds, padded to six digits: 9:05:07 with 2500 gives "090507.002500",
    // and with 0 the point is left out.
    if (time.fractions > 0) {
        std::snprintf(text, sizeof text, ".%06d", time.fractions % 1000000);
        result += text;
    }
    return result;
}
}  // namespace

int LDicomDS::SetTimeValue(pDICOMELEMENT element, std::span<const TimeValue> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr || ValidEVR(target) != EVR_TM) return kErrorParameter;
    std::vector<std::string> texts;
    for (const TimeValue& time : values) texts.push_back(FormatTime(time));
    return Result(target->putString(JoinValues(texts).c_str()));
}

int LDicomDS::SetDateTimeValue(pDICOMELEMENT element, std::span<const DateTimeValue> values) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr || ValidEVR(target) != EVR_DT) return kErrorParameter;
    std::vector<std::string> texts;
    for (const DateTimeValue& value : values) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02d%02d", value.date.year % 10000, value.date.month % 100,
                      value.date.day % 100);
        // Date and time run together without a zone offset, as in "20240307090507.250000".
        texts.push_back(text + FormatTime(value.time));
    }
    return Result(target->putString(JoinValues(texts).c_str()));
}

int LDicomDS::SetAgeValue(pDICOMELEMENT element, std::string_view age) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr || ValidEVR(target) != EVR_AS) return kErrorParameter;
    return Result(target->putString(std::string(age).c_str()));
}

int LDicomDS::SetCharValue(pDICOMELEMENT element, std::span<const std::uint8_t> bytes) {
    DcmElement* target = ValueElement(element);
    // OW is left out because it holds words, not bytes; SetShortValue takes those.
    if (target == nullptr || !IsOneOf(ValidEVR(target), {EVR_OB, EVR_UN})) return kErrorParameter;
    return Result(target->putUint8Array(bytes.data(), static_cast<unsigned long>(bytes.size())));
}

int LDicomDS::SetConvertValue(pDICOMELEMENT element, std::string_view text) {
    DcmElement* target = ValueElement(element);
    if (target == nullptr) return kErrorParameter;
    // The toolkit reads the text by the VR of the element, so "1.5" sets an FD and "12\13" two
    // values of a US. Text it cannot read gives kErrorElement.
    return Result(target->putString(std::string(text).c_str()));
}

// -- Pixel data -----------------------------------------------------------

int LDicomDS::InsertImage(const KitBitmap& bitmap, std::string_view photometric) {
    // One sample per pixel is assumed throughout, as the attributes written below say.
    if (bitmap.pixels == nullptr || bitmap.rows == 0 || bitmap.columns == 0 ||
        (bitmap.bitsAllocated != 8 && bitmap.bitsAllocated != 16))
        return kErrorParameter;
    // The cast makes the product a size_t, which large images need. An image of 512 by 512 at 16
    // bits has 262144 pixels and 524288 bytes.
    const std::size_t count = static_cast<std::size_t>(bitmap.rows) * bitmap.columns;
    const std::size_t bytes = count * (bitmap.bitsAllocated / 8);
    // A longer buffer is accepted and its surplus ignored; a shorter one would be read past its
    // end.
    if (bitmap.size < bytes) return kErrorParameter;

    DcmDataset& dataset = impl_->dataset();
    // Any older form of the pixel data, compressed ones included, goes with the element. From here
    // on the old image is gone, also when storing the new one fails.
    delete dataset.remove(DCM_PixelData);
    OFCondition status;
    if (bitmap.bitsAllocated == 16) {
        status = dataset.putAndInsertUint16Array(DCM_PixelData, static_cast<const Uint16*>(bitmap.pixels),
                                                 static_cast<unsigned long>(count));
    } else {
        // Eight-bit pixels are stored as OB, which the 16-bit call above would not give. The data
        // set owns the element once insert succeeds; until then it has to be deleted here.
        auto* pixels = new DcmPixelData(DcmTag(DCM_PixelData, EVR_OB));
        status = pixels->putUint8Array(static_cast<const Uint8*>(bitmap.pixels), static_cast<unsigned long>(bytes));
        if (status.good()) status = dataset.insert(pixels, OFTrue);
        if (status.bad()) delete pixels;
    }
    if (status.bad()) return kErrorMemory;
    const std::string photometricText(photometric);
    // The description is written after the pixels are in, so a failed insert does not leave
    // attributes of an image that is not there.
    dataset.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset.putAndInsertString(DCM_PhotometricInterpretation, photometricText.c_str());
    dataset.putAndInsertUint16(DCM_Rows, bitmap.rows);
    dataset.putAndInsertUint16(DCM_Columns, bitmap.columns);
    dataset.putAndInsertUint16(DCM_BitsAllocated, bitmap.bitsAllocated);
    // All allocated bits count as used and the values as unsigned; for 16 bits the highest bit is
    // number 15.
    dataset.putAndInsertUint16(DCM_BitsStored, bitmap.bitsAllocated);
    dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bitmap.bitsAllocated - 1));
    dataset.putAndInsertUint16(DCM_PixelRepresentation, 0);
    return kSuccess;
}

int LDicomDS::GetImage(KitImage& image) const {
    // Clears what an earlier call left. On a later error the size fields may be filled already,
    // but the samples stay empty.
    image = KitImage{};
    // A compressed data set is decoded in a copy, so this one keeps its form.
    std::unique_ptr<DcmDataset> decoded;
    DcmDataset* source = &impl_->dataset();
    if (DcmXfer(impl_->xfer).isEncapsulated()) {
        // The copy has to live until the samples are taken at the end, because the pixel pointers
        // lead into it.
        decoded = std::make_unique<DcmDataset>(*source);
        if (decoded->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !decoded->canWriteXfer(EXS_LittleEndianExplicit))
            return kErrorTransferSyntax;
        source = decoded.get();
    }
    Uint16 rows = 0, columns = 0, bitsAllocated = 0;
    if (source->findAndGetUint16(DCM_Rows, rows).bad() || source->findAndGetUint16(DCM_Columns, columns).bad() ||
        source->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad() || rows == 0 || columns == 0 ||
        (bitsAllocated != 8 && bitsAllocated != 16))
        return kErrorFileFormat;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = bitsAllocated;
    source->findAndGetUint16(DCM_SamplesPerPixel, image.samplesPerPixel);
    // findAndGetUint16 puts 0 when the element is missing, and a factor of 0 would make the
    // expected size 0 and let any pixel data pass.
    if (image.samplesPerPixel == 0) image.samplesPerPixel = 1;
    source->findAndGetUint16(DCM_BitsStored, image.bitsStored);
    source->findAndGetUint16(DCM_HighBit, image.highBit);
    source->findAndGetUint16(DCM_PixelRepresentation, image.pixelRepresentation);
    Sint32 frames = 1;
    // A missing, zero or negative count leaves the default of KitImage in place.
    if (source->findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 0)
        image.frames = static_cast<std::uint32_t>(frames);
    OFString photometric;
    source->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    image.photometric = photometric.c_str();

    // The first factor is a size_t, so the whole product is computed in that width: 2 frames of
    // 512 by 512 with one 16-bit sample need 1048576 bytes.
    const std::size_t expected = static_cast<std::size_t>(image.frames) * rows * columns * image.samplesPerPixel *
                                 (bitsAllocated / 8);
    DcmElement* pixels = nullptr;
    if (source->findAndGetElement(DCM_PixelData, pixels).bad() || pixels == nullptr) return kErrorFileFormat;
    const Uint8* bytes = nullptr;
    if (bitsAllocated == 16) {
        Uint16* words = nullptr;
        // The toolkit gives the words in the byte order of the machine, so the samples can be read
        // as 16-bit numbers directly.
        if (pixels->getUint16Array(words).bad()) return kErrorFileFormat;
        bytes = reinterpret_cast<const Uint8*>(words);
    } else {
        Uint8* octets = nullptr;
        if (pixels->getUint8Array(octets).bad()) return kErrorFileFormat;
        bytes = octets;
    }
    // The element may be longer than the image, since values are padded to an even length: 3 by 3
    // pixels of 8 bits are 9 bytes stored as 10. Only the expected part is copied; a shorter
    // element is refused.
    if (bytes == nullptr || pixels->getLength() < expected) return kErrorFileFormat;
    image.samples.assign(bytes, bytes + expected);
    return kSuccess;
}

// -- Dictionary -----------------------------------------------------------

std::string LDicomDS::GetTagName(std::uint32_t tag) {
    // Static, so it can be called before a data set was ever made.
    EnsureToolkit();
    DcmTag dcmTag(TagGroup(tag), TagElement(tag));
    const char* name = dcmTag.getTagName();
    // The toolkit answers an unknown tag with an error text of its own, which is replaced here so
    // it does not reach the caller as a name.
    if (name == nullptr || std::string_view(name) == DcmTag_ERROR_TagName) return "Unknown";
    return name;
}

std::uint16_t LDicomDS::GetDictionaryVR(std::uint32_t tag) {
    EnsureToolkit();
    DcmTag dcmTag(TagGroup(tag), TagElement(tag));
    // A tag whose dictionary entry allows US or SS is reported as US.
    return CodeFromEvr(dcmTag.getEVR());
}

}  // namespace dicomkit
