// Part-10 files and memory images: the preamble and "DICM", the meta
// information group, the sniffing of the coding of files without a
// preamble, header-only reads, and crash-safe writing.

#include "CoderTags.h"
#include "platform/FolderSync.h"
#include "ws/dicomdata/DICOMCoder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

namespace {

// Meta group values this toolkit writes as its implementation.
constexpr const char* kImplementationClassUID = "1.2.10008.1968";
constexpr const char* kImplementationVersion = "ZANDREL1";
// (0002,0001) File Meta Information Version: the two bytes 00 01.
constexpr std::uint8_t kMetaVersionBytes[2] = {0x00, 0x01};
// A full read takes the file in steps of this size.
constexpr std::size_t kPrefetchStep = 50000;

bool HasMagic(const std::uint8_t* bytes) { return std::memcmp(bytes + kPreambleLength, "DICM", 4) == 0; }

// Bytes 4 and 5 of a stream that starts with an explicit VR element hold
// its VR letters.
int CodingFromFirstElement(const std::uint8_t* six) {
    std::uint16_t letters = VRCode(static_cast<char>(six[4]), static_cast<char>(six[5]));
    return VR::IsKnownVRCode(letters) ? kCodingExplicitLittle : kCodingImplicitLittle;
}

VR* TextElement(std::uint16_t group, std::uint16_t element, std::uint16_t code, const char* text) {
    auto* e = new VR(group, element, 0, false);
    e->SetString(text);
    e->vr = code;
    return e;
}

VR* CopyValue(DICOMObject& dataSet, std::uint16_t fromGroup, std::uint16_t fromElement,
              std::uint16_t element) {
    VR* from = dataSet.Find(fromGroup, fromElement);
    if (!from || !from->data || from->length == 0) return nullptr;
    auto* e = new VR(tag::kMetaGroup, element, from->length, from->data, true);
    e->vr = vr::UI;
    return e;
}

const char* SyntaxOfCoding(int code) {
    if (code == kCodingImplicitLittle) return uid::kImplicitLittle;
    if (code == kCodingExplicitBig) return uid::kExplicitBig;
    return uid::kExplicitLittle;
}

// A pending file is named "<final name>.tmp<process>-<call>-<random>".
constexpr std::string_view kPendingMark = ".tmp";

// A name beside the final one, unique to this process and call.
std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    return path + std::string(kPendingMark) + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() & 0xFFFF);
}

