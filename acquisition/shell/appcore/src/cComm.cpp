/*
 * Collects stateless helpers for the acquisition station: protocol names, file and folder checks,
 * byte arrays in variants, spool file names and the attribute block of an image processed by the
 * server. File checks use error codes, so a path that can't be read mostly counts as missing
 * instead of throwing. Defaults such as the storage and spool folders come from Config(), that is
 * from the current application object. The attribute block is built by reading fields at fixed
 * offsets of a binary record and appending tags one after another, stopping at the first that
 * fails.
 */
#include "acq/appcore/cComm.h"

#include "acq/appcore/CIdleClock.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"

#include <QCoreApplication>
#include <QThread>

#include <glob.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace appcore {

namespace fs = std::filesystem;

namespace {

// File systems a folder must not be created on by default (the original's
// "fixed local drive" test): network shares.
constexpr std::array<unsigned long, 6> kNetworkFileSystems = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x65735546,  // FUSE (sshfs and friends)
};

// A path that can't be queried, for example because it doesn't exist, counts as not local.
bool OnLocalFileSystem(const fs::path& path) {
    struct statfs info {};
    if (statfs(path.c_str(), &info) != 0) return false;
    for (unsigned long type : kNetworkFileSystems)
        if (static_cast<unsigned long>(info.f_type) == type) return false;
    return true;
}

}  // namespace

