/*
 * Moves the program's settings between the machine hive and the members of CSystemConfiguration.
 * Load fills the members section by section and then derives values that depend on several of
 * them, such as the auto-delete timing and anyAutoSend. Each Save method writes one section back
 * through a Key, which remembers the first failed write, and Saved turns that status into the
 * result and an error text. A value missing from the hive generally leaves its member as it was,
 * so the members' initial values serve as defaults. The facility's name and address come from the
 * database instead, through LoadFacility.
 */
#include "acq/appcore/CSystemConfiguration.h"

#include "acq/appcore/cComm.h"

#include "ado/CADODatabase.h"
#include "ado/CADORecordset.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace appcore {

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// Texts are read as at most 256 bytes, up to the first zero byte.
constexpr std::size_t kMaxSettingText = 256;
// The UID root is one setting for the controller and the application.
constexpr char kUidRootKey[] = "SOFTWARE\\Norvik\\KSController";
constexpr char kUidRootValue[] = "UIDRoot";
// Auto-delete timing: normal and test mode.
constexpr unsigned kIdleThreshold = 900, kTestIdleThreshold = 60;
constexpr int kPeriod = 600000, kTestPeriod = 60000;

// Builds the numbered value names: "Print SCP AE %d" with index 2 gives "Print SCP AE 2". The
// pattern must contain exactly one %d, and a name longer than 95 characters would be cut.
std::string Format(const char* pattern, int index) {
    char name[96];
    std::snprintf(name, sizeof name, pattern, index);
    return name;
}

// Folder members end with '/', so a file name can be appended directly. An empty folder becomes
// "/", which is why callers replace an empty path first.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    return folder;
}

// What a failed write of the hive means for the operator.
std::string WriteFailureText(long status, const fs::path& hive) {
    const char* cause = status == reg::kAccessDenied ? "access denied"
                        : status == reg::kWriteFault  ? "the file cannot be written"
                        : status == reg::kInvalidData ? "the file is damaged"
                                                      : "error";
    return "The settings could not be saved in " + hive.string() + " (" + cause + ", " + std::to_string(status) + ").";
}

// One key of the machine hive. Writes remember the first one that failed, so
// that a save says whether everything reached the hive.
class Key {
public:
    // Keeps only a reference and a pointer, so the registry and the path text must outlive the
    // Key; here it is a short-lived local or temporary over a constant path.
    Key(reg::Registry& machine, const char* path) : machine_(machine), path_(path) {}

    // Leaves out untouched when the value cannot be read; the loaders rely on this to keep
    // defaults.
    void Read(const char* name, int& out) const {
        reg::Value value;
        // DWORD values are read as four bytes whatever their stored type.
        if (machine_.GetValue(path_, name, value) == reg::kSuccess) out = static_cast<int>(value.AsDword());
    }
    void Read(const char* name, unsigned& out) const {
        // Starting from the present value carries the default through the int overload when
        // nothing is stored.
        int value = static_cast<int>(out);
        Read(name, value);
        out = static_cast<unsigned>(value);
    }
    void Read(const std::string& name, int& out) const { Read(name.c_str(), out); }
    bool Read(const std::string& name, std::string& out) const {
        reg::Value value;
        if (machine_.GetValue(path_, name, value) != reg::kSuccess) return false;
        std::string text = value.AsString();
        // Without a zero byte find gives npos, the largest size, so min falls back to the 256-byte
        // limit.
        text = text.substr(0, std::min(text.find('\0'), kMaxSettingText));
        out = text;
        return true;
    }
    void Write(const std::string& name, int value) {
        // A negative number is stored as its 32-bit pattern, and the cast in Read turns it back
        // into the same negative number.
        Note(machine_.SetDword(path_, name, static_cast<std::uint32_t>(value)));
    }
    void Write(const std::string& name, const std::string& text) { Note(machine_.SetString(path_, name, text)); }
    void Delete(const std::string& name) {
        const long status = machine_.DeleteValue(path_, name);
        // A value that was not there is already in the wanted state, so it does not count as a
        // failed write.
        if (status != reg::kNotFound) Note(status);
    }
    void Create() { machine_.CreateKey(path_); }
    // kSuccess, or the status of the first write that failed.
    long Status() const { return status_; }

private:
    void Note(long status) {
        // Later results never replace the first failure, so a save can attempt all its writes and
        // still report what went wrong first.
        if (status_ == reg::kSuccess) status_ = status;
    }

