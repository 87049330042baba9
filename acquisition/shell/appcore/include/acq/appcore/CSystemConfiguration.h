#pragma once
// The application's one settings object. Every setting lives in the machine
// hive under "SOFTWARE\Norvik\Tessaro" (keys "GENERAL", "DICOM" and
// "Favorites Settings"), with the value names the program has always used,
// misspellings included ("Auto Aceession No", "Acession No"). Load reads
// them with their defaults, creates missing keys, writes back the default
// storage and backup folders and makes the storage and spooler folders. The
// settings pages change the members and call the Save operations; every
// other part reads the members directly, on the user-interface thread (the
// automatic deletion reads them while no settings page is open).
//
// Folders are kept with a trailing '/'. Built after the application object
// and its logger (never in a static initialiser): loading may ask the
// operator about the database.

#include "platform/Registry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ado {
class CADODatabase;
}

namespace appcore {

inline constexpr char kTessaroKey[] = "SOFTWARE\\Norvik\\Tessaro";
inline constexpr char kGeneralKey[] = "SOFTWARE\\Norvik\\Tessaro\\GENERAL";
inline constexpr char kDicomKey[] = "SOFTWARE\\Norvik\\Tessaro\\DICOM";
inline constexpr char kFavoritesKey[] = "SOFTWARE\\Norvik\\Tessaro\\Favorites Settings";
inline constexpr char kStorageFolderName[] = "TZ Storage";
inline constexpr char kBackupFolderName[] = "Backup";
inline constexpr char kSpoolerFolderName[] = "Spooler";

inline constexpr int kStorageNodeCapacity = 4;
inline constexpr int kPrintNodeCapacity = 4;
inline constexpr int kFavoriteCount = 10;

struct StorageNode {
    std::string aeTitle;
    std::string hostName;
    std::string ipAddress;  // dotted, resolved from the host name
    int port = 0;
    int autoSend = 0;
    int storageCommitment = 0;
};

struct PrintNode {
    std::string aeTitle;
    std::uint32_t ipAddress = 0;  // IPv4, host byte order
    int port = 0;
    int index = 0;
};

struct Favorite {
    int check = 0;
    std::string name;
    std::string examType;
    int resolution = 0;
    int laserPower = 100;
};

// Application, controller, reader board, image-plate handler, laser and
// galvanometer, acquisition FPGA, reader serial number, Quillon.
struct VersionTexts {
    std::string application, controller, readerBoard, plateHandler, laserGalvo, daqFpga, readerSerial, quillon;
};

class CSystemConfiguration {
public:
    // Resolves a host name to a dotted IPv4 address; nothing when it cannot.
    using HostResolver = std::function<std::optional<std::string>(const std::string& hostName)>;

    // Defaults only; Load reads the settings.
    CSystemConfiguration();
    virtual ~CSystemConfiguration() = default;

    // Reads every setting from `machine`, creating missing keys; the default
    // storage, backup and spool folders lie in `dataFolder` (the program's
    // data folder; "./" when empty), made private (0700).
    void Load(platform::registry::Registry machine, const std::filesystem::path& dataFolder);
    // Reads the facility's name and address from the first Facility row.
    // False (the texts unchanged) on a database error.
    bool LoadFacility(ado::CADODatabase& database);

    // Each save is true when every value reached the hive; otherwise
    // LastWriteError says where and why it did not.
    bool SaveGeneral();
    bool SaveLocalNode();
    bool SaveStorageNodes();
    bool SaveSelectedPrintSCP();
    bool SavePrintSCPs();
    bool SaveMWL();
    bool SaveFavorites();
    const std::string& LastWriteError() const { return lastWriteError_; }
    // Clears the first node with that AE title; the count stays.
    void RemoveStorageNode(const std::string& aeTitle);
    void RemovePrintNode(const std::string& aeTitle);
    // The storage-commitment flag of the first node below the count with that AE title; 0 when none.
    int GetStorageCommitment(const std::string& aeTitle) const;
    // Counts the accession number up and writes it at once. Nothing (the
    // counter unchanged, LastWriteError set) when the hive did not take it:
    // a number the hive does not hold could be handed out again after a
    // restart.
    std::optional<int> NextAccessionNumber();
    int ReadEnableCassetteID() const;
    bool WriteEnableCassetteID(int value);
    // Recomputes anyAutoSend from the nodes below the count.
    void UpdateAnyAutoSend();