void cComm::PumpMessages() {
    QCoreApplication* app = QCoreApplication::instance();
    // Events are processed only on the application's own thread; from a worker, or with no
    // application object, the call does nothing.
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

void cComm::RecordActivity() { IdleClock().RecordInput(); }

std::string cComm::GetBodyPartFromProtocol(const std::string& protocol) {
    return dicomutil::CScannerDICOMUtil::BodyPartOfProtocol(protocol);
}

std::string cComm::GetViewPositionFromProtocol(const std::string& protocol) {
    return dicomutil::CScannerDICOMUtil::ViewPositionOfProtocol(protocol);
}

// Index 3 gives 200; an index of 7 or more is beyond the table and gives 0.
std::uint16_t cComm::SensitivityFromIndex(std::uint16_t index) {
    constexpr std::uint16_t kSensitivity[] = {50, 75, 100, 200, 300, 400, 800};
    return index < std::size(kSensitivity) ? kSensitivity[index] : 0;
}

// Fills presentationPath whether or not the file exists, so a caller can use the name to create
// it. Only the last extension is replaced: "1.2.3.dcm" becomes "1.2.3.pre".
bool cComm::FindPresentationFile(const std::string& imagePath, std::string& presentationPath) {
    presentationPath = fs::path(imagePath).replace_extension(".pre").string();
    std::error_code ec;
    return fs::exists(presentationPath, ec);
}

bool cComm::BytesToVariant(platform::com::Variant& out, const std::uint8_t* bytes, std::size_t length) {
    platform::com::SafeArray<std::uint8_t> array(length);
    // With length 0 the pointer is not touched and may be null; the variant then holds an empty
    // array.
    if (length) std::copy(bytes, bytes + length, array.Data().begin());
    out = platform::com::Variant(std::move(array));
    return true;
}

// Empties the variant in every case, even when it held something else. In that case the result is
// false and out keeps its old content.
bool cComm::VariantToBytes(platform::com::Variant& in, std::vector<std::uint8_t>& out) {
    const auto* array = in.If<platform::com::SafeArray<std::uint8_t>>();
    const bool ok = array != nullptr;
    // The array belongs to the variant, so its bytes must be copied out before Clear.
    if (ok) out.assign(array->Data().begin(), array->Data().end());
    in.Clear();
    return ok;
}

bool cComm::FolderExists(const std::string& path) {
    // An empty path stands for the configured image storage folder. The length test below applies
    // to that one too, so an unset folder gives false.
    const std::string folder = path.empty() ? Config().imageStoragePath : path;
    if (folder.size() < 3) return false;
    std::error_code ec;
    return fs::is_directory(folder, ec);
}

// The argument is a glob pattern: "*.dcm" asks whether there is at least one such name, and a *, ?
// or [ in a plain file name acts as a wildcard. Directories match as well.
bool cComm::FileExists(const std::string& pattern) {
    glob_t found{};
    const bool any = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    // Needed after a failed glob too, which can leave memory allocated; found was zeroed, so this
    // holds on every path.
    globfree(&found);
    return any;
}

// Makes a single level and reports nothing, so a caller that needs the folder has to check for it.
// An existing path is left as it is.
void cComm::CreateLocalFolder(const std::string& folder) {
    fs::path path(folder);
    if (!path.has_filename()) path = path.parent_path();  // a trailing '/'
    std::error_code ec;
    // The new folder doesn't exist yet, so its parent is tested for being local; a bare name such
    // as "spool" has no parent and uses the current folder. A missing parent fails this test, so
    // nothing is created.
    if (path.empty() || fs::exists(path, ec) || !OnLocalFileSystem(path.parent_path().empty() ? "." : path.parent_path()))
        return;
    ::mkdir(path.c_str(), 0700);  // the station's images and spool: the account's own
}

bool cComm::CopyFolder(const std::string& source, const std::string& destination) {
    std::error_code ec;
    // The destination is made before the source is looked at, so a missing source can leave an
    // empty destination behind. Files already there are overwritten or kept, never removed.
    fs::create_directories(destination, ec);
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Plain joining of strings: spoolerFolder must end in a slash, as in "/spool/" + "1.2.3" +
// ".dcm!^a".
std::string cComm::MakeFlaggedNameA(const std::string& name) { return Config().spoolerFolder + name + ".dcm!^a"; }

std::string cComm::MakeFlaggedNameE(const std::string& name) { return Config().spoolerFolder + name + ".dcm!^e"; }

namespace {

// A text field of the server's record: up to its first zero byte, never
// beyond the field.
std::string RecordText(std::span<const std::uint8_t> record, std::size_t offset, std::size_t size) {
    const auto* first = reinterpret_cast<const char*>(record.data() + offset);
    std::size_t length = 0;
    while (length < size && first[length] != '\0') ++length;
    return std::string(first, length);
}

std::uint16_t RecordUS(std::span<const std::uint8_t> record, std::size_t offset) {
    // Low byte first: the bytes 0x00, 0x0A give 10 * 256 = 2560.
    return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
}

}  // namespace

// Turns a server record into a block of tagged attributes. A record or block that is too short
// gives false before anything is changed. A tag that fails later also gives false, but by then the
// block is partly written and the raw data file may have been renamed.
bool cComm::MakeServerImageAttributes(std::span<const std::uint8_t> record, std::span<std::uint8_t> block,
                                      const dicomutil::IClock& clock, dicomutil::IUidSource& uids,
                                      const std::string& modelCode, const std::string& storageFolder) {
    if (record.size() < kServerImageRecordSize || block.size() < kServerAttributeBlockSize) return false;
    const std::string plate = RecordText(record, 0, 33);
    const std::string protocol = RecordText(record, 33, 192);
    const std::string spacing = RecordText(record, 225, 32);
    const std::string exposure = RecordText(record, 257, 16);
    const std::string cassette = RecordText(record, 273, 16);
    // The last text ends at 273 + 16 = 289; that byte is skipped and the three numbers start at
    // 290.
    const std::uint16_t sensitivity = RecordUS(record, 290);
    const std::uint16_t rows = RecordUS(record, 292);
    const std::uint16_t columns = RecordUS(record, 294);

    dicomutil::CScannerDICOMUtil util(clock, uids);
    const std::string seriesDate = util.GetDate(), seriesTime = util.GetTime();
    const std::string contentDate = util.GetDate(), contentTime = util.GetTime();
    // The series UID is drawn before the image's own UID; a source that counts shows this order in
    // the result.
    const std::string seriesUid = util.MakeUID();
    const std::string sopUid = util.MakeUID();

    // The scan's corrected raw data goes with the image it became.
    const fs::path folder(storageFolder);
    std::error_code ec;
    const fs::path corrected = folder / kCorrectedRawDataFile;
    const fs::path named = folder / (sopUid + ".dat");
    // Renamed only when there is a corrected file and no file has the new name yet, so existing
    // raw data is not replaced. A failed rename does not affect the result.
    if (fs::is_regular_file(corrected, ec) && !fs::exists(named, ec)) fs::rename(corrected, named, ec);

    namespace tag = dicomutil::tag;
    namespace fixed = dicomutil::fixed;
    using U = dicomutil::CScannerDICOMUtil;
    // Zeroes what an earlier use left behind, so after the last entry a reader finds tag 0. Bytes
    // beyond kServerAttributeBlockSize are not touched.
    std::fill(block.begin(), block.begin() + kServerAttributeBlockSize, std::uint8_t{0});
    const std::span<std::uint8_t> out = block.first(kServerAttributeBlockSize);
    std::size_t at = 0;
    // Each call writes at position at and moves it on, so the order of the calls is the order in
    // the block. The && chain stops at the first failure.
    bool ok = U::WriteTag(tag::ImageType, "CS", fixed::ImageType, out, at) &&
              U::WriteTag(tag::SopClassUid, "UI", fixed::SopClassUid, out, at) &&
              U::WriteTag(tag::SopInstanceUid, "UI", sopUid, out, at) &&
              U::WriteTag(tag::SeriesDate, "DA", seriesDate, out, at) &&
              U::WriteTag(tag::ContentDate, "DA", contentDate, out, at) &&
              U::WriteTag(tag::SeriesTime, "TM", seriesTime, out, at) &&
              U::WriteTag(tag::ContentTime, "TM", contentTime, out, at) &&
              U::WriteTag(tag::Modality, "CS", fixed::Modality, out, at) &&
              U::WriteTag(tag::PresentationIntentType, "CS", fixed::PresentationIntentType, out, at) &&
              U::WriteTag(tag::Manufacturer, "LO", "Fenwright", out, at) &&
              U::WriteTag(tag::ManufacturerModelName, "LO", modelCode, out, at) &&
              U::WriteTag(tag::PlateId, "LO", plate, out, at) && U::WriteTag(tag::ProtocolName, "LO", protocol, out, at) &&
              U::WriteTag(tag::ImagerPixelSpacing, "DS", spacing, out, at) &&
              U::WriteUS(tag::ExposuresOnPlate, fixed::ExposuresOnPlate, out, at) &&
              U::WriteTag(tag::RelativeXRayExposure, "IS", exposure, out, at);
    // Without a cassette size the entry is left out altogether, not written with an empty value.
    if (ok && !cassette.empty()) ok = U::WriteTag(tag::CassetteSize, "CS", cassette, out, at);
    ok = ok && U::WriteUS(tag::Sensitivity, sensitivity, out, at) &&
         U::WriteTag(tag::SeriesInstanceUid, "UI", seriesUid, out, at) &&
         U::WriteTag(tag::InstanceNumber, "IS", fixed::InstanceNumber, out, at) &&
         U::WriteUS(tag::SamplesPerPixel, fixed::SamplesPerPixel, out, at) &&
         U::WriteTag(tag::PhotometricInterpretation, "CS", fixed::PhotometricInterpretation, out, at) &&
         U::WriteUS(tag::Rows, rows, out, at) && U::WriteUS(tag::Columns, columns, out, at) &&
         U::WriteTag(tag::PixelSpacing, "DS", spacing, out, at) &&
         U::WriteUS(tag::BitsAllocated, fixed::BitsAllocated, out, at) &&
         U::WriteUS(tag::BitsStored, fixed::BitsStored, out, at) && U::WriteUS(tag::HighBit, fixed::HighBit, out, at) &&
         U::WriteUS(tag::PixelRepresentation, fixed::PixelRepresentation, out, at) &&
         U::WriteUS(tag::SmallestImagePixelValue, fixed::SmallestImagePixelValue, out, at) &&
         U::WriteUS(tag::LargestImagePixelValue, fixed::LargestImagePixelValue, out, at) &&
         U::WriteTag(tag::PrivateTransferSyntaxUid, "UI", fixed::TransferSyntaxUid, out, at);
    // The longest record (every text field full) takes about 600 bytes: a
    // block of 2000 always holds it.
    return ok;
}

}  // namespace appcore