int CreateTemporary(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TemporaryName(path);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The first eight bytes of a 16-byte BLAKE2b hash, as a number: what a
// sealed file's name carries.
unsigned long long FinishDigest(crypto_generichash_state& state) {
    std::uint8_t hash[16];
    crypto_generichash_final(&state, hash, sizeof hash);
    unsigned long long digest = 0;
    for (int i = 0; i < 8; ++i) digest = digest << 8 | hash[i];
    return digest;
}

// A file being written whose bytes are counted and hashed on their way to
// the disk, so that sealing it never reads it back.
struct DigestingFile {
    int fd = -1;
    crypto_generichash_state state{};
    unsigned long long length = 0;
};

ssize_t WriteDigesting(void* cookie, const char* bytes, std::size_t n) {
    auto& file = *static_cast<DigestingFile*>(cookie);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(file.fd, bytes + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    crypto_generichash_update(&file.state, reinterpret_cast<const unsigned char*>(bytes), done);
    file.length += done;
    return done == n ? static_cast<ssize_t>(n) : -1;
}

int CloseDigesting(void* cookie) {
    auto& file = *static_cast<DigestingFile*>(cookie);
    const int fd = file.fd;
    file.fd = -1;
    return fd < 0 ? 0 : ::close(fd);
}

// stdio over the digesting file; the file descriptor closes with it (or
// here, when the stream cannot be made).
std::FILE* OpenDigesting(DigestingFile& file, int fd) {
    file.fd = fd;
    crypto_generichash_init(&file.state, nullptr, 0, 16);
    cookie_io_functions_t io{};
    io.write = WriteDigesting;
    io.close = CloseDigesting;
    std::FILE* stream = fopencookie(&file, "wb", io);
    if (!stream) {
        CloseDigesting(&file);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return stream;
}

// A copy for writing whose elements borrow the source's values (owns 0):
// the coder only reads values (a big-endian conversion copies first), so a
// kept data set is written without duplicating its pixel data.
bool BorrowCopy(DICOMObject& source, DICOMObject& target, int depth) {
    if (depth > DICOMCoder::kMaxItemNesting) return false;
    bool ok = true;
    source.WalkAndRestore([&](VR* e) {
        auto* copy = new VR();
        copy->group = e->group;
        copy->element = e->element;
        copy->vr = e->vr;
        copy->length = e->length;
        copy->data = e->data;
        if (e->HasItems()) {
            copy->sequence = new Array<DICOMObject*>();
            for (auto* node = e->sequence->First(); node; node = node->next) {
                auto* item = new DICOMDataObject();
                ok = BorrowCopy(*node->element, *item, depth + 1) && ok;
                copy->sequence->Add(item);
            }
        }
        if (!target.Push(copy)) delete copy, ok = false;
        return true;
    });
    return ok;
}

}  // namespace

bool DICOMCoder::AddMetaGroupFor(DICOMObject* dataSet, const char* syntax) {
    dataSet->SplitMetaGroup(nullptr);
    auto* version = new VR(tag::kMetaGroup, tag::kMetaVersion, 2, const_cast<std::uint8_t*>(kMetaVersionBytes), true);
    version->vr = vr::OB;
    dataSet->Push(version);
    if (VR* e = CopyValue(*dataSet, 0x0008, 0x0016, 0x0002)) dataSet->Push(e);
    if (VR* e = CopyValue(*dataSet, 0x0008, 0x0018, 0x0003)) dataSet->Push(e);
    dataSet->Push(TextElement(tag::kMetaGroup, tag::kMetaTransferSyntax, vr::UI, syntax));
    dataSet->Push(TextElement(tag::kMetaGroup, 0x0012, vr::UI, kImplementationClassUID));
    dataSet->Push(TextElement(tag::kMetaGroup, 0x0013, vr::SH, kImplementationVersion));
    if (callingTitle[0]) dataSet->Push(TextElement(tag::kMetaGroup, 0x0016, vr::AE, callingTitle));
    return true;
}

// Compressed frames are named by their own encoding, never by a guess.
bool DICOMCoder::AddMetaGroup(DICOMObject* dataSet, bool implicitForm) {
    if (!dataSet) return false;
    const char* syntax = implicitForm ? uid::kImplicitLittle : uid::kExplicitLittle;
    if (dataSet->HasCompressedFrames()) {
        syntax = SyntaxOfCompressedFrames(*dataSet);
        if (!syntax) return Fail(kCoderBadStream);
    }
    std::string kept(syntax);  // the data set's own text is about to change
    return AddMetaGroupFor(dataSet, kept.c_str());
}

bool DICOMCoder::EncodeToBuffer(Buffer& buffer, DICOMObject* dataSet) {
    if (!dataSet) return Fail(kCoderNoMemory);
    if (!AddMetaGroup(dataSet, true)) return false;
    int code = dataSet->HasCompressedFrames() ? kCodingExplicitLittle : kCodingImplicitLittle;
    return WriteDataSet(dataSet, buffer, code);
}

bool DICOMCoder::ReadFileOnce(const char* path, DICOMObject* dataSet, bool headerOnly, bool& readSomething) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return false;
    std::uint8_t head[kPart10Prefix + 6] = {};
    std::size_t got = std::fread(head, 1, sizeof head, file.get());
    long start = got >= kPart10Prefix && HasMagic(head) ? static_cast<long>(kPart10Prefix) : 0;
    if (got < static_cast<std::size_t>(start) + 6) return false;
    int code = CodingFromFirstElement(head + start);
    if (std::fseek(file.get(), start, SEEK_SET) != 0) return false;
    dataSet->Reset();
    bool ok;
    if (headerOnly) {
        auto* block = static_cast<std::uint8_t*>(std::malloc(kHeaderOnlyFileBytes));
        if (!block) return Fail(kCoderNoMemory);
        std::size_t n = std::fread(block, 1, kHeaderOnlyFileBytes, file.get());
        MemoryBuffer buffer(block, n, true, kLittleEndian);
        ok = ReadDataSet(buffer, dataSet, code, true, true);
    } else {
        FileBuffer buffer(file.get());
        buffer.Prefetch(std::min<std::uint64_t>(buffer.UnreadSourceBytes(), kPrefetchStep));
        buffer.ClearInputFailure();
        ok = ReadDataSet(buffer, dataSet, code, true, false);
    }
    readSomething = !dataSet->PushedGroups().empty();
    if (!ok) return false;
    dataSet->SetTransferSyntaxUID(lastSyntax_.text[0] ? lastSyntax_.text : SyntaxOfCoding(code));
    dataSet->SplitMetaGroup(layout_ ? &layout_->meta : nullptr);
    return true;
}

bool DICOMCoder::ReadFile(const char* path, DICOMObject* dataSet, bool headerOnly) {
    if (!path || !dataSet) return false;
    if (!headerOnly && !LooksLikeDICOMFile(path)) return false;
    bool readSomething = false;
    if (ReadFileOnce(path, dataSet, headerOnly, readSomething)) return true;
    if (headerOnly && readSomething) return ReadFileOnce(path, dataSet, false, readSomething);
    return false;
}

bool DICOMCoder::ReadMemoryFile(const std::uint8_t* bytes, std::size_t length, DICOMObject* dataSet,
                                 bool headerOnly) {
    if (!bytes || length <= 131 || !dataSet || !LooksLikeDICOMStream(bytes)) return false;
    const std::uint8_t* stream = bytes;
    std::size_t n = length;
    if (length >= kPart10Prefix + 1 && HasMagic(bytes)) stream += kPart10Prefix, n -= kPart10Prefix;
    if (n < 6) return false;
    int code = CodingFromFirstElement(stream);
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t take = headerOnly && n > kHeaderOnlyMemoryBytes - 1 ? kHeaderOnlyMemoryBytes : n;
        MemoryBuffer buffer(const_cast<std::uint8_t*>(stream), take, false, kLittleEndian);
        dataSet->Reset();
        if (ReadDataSet(buffer, dataSet, code, true, headerOnly)) {
            dataSet->SetTransferSyntaxUID(lastSyntax_.text[0] ? lastSyntax_.text : SyntaxOfCoding(code));
            dataSet->SplitMetaGroup(layout_ ? &layout_->meta : nullptr);
            return true;
        }
        if (!headerOnly || !dataSet->Find(0x0010, 0x0010)) return false;
        headerOnly = false;
    }
    return false;
}