    void SetHostResolver(HostResolver resolver) { resolve_ = std::move(resolver); }
    const platform::registry::Registry& Machine() const { return machine_; }

    // GENERAL
    int defaultWorklist = 0;  // "Default to Study List": 0 study list, 1 worklist, 2 query by accession
    int autoLogoutTime = 0;   // "Auto Logout Time", minutes; 0 off
    std::string imageStoragePath;    // "Image Storage Path"
    std::string defaultStoragePath;  // program folder + "TZ Storage/"
    std::string backupFolder;        // "Backup Folder"
    int autoDelete = 0;
    unsigned autoDeleteWaterMark = 30;  // free GB below which auto-delete starts
    unsigned autoDeleteSize = 1;        // GB to free per run
    int magnificationFactorIndex = 1;
    int magnifierSize = 250;
    int usePresentationFile = 0;
    int showExportDays = 10;
    int showArchiveDays = 10;
    int autoDeleteTest = 0;             // read only
    unsigned autoDeleteIdleThreshold = 900;  // seconds
    int autoDeletePeriod = 600000;           // ms, main-frame timer 20
    int printOffsetX = 10, printOffsetY = 10;
    int autoAccessionNumber = 0;  // "Auto Aceession No"
    int accessionNumber = 0;      // "Acession No"
    int accessionSeed = 0;        // "Seed Acession No"
    int defaultResolution = 0;    // "Pixels/mm"
    int defaultCombination = 0;   // not stored

    // DICOM
    std::string localAE;
    int localPort = 5150;
    // "Listen Address": the dotted IPv4 address the storage commitment
    // receiver binds (the station's address the nodes report to); empty for
    // every interface. Set by the installation; no page shows it.
    std::string listenAddress;
    int connectionTimeout = 120;  // seconds
    int useMWL = 0;
    std::string mwlAE;
    std::uint32_t mwlAddress = 0;  // IPv4, host byte order
    int mwlPort = 0;
    int useImageStorage = 0;
    int anyAutoSend = 0;
    int storageNodeCount = 0;
    std::array<StorageNode, kStorageNodeCapacity> storageNodes{};
    int usePrint = 0;
    int printNodeCount = 0;
    std::array<PrintNode, kPrintNodeCapacity> printNodes{};
    int selectedPrintNode = 0;

    std::string spoolerFolder;  // program folder + "Spooler/"
    // The organisation's UID root for new UIDs, the controller's setting
    // (HKLM "SOFTWARE\Norvik\KSController" "UIDRoot"); empty: "2.25." UIDs.
    std::string uidRoot;
    VersionTexts versions;
    std::string facilityName;
    std::string facilityAddress;
    std::array<std::string, 2> scanTexts;  // set by the view before each scan
    std::array<Favorite, kFavoriteCount> favorites{};

private:
    void LoadGeneral(const std::filesystem::path& dataFolder);
    void LoadDicom();
    void LoadFavorites();
    std::string LoadFolder(const char* name, const std::string& fallback, bool create);
    void Resolve(StorageNode& node) const;
    // Records a failed write's text; true for kSuccess.
    bool Saved(long status);

    platform::registry::Registry machine_;
    std::string lastWriteError_;
    HostResolver resolve_;
};

// The process's settings object (owned by the application object).
CSystemConfiguration& Config();

// The first IPv4 address the system's lookup gives a host name, as dotted
// text; nothing when it finds none.
std::optional<std::string> ResolveHostAddress(const std::string& hostName);

// Dotted text of an IPv4 address in host byte order, and back (nothing when not dotted).
std::string DottedAddress(std::uint32_t address);
std::optional<std::uint32_t> ParseDottedAddress(const std::string& text);

}  // namespace appcore
