#include "acq/dicomkit/LDicomDir.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>

#include "DatasetImpl.h"
#include "dicomutil/CUidSource.h"
#include "platform/AtomicFile.h"
#include "platform/InsideFolder.h"
#include "platform/Uid.h"

namespace dicomkit {

namespace {

constexpr char kDicomDirName[] = "DICOMDIR";

// The keys each record carries: those a reader of the basic directory
// relies on are always present (empty when the file has none), the others
// only when the file has them.
struct Key {
    DcmTagKey tag;
    bool always;
};
const Key kPatientKeys[] = {{DCM_SpecificCharacterSet, false}, {DCM_PatientName, true},
                            {DCM_PatientID, true},              {DCM_PatientBirthDate, false},
                            {DCM_PatientSex, false}};
const Key kStudyKeys[] = {{DCM_SpecificCharacterSet, false}, {DCM_StudyDate, true},
                          {DCM_StudyTime, true},             {DCM_StudyDescription, true},
                          {DCM_StudyInstanceUID, true},      {DCM_StudyID, true},
                          {DCM_AccessionNumber, true}};
const Key kSeriesKeys[] = {{DCM_SpecificCharacterSet, false}, {DCM_Modality, true},
                           {DCM_SeriesInstanceUID, true},     {DCM_SeriesNumber, true},
                           {DCM_SeriesDate, false},           {DCM_SeriesTime, false}};
const Key kImageKeys[] = {{DCM_SpecificCharacterSet, false}, {DCM_InstanceNumber, true}};

std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

template <std::size_t N>
void CopyKeys(DcmItem& from, DcmDirectoryRecord& to, const Key (&keys)[N]) {
    for (const Key& key : keys) {
        DcmElement* element = nullptr;
        if (from.findAndGetElement(key.tag, element).good() && element != nullptr) {
            auto* copy = static_cast<DcmElement*>(element->clone());
            if (to.insert(copy, OFTrue).bad()) delete copy;
        } else if (key.always) {
            to.insertEmptyElement(key.tag, OFTrue);
        }
    }
}

// The record below `parent` whose values of `tags` equal the file's.
DcmDirectoryRecord* FindRecord(DcmDirectoryRecord& parent, DcmItem& file,
                               std::initializer_list<DcmTagKey> tags) {
    for (unsigned long i = 0; i < parent.cardSub(); ++i) {
        DcmDirectoryRecord* record = parent.getSub(i);
        bool same = true;
        for (const DcmTagKey& tag : tags) same = same && Text(*record, tag) == Text(file, tag);
        if (same) return record;
    }
    return nullptr;
}

template <std::size_t N>
DcmDirectoryRecord* FindOrAdd(DcmDirectoryRecord& parent, DcmItem& file, E_DirRecType type,
                              std::initializer_list<DcmTagKey> match, const Key (&keys)[N]) {
    if (DcmDirectoryRecord* found = FindRecord(parent, file, match)) return found;
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    CopyKeys(file, *record, keys);
    if (parent.insertSub(record).bad()) {
        delete record;
        return nullptr;
    }
    return record;
}

// The file's path below the folder as file ID components; empty when the
// file lies elsewhere or a component cannot stand in a file ID.
std::vector<std::string> FileIdComponents(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const std::filesystem::path relative = platform::PathInsideFolder(folder, file);
    std::vector<std::string> components;
    for (const std::filesystem::path& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) return {};
        components.push_back(name);
    }
    return components;
}

std::string JoinFileId(const std::vector<std::string>& components) {
    std::string id;
    for (const std::string& component : components) {
        if (!id.empty()) id += '\\';
        id += component;
    }
    return id;
}

bool ReadWhole(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

struct LDicomDir::Impl {
    std::filesystem::path folder;
    // The toolkit writes its directory to a file of its choosing (its own
    // temporary, then a rename): a private folder, whose result is then put
    // in place in one step.
    std::filesystem::path workFolder;
    std::unique_ptr<DcmDicomDir> directory;
    std::string instanceUid;
    std::set<std::string> instances;
    std::size_t images = 0;

    ~Impl() {
        directory.reset();
        std::error_code error;
        if (!workFolder.empty()) std::filesystem::remove_all(workFolder, error);
    }
};

LDicomDir::LDicomDir(std::filesystem::path folder, const std::string& instanceUid) : impl_(std::make_unique<Impl>()) {
    EnsureToolkit();
    impl_->folder = std::move(folder);
    impl_->instanceUid = instanceUid;
    if (!platform::IsValidUid(impl_->instanceUid)) {
        dicomutil::CSystemClock clock;
        impl_->instanceUid = dicomutil::CUidSource("", clock).MakeUID();
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "dicomdir-XXXXXX").string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) return;  // every call answers kErrorFileWrite
    impl_->workFolder = pattern;
    // A name that does not exist yet, so the toolkit starts a new directory.
    impl_->directory = std::make_unique<DcmDicomDir>(OFFilename((impl_->workFolder / kDicomDirName).c_str()));
}

LDicomDir::~LDicomDir() = default;

std::size_t LDicomDir::ImageCount() const { return impl_->images; }

int LDicomDir::InsertDicomFile(const std::filesystem::path& file) {
    if (!impl_->directory) return kErrorFileWrite;
    const std::vector<std::string> components = FileIdComponents(impl_->folder, file);
    if (components.empty()) return kErrorParameter;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return kErrorFileOpen;

    LDicomDS loaded;
    if (const int result = loaded.LoadDS(file); result != kSuccess) return result;
    DcmFileFormat& format = *loaded.impl().file;
    DcmDataset& dataset = loaded.impl().dataset();
    const std::string sopClass = Text(dataset, DCM_SOPClassUID);
    const std::string sopInstance = Text(dataset, DCM_SOPInstanceUID);
    if (sopClass.empty() || sopInstance.empty() || Text(loaded.impl().meta(), DCM_TransferSyntaxUID).empty())
        return kErrorFileFormat;
    // The same instance twice on one medium (an export repeated into one
    // folder): the first file stands for it.
    if (impl_->instances.count(sopInstance) > 0) return kSuccess;

    DcmDirectoryRecord& root = impl_->directory->getRootRecord();
    DcmDirectoryRecord* patient =
        FindOrAdd(root, dataset, ERT_Patient, {DCM_PatientID, DCM_PatientName}, kPatientKeys);
    DcmDirectoryRecord* study =
        patient ? FindOrAdd(*patient, dataset, ERT_Study, {DCM_StudyInstanceUID}, kStudyKeys) : nullptr;
    DcmDirectoryRecord* series =
        study ? FindOrAdd(*study, dataset, ERT_Series, {DCM_SeriesInstanceUID}, kSeriesKeys) : nullptr;
    if (series == nullptr) return kErrorElement;

    const std::string fileId = JoinFileId(components);
    auto* image = new DcmDirectoryRecord(ERT_Image, fileId.c_str(), OFFilename(file.c_str()), &format);
    if (image->error().bad()) {
        delete image;
        return kErrorFileFormat;
    }
    // The toolkit would upper-case the ID and drop its dots; the file keeps
    // its own name.
    image->putAndInsertString(DCM_ReferencedFileID, fileId.c_str());
    CopyKeys(dataset, *image, kImageKeys);
    if (series->insertSub(image).bad()) {
        delete image;
        return kErrorElement;
    }
    impl_->instances.insert(sopInstance);
    ++impl_->images;
    return kSuccess;
}

int LDicomDir::SaveDicomDir(unsigned /*flags*/) {
    if (!impl_->directory) return kErrorFileWrite;
    const std::filesystem::path work = impl_->workFolder / kDicomDirName;
    // The toolkit would make a UID under its own root.
    impl_->directory->getDirFileFormat().getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID,
                                                                           impl_->instanceUid.c_str());
    if (impl_->directory->write(DICOMDIR_DEFAULT_TRANSFERSYNTAX, EET_UndefinedLength, EGL_withoutGL).bad())
        return kErrorFileWrite;
    std::string bytes;
    if (!ReadWhole(work, bytes)) return kErrorFileWrite;
    std::error_code error;
    std::filesystem::remove(work, error);
    return platform::WriteFileAtomically(impl_->folder / kDicomDirName, bytes) ? kSuccess : kErrorFileWrite;
}

}  // namespace dicomkit