bool DICOMCoder::CodeIntoFile(std::FILE* file, DICOMObject* dataSet, int code, bool part10) {
    if (part10) {
        std::uint8_t prefix[kPart10Prefix] = {};
        std::memcpy(prefix + kPreambleLength, "DICM", 4);
        if (std::fwrite(prefix, 1, sizeof prefix, file) != sizeof prefix) {
            dataSet->Reset();
            return Fail(kCoderTooLong);
        }
    }
    FileBuffer buffer(file);
    bool ok = WriteDataSet(dataSet, buffer, code);
    if (!buffer.Flush() && ok) ok = Fail(kCoderTooLong);
    return ok;
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
    synced_ = true;
    digestKnown_ = false;
    poolUnsupported_ = false;
    poolSealed_ = false;
    if (!pool_.empty() && pool_ != temporary_) unlink(pool_.c_str());
    pool_.clear();
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    temporary_.clear();
}

bool PendingFile::Commit(bool replace, bool syncFolder) {
    nameTaken_ = false;
    if (temporary_.empty()) return false;
    // Never a final name over bytes that may not be on disk.
    if (!SyncBytes()) {
        Discard();
        return false;
    }
    // Only a file takes the name: a device such as /dev/null, a pipe or a
    // folder standing there is never replaced.
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        Discard();
        return false;
    }
    if (poolSealed_) {
        // A sealed pool file keeps its pool name, its record for a restart,
        // until its final name is durable (ReleaseNames): the final name is
        // a second one. Where the file system has no hard links, a rename
        // as for any other file.
        if (!Link(replace)) {
            if (nameTaken_ || !linksUnsupported_) {
                if (!nameTaken_) Discard();
                return false;
            }
            if (!replace ? !PlaceWithoutReplacing() : std::rename(temporary_.c_str(), path_.c_str()) != 0) {
                if (!nameTaken_) Discard();
                return false;
            }
            pool_.clear();
        }
    } else if (!replace) {
        if (!PlaceWithoutReplacing()) {
            if (!nameTaken_) Discard();
            return false;
        }
    } else if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        Discard();
        return false;
    }
    // An unsealed pool file took its final name from the pool.
    if (pool_ == temporary_ && !poolSealed_) pool_.clear();
    temporary_.clear();
    poolSealed_ = false;
    return !syncFolder || platform::SyncFolderOf(path_);
}