    reg::Registry& machine_;
    const char* path_;
    long status_ = reg::kSuccess;
};

}  // namespace

// Returns the first IPv4 address the system resolver finds, as dotted text, or nothing. The lookup
// may wait on the network and holds up the calling thread meanwhile.
std::optional<std::string> ResolveHostAddress(const std::string& hostName) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    // address points into this list, so it may be freed only after inet_ntop has copied the text.
    freeaddrinfo(found);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

// Takes the address in host byte order: the highest byte becomes the first part of the text.
// ParseDottedAddress is the inverse, and the two must keep the same byte order for stored
// addresses to survive a save and a load.
std::string DottedAddress(std::uint32_t address) {
    in_addr in{};
    in.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::optional<std::uint32_t> ParseDottedAddress(const std::string& text) {
    in_addr in{};
    // inet_pton accepts only the full form of four decimal parts; host names, empty text and
    // shortened forms give nullopt.
    if (inet_pton(AF_INET, text.c_str(), &in) != 1) return std::nullopt;
    return ntohl(in.s_addr);
}

CSystemConfiguration::CSystemConfiguration()
    : machine_(reg::HiveFile(reg::Hive::LocalMachine)), resolve_(ResolveHostAddress) {}

void CSystemConfiguration::Load(reg::Registry machine, const fs::path& dataFolder) {
    // The registry is kept, so later saves go to the same one this load read from.
    machine_ = std::move(machine);
    // The general and DICOM sections must be loaded before the derived values below:
    // autoDeleteTest comes from the first, connectionTimeout and the storage nodes from the
    // second.
    LoadGeneral(dataFolder);
    LoadDicom();
    LoadFavorites();
    // Cleared first because Read keeps the old text when the value is missing; a reload would
    // otherwise retain an earlier root.
    uidRoot.clear();
    Key(machine_, kUidRootKey).Read(kUidRootValue, uidRoot);
    spoolerFolder = WithSlash((dataFolder.empty() ? fs::path(".") : dataFolder) / kSpoolerFolderName);
    // With the error code is_directory does not throw; a folder that cannot be examined counts as
    // absent, and creating it is then tried.
    std::error_code ec;
    if (!fs::is_directory(spoolerFolder, ec)) cComm::CreateLocalFolder(spoolerFolder);
    UpdateAnyAutoSend();
    if (autoDeleteTest) {
        autoDeleteIdleThreshold = kTestIdleThreshold;
        autoDeletePeriod = kTestPeriod;
    } else {
        // The connection timeout can only raise the threshold: 1200 gives 1200, while 300 gives
        // 900. Test mode ignores the timeout.
        autoDeleteIdleThreshold = connectionTimeout > static_cast<int>(kIdleThreshold)
                                      ? static_cast<unsigned>(connectionTimeout)
                                      : kIdleThreshold;
        autoDeletePeriod = kPeriod;
    }
}

// Returns the stored folder with its slash. When the value is missing or empty, the fallback is
// written to the hive as well as returned, so the next load finds it there. Only the fallback is
// ever created, and only when create is set; a stored folder is taken as it stands.
std::string CSystemConfiguration::LoadFolder(const char* name, const std::string& fallback, bool create) {
    Key general(machine_, kGeneralKey);
    std::string folder;
    if (general.Read(name, folder) && !folder.empty()) return WithSlash(folder);
    general.Write(name, fallback);
    if (create) cComm::CreateLocalFolder(fallback);
    return fallback;
}

void CSystemConfiguration::LoadGeneral(const fs::path& dataFolder) {
    Key general(machine_, kGeneralKey);
    general.Create();
    general.Read("Default to Study List", defaultWorklist);
    general.Read("Auto Logout Time", autoLogoutTime);
    const fs::path base = dataFolder.empty() ? fs::path(".") : dataFolder;
    // Must be set before the next line, which uses it as the fallback.
    defaultStoragePath = WithSlash((base / kStorageFolderName).string());
    imageStoragePath = LoadFolder("Image Storage Path", defaultStoragePath, true);
    backupFolder = LoadFolder("Backup Folder", WithSlash((base / kBackupFolderName).string()), false);
    general.Read("Auto Delete", autoDelete);
    general.Read("Auto Delete Water Mark", autoDeleteWaterMark);
    general.Read("Auto Delete Size", autoDeleteSize);
    general.Read("Magnification Factor Index", magnificationFactorIndex);
    general.Read("Magnifier Size", magnifierSize);
    general.Read("Use Presentation File", usePresentationFile);
    general.Read("Show Export Days", showExportDays);
    general.Read("Show Archive Days", showArchiveDays);
    general.Read("Print Offset X", printOffsetX);
    general.Read("Print Offset Y", printOffsetY);
    // This spelling is the name under which the value is stored. SaveGeneral uses the same one,
    // and changing it on either side would lose the connection to existing settings.
    general.Read("Auto Aceession No", autoAccessionNumber);
    general.Read("Acession No", accessionNumber);
    general.Read("Seed Acession No", accessionSeed);
    general.Read("Pixels/mm", defaultResolution);
    general.Read("Auto Delete Test", autoDeleteTest);
}

// Brings ipAddress in line with hostName: a dotted address is copied without a lookup, any other
// name goes through resolve_. An empty name, an empty resolve_ or a failed lookup leaves the
// previous ipAddress in place.
void CSystemConfiguration::Resolve(StorageNode& node) const {
    if (ParseDottedAddress(node.hostName)) {
        node.ipAddress = node.hostName;
    } else if (!node.hostName.empty()) {
        if (auto address = resolve_ ? resolve_(node.hostName) : std::nullopt) node.ipAddress = *address;
    }
}

void CSystemConfiguration::LoadDicom() {
    Key dicom(machine_, kDicomKey);
    dicom.Create();
    std::string text;
    // Read through text so that an empty stored title does not replace the present one.
    if (dicom.Read("Local AE", text) && !text.empty()) localAE = text;
    dicom.Read("Local Port", localPort);
    dicom.Read("Listen Address", listenAddress);
    dicom.Read("Connection Timeout", connectionTimeout);
    dicom.Read("Use MWL", useMWL);
    dicom.Read("MWL SCP AE", mwlAE);
    // Text that is no dotted address sets 0, whereas a missing value keeps the present address.
    if (dicom.Read("MWL SCP IP", text)) mwlAddress = ParseDottedAddress(text).value_or(0);
    dicom.Read("MWL SCP Port", mwlPort);
    dicom.Read("Use ImageStorage", useImageStorage);
    dicom.Read("ImageStorage SCP Count", storageNodeCount);
    // The tables hold four nodes; a larger stored count is cut to them.
    storageNodeCount = std::clamp(storageNodeCount, 0, kStorageNodeCapacity);
    for (int i = 0; i < storageNodeCount; ++i) {
        StorageNode& node = storageNodes[i];
        dicom.Read(Format("ImageStorage SCP AutoSend %d", i), node.autoSend);
        dicom.Read(Format("ImageStorage SCP AE %d", i), node.aeTitle);
        dicom.Read(Format("ImageStorage SCP Hostname %d", i), node.hostName);
        dicom.Read(Format("ImageStorage SCP Port %d", i), node.port);
        dicom.Read(Format("ImageStorage SCP Support Storage Commitment %d", i), node.storageCommitment);
        // The hive holds only the host name, so the address is worked out anew at each load; a
        // slow lookup delays Load once per named node.
        Resolve(node);
    }
    dicom.Read("Use Print SCP", usePrint);
    dicom.Read("Print SCP Count", printNodeCount);
    // Keeps the index inside printNodes whatever the hive holds; a negative count becomes 0 and
    // loads no node.
    printNodeCount = std::clamp(printNodeCount, 0, kPrintNodeCapacity);
    for (int i = 0; i < printNodeCount; ++i) {
        PrintNode& node = printNodes[i];
        dicom.Read(Format("Print SCP AE %d", i), node.aeTitle);
        if (dicom.Read(Format("Print SCP IP %d", i), text)) node.ipAddress = ParseDottedAddress(text).value_or(0);
        dicom.Read(Format("Print SCP Port %d", i), node.port);
        dicom.Read(Format("Print SCP Index %d", i), node.index);
    }
    dicom.Read("Selected Print SCP", selectedPrintNode);
}

void CSystemConfiguration::LoadFavorites() {
    Key favoritesKey(machine_, kFavoritesKey);
    favoritesKey.Create();
    // No count is stored for favorites: every slot is read, and a missing value leaves that field
    // as it was.
    for (int i = 0; i < kFavoriteCount; ++i) {
        Favorite& f = favorites[i];
        favoritesKey.Read(Format("Check %d", i), f.check);
        favoritesKey.Read(Format("Name %d", i), f.name);
        favoritesKey.Read(Format("Exam Type %d", i), f.examType);
        favoritesKey.Read(Format("Resolution %d", i), f.resolution);
        favoritesKey.Read(Format("Laser Power %d", i), f.laserPower);
    }
}

// Reads the first row of the Facility table. An empty table is a success that changes nothing;
// false means that the table could not be opened or a read threw.
bool CSystemConfiguration::LoadFacility(ado::CADODatabase& database) {
    ado::CADORecordset facility(&database);
    if (!facility.Open("Facility", ado::CADORecordset::openTable)) return false;
    try {
        if (facility.IsEOF()) return true;
        // The fields are read into locals first, so an exception halfway leaves the name and
        // address members as they were.
        std::string name, address, city, state, zip;
        facility.GetFieldText("Facility_Name", name);
        facility.GetFieldText("Facility_Address", address);
        facility.GetFieldText("City", city);
        facility.GetFieldText("State", state);
        facility.GetFieldText("ZIP", zip);
        // Drops leading blanks. For a name of blanks only the search gives npos, which min turns
        // into the length, so the result is empty instead of an exception from substr.
        facilityName = name.substr(std::min(name.find_first_not_of(' '), name.size()));
        // "1 Main St", "Springfield", "IL" and "62701" give "1 Main St,Springfield,IL 62701". The
        // separators stay even when a part is empty.
        facilityAddress = address + "," + city + "," + state + " " + zip;
        return true;
    } catch (const ado::CADOException&) {
        return false;
    }
}

// Writes all values even after one fails, so false can mean a partly saved section. "Auto Delete
// Test" is read by LoadGeneral but not written here.
bool CSystemConfiguration::SaveGeneral() {
    Key general(machine_, kGeneralKey);
    general.Write("Default to Study List", defaultWorklist);
    general.Write("Auto Logout Time", autoLogoutTime);
    general.Write("Image Storage Path", imageStoragePath);
    general.Write("Backup Folder", backupFolder);
    general.Write("Auto Delete", autoDelete);
    general.Write("Auto Delete Water Mark", static_cast<int>(autoDeleteWaterMark));
    general.Write("Auto Delete Size", static_cast<int>(autoDeleteSize));
    general.Write("Magnification Factor Index", magnificationFactorIndex);
    general.Write("Magnifier Size", magnifierSize);
    general.Write("Use Presentation File", usePresentationFile);
    general.Write("Show Export Days", showExportDays);
    general.Write("Show Archive Days", showArchiveDays);
    general.Write("Print Offset X", printOffsetX);
    general.Write("Print Offset Y", printOffsetY);
    general.Write("Auto Aceession No", autoAccessionNumber);
    general.Write("Acession No", accessionNumber);
    general.Write("Seed Acession No", accessionSeed);
    general.Write("Pixels/mm", defaultResolution);
    return Saved(general.Status());
}

bool CSystemConfiguration::SaveLocalNode() {
    Key dicom(machine_, kDicomKey);
    dicom.Write("Local AE", localAE);
    dicom.Write("Local Port", localPort);
    // The auto-delete threshold that Load derives from this timeout is not recomputed here.
    dicom.Write("Connection Timeout", connectionTimeout);
    return Saved(dicom.Status());
}

bool CSystemConfiguration::SaveStorageNodes() {
    Key dicom(machine_, kDicomKey);
    dicom.Write("Use ImageStorage", useImageStorage);
    storageNodeCount = std::clamp(storageNodeCount, 0, kStorageNodeCapacity);
    dicom.Write("ImageStorage SCP Count", storageNodeCount);
    for (int i = 0; i < storageNodeCount; ++i) {
        StorageNode& node = storageNodes[i];
        // The host name may have been edited since the load, so its address is refreshed before
        // the node is stored.
        Resolve(node);
        dicom.Write(Format("ImageStorage SCP AutoSend %d", i), node.autoSend);
        dicom.Write(Format("ImageStorage SCP AE %d", i), node.aeTitle);
        dicom.Write(Format("ImageStorage SCP Hostname %d", i), node.hostName);
        dicom.Write(Format("ImageStorage SCP Port %d", i), node.port);
        dicom.Write(Format("ImageStorage SCP Support Storage Commitment %d", i), node.storageCommitment);
    }
    // Clears these values in the slots past the count, for example slots 2 and 3 when two of four
    // nodes remain. Slots never written cause no failure, because Delete ignores missing values.
    for (int i = storageNodeCount; i < kStorageNodeCapacity; ++i)
        for (const char* pattern : {"ImageStorage SCP AutoSend %d", "ImageStorage SCP AE %d",
                                    "ImageStorage SCP Hostname %d", "ImageStorage SCP Port %d"})
            dicom.Delete(Format(pattern, i));
    // Runs whether or not the writes succeeded, since anyAutoSend describes the nodes in memory.
    UpdateAnyAutoSend();
    return Saved(dicom.Status());
}

// The selection is saved on its own; SavePrintSCPs does not write it.
bool CSystemConfiguration::SaveSelectedPrintSCP() {
    Key dicom(machine_, kDicomKey);
    dicom.Write("Selected Print SCP", selectedPrintNode);
    return Saved(dicom.Status());
}

bool CSystemConfiguration::Saved(long status) {
    if (status == reg::kSuccess) return true;
    // The text is replaced only on failure and a later success does not clear it, so it is
    // meaningful just after a save has returned false.
    lastWriteError_ = WriteFailureText(status, machine_.File());
    return false;
}

bool CSystemConfiguration::SavePrintSCPs() {
    Key dicom(machine_, kDicomKey);
    dicom.Write("Use Print SCP", usePrint);
    printNodeCount = std::clamp(printNodeCount, 0, kPrintNodeCapacity);
    dicom.Write("Print SCP Count", printNodeCount);
    for (int i = 0; i < printNodeCount; ++i) {
        const PrintNode& node = printNodes[i];
        dicom.Write(Format("Print SCP AE %d", i), node.aeTitle);
        dicom.Write(Format("Print SCP Port %d", i), node.port);
        dicom.Write(Format("Print SCP Index %d", i), node.index);
        // Stored as dotted text, the form that LoadDicom parses back.
        dicom.Write(Format("Print SCP IP %d", i), DottedAddress(node.ipAddress));
    }
    return Saved(dicom.Status());
}

bool CSystemConfiguration::SaveMWL() {
    Key dicom(machine_, kDicomKey);
    dicom.Write("Use MWL", useMWL);
    dicom.Write("MWL SCP AE", mwlAE);
    dicom.Write("MWL SCP Port", mwlPort);
    dicom.Write("MWL SCP IP", DottedAddress(mwlAddress));
    return Saved(dicom.Status());
}

bool CSystemConfiguration::SaveFavorites() {
    Key favoritesKey(machine_, kFavoritesKey);
    for (int i = 0; i < kFavoriteCount; ++i) {
        const Favorite& f = favorites[i];
        favoritesKey.Write(Format("Check %d", i), f.check);
        favoritesKey.Write(Format("Name %d", i), f.name);
        favoritesKey.Write(Format("Exam Type %d", i), f.examType);
        favoritesKey.Write(Format("Resolution %d", i), f.resolution);
        favoritesKey.Write(Format("Laser Power %d", i), f.laserPower);
    }
    return Saved(favoritesKey.Status());
}

// Resets the first slot with this title to its initial state. Later nodes do not move up and the
// count stays, so indices of other nodes remain valid; the hive changes only with
// SaveStorageNodes, which also updates anyAutoSend.
void CSystemConfiguration::RemoveStorageNode(const std::string& aeTitle) {
    for (StorageNode& node : storageNodes)
        if (node.aeTitle == aeTitle) {
            node = StorageNode{};
            return;
        }
}

// Works like RemoveStorageNode: the slot is reset in place and reaches the hive with
// SavePrintSCPs.
void CSystemConfiguration::RemovePrintNode(const std::string& aeTitle) {
    for (PrintNode& node : printNodes)
        if (node.aeTitle == aeTitle) {
            node = PrintNode{};
            return;
        }
}

// Searches only the slots within the count. An unknown title gives 0, the same as a node whose
// setting is 0.
int CSystemConfiguration::GetStorageCommitment(const std::string& aeTitle) const {
    for (int i = 0; i < storageNodeCount; ++i)
        if (storageNodes[i].aeTitle == aeTitle) return storageNodes[i].storageCommitment;
    return 0;
}

std::optional<int> CSystemConfiguration::NextAccessionNumber() {
    // The hive's counter is the one that survives a restart: a number is
    // handed out only once it is there, and never below what the hive holds.
    Key general(machine_, kGeneralKey);
    // Stands in when the hive has no counter yet.
    int stored = accessionNumber;
    general.Read("Acession No", stored);
    // With 120 in the hive and 118 in memory the next number is 121.
    const int next = std::max(stored, accessionNumber) + 1;
    general.Write("Acession No", next);
    if (!Saved(general.Status())) return std::nullopt;
    // Set only after the write succeeded, and needed because SaveGeneral writes this member to the
    // same value: an older number there would set the counter back.
    accessionNumber = next;
    return next;
}

// Read from the hive at each call instead of being kept in a member; a missing value gives 0.
int CSystemConfiguration::ReadEnableCassetteID() const {
    reg::Value value;
    return machine_.GetValue(kTessaroKey, "EnableCassetteID", value) == reg::kSuccess ? static_cast<int>(value.AsDword())
                                                                                      : 0;
}

bool CSystemConfiguration::WriteEnableCassetteID(int value) {
    // Passing the status through Saved makes a failure available in lastWriteError_ like that of
    // the section saves.
    return Saved(machine_.SetDword(kTessaroKey, "EnableCassetteID", static_cast<std::uint32_t>(value)));
}

// Sets the flag when at least one counted node has automatic sending on and a title; a node
// without a title is ignored. Code that changes the nodes directly must get here through
// SaveStorageNodes or Load, or the flag stays as it was.
void CSystemConfiguration::UpdateAnyAutoSend() {
    anyAutoSend = 0;
    for (int i = 0; i < storageNodeCount; ++i)
        if (storageNodes[i].autoSend && !storageNodes[i].aeTitle.empty()) anyAutoSend = 1;
}

}  // namespace appcore