// The name is taken only where nothing stands: renameat2 with
// RENAME_NOREPLACE, or on a file system without it a hard link (which
// fails on an existing name just the same) and the temporary's unlink.
bool PendingFile::PlaceWithoutReplacing() {
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(temporary_.c_str(), path_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            return true;
        }
    }
    nameTaken_ = errno == EEXIST;
    return false;
}

bool PendingFile::Link(bool replace) {
    nameTaken_ = linksUnsupported_ = false;
    if (temporary_.empty() || !SyncBytes()) return false;
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return false;
    auto unsupported = [](int error) {
        return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
    };
    if (!replace) {
        if (::link(temporary_.c_str(), path_.c_str()) == 0) return true;
        nameTaken_ = errno == EEXIST;
        linksUnsupported_ = unsupported(errno);
        return false;
    }
    std::string second;
    for (int attempt = 0; attempt < 16 && second.empty(); ++attempt) {
        second = TemporaryName(path_);
        if (::link(temporary_.c_str(), second.c_str()) == 0) break;
        const int error = errno;
        second.clear();
        if (error != EEXIST) {
            linksUnsupported_ = unsupported(error);
            return false;
        }
    }
    if (second.empty()) return false;
    const bool renamed = std::rename(second.c_str(), path_.c_str()) == 0;
    // Also when the final name already was this file: the rename then
    // leaves both names.
    ::unlink(second.c_str());
    return renamed;
}

std::string PendingFile::Release() {
    std::string name;
    name.swap(temporary_);
    pool_.clear();
    poolSealed_ = false;
    synced_ = true;
    digestKnown_ = false;
    return name;
}

std::vector<std::string> PendingFile::ReleaseNames() {
    std::vector<std::string> names;
    if (!temporary_.empty()) names.push_back(temporary_);
    if (!pool_.empty() && pool_ != temporary_) names.push_back(pool_);
    Release();
    return names;
}

bool PendingFile::SyncBytes() {
    if (synced_) return !temporary_.empty();
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // fsync for a pool file: its seal lives in the inode (or a block of
    // it), which fdatasync may leave behind.
    const bool ok = (pool_.empty() ? ::fdatasync(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    synced_ = ok;
    return ok;
}

namespace {

// The length and digest of a file's bytes (the first eight bytes of its
// BLAKE2b hash, as a number); false when it cannot be read.
bool DigestOf(const std::string& path, unsigned long long& length, unsigned long long& digest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 16);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[1 << 16]);
    length = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), 1 << 16);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        crypto_generichash_update(&state, block.get(), static_cast<unsigned long long>(got));
        length += static_cast<unsigned long long>(got);
    }
    ::close(fd);
    digest = FinishDigest(state);
    return ok;
}

// The numbers after the pending mark ("-" between them), or none when the
// name is not a pending one.
std::vector<std::string> PendingNumbers(const std::string& path) {
    const std::size_t mark = path.rfind(kPendingMark);
    const std::size_t slash = path.rfind('/');
    if (mark == std::string::npos || mark == 0 || (slash != std::string::npos && mark <= slash + 1)) return {};
    std::vector<std::string> numbers(1);
    for (std::size_t i = mark + kPendingMark.size(); i < path.size(); ++i) {
        const char c = path[i];
        if (c >= '0' && c <= '9' && numbers.back().size() < 20) numbers.back() += c;
        else if (c == '-' && !numbers.back().empty()) numbers.emplace_back();
        else return {};
    }
    if (numbers.back().empty()) return {};
    return numbers;
}

}  // namespace

bool PendingFile::Seal() {
    if (temporary_.empty()) return false;
    if (!pool_.empty()) return SealPooled();
    // The length and digest of the bytes as they were written: reading them
    // back would cost a pass over the whole file (tens of milliseconds for a
    // plate), and would seal whatever the disk returned.
    if (!digestKnown_ && !DigestOf(temporary_, length_, digest_)) return false;
    digestKnown_ = true;
    const std::string sealed = temporary_ + "-" + std::to_string(length_) + "-" + std::to_string(digest_);
    if (std::rename(temporary_.c_str(), sealed.c_str()) != 0) return false;
    temporary_ = sealed;
    return true;
}

namespace {

std::atomic<bool> g_sealsRefused{false};

// lsetxattr, or the refusal a file system without user attributes gives.
int SetAttribute(const std::string& path, const char* name, const std::string& value) {
    if (g_sealsRefused.load(std::memory_order_relaxed)) {
        errno = ENOTSUP;
        return -1;
    }
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0);
}

bool RefusedByFileSystem(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EXDEV || error == ENOSYS ||
           error == EMLINK;
}

// A decimal number as FormatArrivalSeal writes it: digits only, no leading
// zero, within 64 bits.
bool ParseSealNumber(std::string_view& text, unsigned long long& value) {
    const std::size_t end = std::min(text.find(' '), text.size());
    if (end == 0 || end > 20 || (text[0] == '0' && end > 1)) return false;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    const auto [at, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc() || at != text.data() + end) return false;
    text.remove_prefix(end);
    return true;
}

bool SkipSpace(std::string_view& text) {
    if (text.empty() || text[0] != ' ') return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

// The seal goes into the pool file's attribute, and the file keeps its
// pool name alone until it takes its final one: the pool name (durable
// since the pool was made) leads a restart to the seal once the file's
// sync has returned. No second name is made before that sync: ext4
// without a journal writes a new name's folder with the file's next sync,
// a metadata write more that the sender would wait for.
bool PendingFile::SealPooled() {
    poolUnsupported_ = false;
    const std::string folder = pool_.substr(0, pool_.rfind('/') + 1);
    if (folder.empty() || path_.size() <= folder.size() || path_.compare(0, folder.size(), folder) != 0)
        return false;
    if (!digestKnown_ && !DigestOf(pool_, length_, digest_)) return false;
    digestKnown_ = true;
    // The final name will be a second name of this file: a folder of
    // another file system (a mount below the storage folder) cannot hold
    // it, and the arrival then goes the way without the pool.
    struct stat target {};
    if (::stat(path_.substr(0, path_.rfind('/')).c_str(), &target) != 0) return false;
    if (target.st_dev != poolDevice_) {
        poolUnsupported_ = true;
        errno = EXDEV;
        return false;
    }
    // A made-up file name cannot be made again from the object at a
    // restart: its seal names it, though the longer seal takes a block of
    // attributes.
    const std::string finalName = path_.substr(folder.size());
    const std::string seal =
        DICOMObject::IsMadeUpFileName(finalName.substr(finalName.rfind('/') + 1))
            ? FormatArrivalSeal({length_, digest_, finalName, 0})
            : FormatArrivalSeal({length_, digest_, {}, ArrivalTargetDigest(finalName)});
    if (SetAttribute(pool_, kArrivalSealAttribute, seal) != 0) {
        poolUnsupported_ = RefusedByFileSystem(errno);
        return false;
    }
    poolSealed_ = true;
    return true;
}

std::string FormatArrivalSeal(const ArrivalSeal& seal) {
    if (seal.target.empty())
        return "2 " + std::to_string(seal.length) + " " + std::to_string(seal.digest) + " " +
               std::to_string(seal.targetDigest);
    return "1 " + std::to_string(seal.length) + " " + std::to_string(seal.digest) + " " + seal.target;
}

bool ParseArrivalSeal(std::string_view text, ArrivalSeal& seal) {
    if (text.size() < 2 || (text.substr(0, 2) != "1 " && text.substr(0, 2) != "2 ")) return false;
    const bool named = text[0] == '1';
    text.remove_prefix(2);
    ArrivalSeal parsed;
    if (!ParseSealNumber(text, parsed.length) || !SkipSpace(text) || !ParseSealNumber(text, parsed.digest) ||
        !SkipSpace(text))
        return false;
    if (!named) {
        if (!ParseSealNumber(text, parsed.targetDigest) || !text.empty()) return false;
        seal = std::move(parsed);
        return true;
    }
    if (text.empty() || text.size() > 4096 || text.find('\0') != std::string_view::npos) return false;
    parsed.target.assign(text);
    seal = std::move(parsed);
    return true;
}

unsigned long long ArrivalTargetDigest(std::string_view target) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 16);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(target.data()), target.size());
    return FinishDigest(state);
}

bool IsArrivalPoolName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() <= kArrivalPoolPrefix.size() || name.size() > kArrivalPoolPrefix.size() + 32 ||
        name.substr(0, kArrivalPoolPrefix.size()) != kArrivalPoolPrefix)
        return false;
    for (char c : name.substr(kArrivalPoolPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ReadArrivalSeal(const std::string& path, ArrivalSeal& seal) {
    char value[4200];
    const ssize_t got = ::lgetxattr(path.c_str(), kArrivalSealAttribute, value, sizeof value);
    return got > 0 && ParseArrivalSeal(std::string_view(value, static_cast<std::size_t>(got)), seal);
}

bool MatchesArrivalSeal(const std::string& path, const ArrivalSeal& seal) {
    unsigned long long length = 0, digest = 0;
    return DigestOf(path, length, digest) && length == seal.length && digest == seal.digest;
}

bool KeepsArrivalSeals(const std::string& path) {
    static constexpr const char* kProbe = "user.norvik.probe";
    if (SetAttribute(path, kProbe, "1") != 0) return false;
    ::lremovexattr(path.c_str(), kProbe);
    return true;
}

void RefuseArrivalSeals(bool refuse) { g_sealsRefused.store(refuse, std::memory_order_relaxed); }

bool IsWholeSealedFile(const std::string& path) {
    const std::vector<std::string> numbers = PendingNumbers(path);
    if (numbers.size() != 5) return false;
    unsigned long long length = 0, digest = 0;
    return DigestOf(path, length, digest) && std::to_string(length) == numbers[3] &&
           std::to_string(digest) == numbers[4];
}

bool IsPendingFileName(const std::string& path) {
    const std::size_t count = PendingNumbers(path).size();
    return count == 3 || count == 5;
}

std::string PendingFileTarget(const std::string& path) {
    return IsPendingFileName(path) ? path.substr(0, path.rfind(kPendingMark)) : std::string();
}

bool DICOMCoder::WriteFileInCoding(const char* path, DICOMObject* dataSet, int code) {
    if (code != kCodingImplicitLittle && code != kCodingExplicitBig) code = kCodingExplicitLittle;
    PendingFile pending;
    return WriteCoded(path, dataSet, code, true, pending) && pending.Commit();
}

// The coded bytes under a temporary name beside path, on disk: the final
// name then never shows a half-written file, whatever happens.
bool DICOMCoder::WriteCoded(const char* path, DICOMObject* dataSet, int code, bool part10, PendingFile& pending,
                            bool syncBytes, const std::string* poolFile) {
    pending.Discard();
    if (!path || !dataSet) return false;
    errorCode = kCoderNoError;
    if (dataSet->HasCompressedFrames()) code = kCodingExplicitLittle, part10 = true;
    if (part10 && !dataSet->HasCompressedFrames()) {
        AddMetaGroupFor(dataSet, SyntaxOfCoding(code));
    } else if (part10 && !AddMetaGroup(dataSet, false)) {
        return false;
    }
    std::string temporary;
    int fd = -1;
    struct stat made {};
    if (poolFile) {
        temporary = *poolFile;
        // Not truncated: a file truncated to nothing has ext4 start its
        // writing back when it is closed ("auto_da_alloc"), a submission to
        // the disk beside the one its sync makes. A pool file is written
        // only while it is as the pool made it: an empty file of one name.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && (::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode) || made.st_size != 0 || made.st_nlink != 1)) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    } else {
        fd = CreateTemporary(path, temporary);
    }
    DigestingFile digesting;
    const dev_t device = poolFile ? made.st_dev : 0;
    std::FILE* file = fd < 0 ? nullptr : OpenDigesting(digesting, fd);
    if (!file) {
        if (fd >= 0) unlink(temporary.c_str());
        dataSet->Reset();
        return false;
    }
    bool ok = CodeIntoFile(file, dataSet, code, part10);
    ok = std::fflush(file) == 0 && ok;
    if (syncBytes) ok = fdatasync(digesting.fd) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) {
        pending.temporary_ = temporary;
        if (poolFile) pending.pool_ = temporary, pending.poolDevice_ = device;
        pending.path_ = path;
        pending.synced_ = syncBytes;
        pending.length_ = digesting.length;
        pending.digest_ = FinishDigest(digesting.state);
        pending.digestKnown_ = true;
        return true;
    }
    unlink(temporary.c_str());
    if (errorCode == kCoderNoError) errorCode = kCoderTooLong;
    return false;
}

bool DICOMCoder::WriteFile(const char* path, int format, DICOMObject* dataSet, bool keepSource) {
    PendingFile pending;
    return WriteFilePending(path, format, dataSet, keepSource, pending) && pending.Commit();
}

bool DICOMCoder::WriteFilePending(const char* path, int format, DICOMObject* dataSet, bool keepSource,
                                  PendingFile& pending) {
    return WritePending(path, format, dataSet, keepSource, pending, true);
}

bool DICOMCoder::WriteFileUnsynced(const char* path, int format, DICOMObject* dataSet, bool keepSource,
                                   PendingFile& pending) {
    return WritePending(path, format, dataSet, keepSource, pending, false);
}

bool DICOMCoder::WriteFileIntoPool(const char* path, const std::string& poolFile, int format, DICOMObject* dataSet,
                                   bool keepSource, PendingFile& pending) {
    const bool wrote = WritePending(path, format, dataSet, keepSource, pending, false, &poolFile);
    if (!wrote && !pending.Pooled()) {
        const int error = errno;
        ::unlink(poolFile.c_str());
        errno = error;
    }
    return wrote;
}

bool DICOMCoder::WritePending(const char* path, int format, DICOMObject* dataSet, bool keepSource,
                              PendingFile& pending, bool syncBytes, const std::string* poolFile) {
    pending.Discard();
    if (!path || !dataSet) return false;
    DICOMDataObject scratch;
    DICOMObject* source = dataSet;
    if (keepSource) {
        if (!BorrowCopy(*dataSet, scratch, 0)) return false;
        scratch.SetTransferSyntaxUID(dataSet->TransferSyntaxUID());
        source = &scratch;
    }
    if (format == kFileBareImplicit)
        return WriteCoded(path, source, kCodingImplicitLittle, false, pending, syncBytes, poolFile);
    if (format == kFilePart10Implicit)
        return WriteCoded(path, source, kCodingImplicitLittle, true, pending, syncBytes, poolFile);
    return WriteCoded(path, source, kCodingExplicitLittle, true, pending, syncBytes, poolFile);
}

bool LooksLikeDICOMStream(const std::uint8_t* b) {
    if (!b) return false;
    if (HasMagic(b)) return true;
    auto le16 = [&](int at) { return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8)); };
    auto le32 = [&](int at) { return le16(at) | (le16(at + 2) << 16); };
    auto swap16 = [](std::uint32_t v) { return ((v & 0xFF) << 8) | (v >> 8); };
    auto swap32 = [](std::uint32_t v) {
        return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    };
    auto oddLength = [](std::uint32_t v) { return (v & 1u) && v != kUndefinedLength; };
    std::uint32_t g = le16(0);
    bool little = !((g & 1u) || g > 0x20);
    bool big = !((swap16(g) & 1u) || swap16(g) > 0x20);
    if (!little && !big) return false;
    bool longHeader = (b[4] == 'O' && (b[5] == 'B' || b[5] == 'W')) || (b[4] == 'S' && b[5] == 'Q') ||
                      (b[4] == 'U' && b[5] == 'N');
    if (longHeader && b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 0) {
        std::uint32_t l = le32(8);
        if (oddLength(l)) little = false;
        if (!little && !big) return false;
        if (!little && oddLength(swap32(l))) return false;
        return true;
    }
    // An explicit VR little endian stream: its VR letters and an even 16-bit
    // length (the letters, read as an implicit length, may well be odd).
    if (little && VR::IsKnownVRCode(VRCode(static_cast<char>(b[4]), static_cast<char>(b[5]))) &&
        !HasLongHeader(VRCode(static_cast<char>(b[4]), static_cast<char>(b[5]))) && (le16(6) & 1u) == 0)
        return true;
    std::uint32_t l = le32(4), c = le16(12);
    if (oddLength(l) && (c & 1u)) little = false;
    if (!little && !big) return false;
    if (!little && oddLength(swap32(l)) && (swap16(c) & 1u)) return false;
    return true;
}

bool LooksLikeDICOMFile(const char* path) {
    if (!path) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return false;
    std::uint8_t head[kPart10Prefix];
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
    return LooksLikeDICOMStream(head);
}

}  // namespace ws
