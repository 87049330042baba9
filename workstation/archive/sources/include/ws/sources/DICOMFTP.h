#pragma once
// A file-tree archive: a tree of folders holding DICOM files, browsed like a
// remote archive, on an FTP server or on the local computer ("My PC"). The
// local computer level is the list of mounted volumes; folders are absolute
// paths joined with "/". Each archive keeps its own absolute current folder
// and never changes the process's working directory, so searches of several
// archives on worker threads cannot move each other.

#include "ws/queries/FTPQuery.h"
#include "ws/queries/QueryList.h"
#include "ws/records/DICOMRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class IPrompt;
}

namespace ws {

class FtpClient;
class XML;


// Kilobytes as the listing shows them: bytes / 1024, one more when the
// remainder is above 512 (exactly 512 rounds down).
long long SizeInKilobytes(std::uintmax_t bytes);

// True when the name's extension marks a file that is surely not DICOM, so
// its keys are not read ("dcm", "dic", "dicm", "DCM", "001" and names
// without an extension may be DICOM; "acr", "img", "jpg", "1" are not).
bool IsNonDICOMFileName(const std::string& name);

// The Windows file-name mask rules, on fnmatch: letters compare without
// case; "*" and "?" as usual, "[" and "]" are plain characters; "*.*" is
// every name; a mask ending in ".*" or "." also takes the name without an
// extension ("a.*" and "a." match "a"); an empty mask is "*".
bool MatchesFileMask(const std::string& name, const std::string& mask);

// A name a listing may turn into a path: not empty, not "." or "..", and
// without "/", "\", NUL, CR or LF. Anything else adds no entry.
bool IsSafeEntryName(const std::string& name);

// The most bytes read from a file to take its keys: a 132-byte probe, then
// 11000 bytes when the probe looks like DICOM.
inline constexpr std::size_t kProbeBytes = 132, kKeyBytes = 11000;
inline constexpr std::size_t kMaxHeadBytes = kProbeBytes + kKeyBytes;
// A sub-folder search ends at the first check after the listing reaches it.
inline constexpr std::size_t kSearchLimit = 500;

// Reads the probe and, when it looks like DICOM, the key bytes after it into
// `head`; returns whether the file looks like DICOM. Never reads more than
// kMaxHeadBytes.
bool ReadFileHead(const std::string& path, std::vector<std::uint8_t>& head);

// The keys of a file from its head as read above (local or by an FTP byte
// range); false when the head is not DICOM or longer than kMaxHeadBytes.
bool KeysFromFileHead(const std::vector<std::uint8_t>& head, DICOMRecord& keys);

class DICOMFTP {
public:
    DICOMFTP();
    ~DICOMFTP();
    DICOMFTP(const DICOMFTP&) = delete;
    DICOMFTP& operator=(const DICOMFTP&) = delete;

    // Settings; the connection itself is not copied.
    void Assign(const DICOMFTP& other);
    bool SetConnection(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& title);
    void SetTitle(const std::string& title);
    // Makes this the process's local archive, starting in the working
    // directory the process started in.
    void MakeLocal();
    bool IsLocal() const { return local_; }
    static DICOMFTP* LocalArchive();
    std::string GetName() const { return ServerTitle; }

    // Settings. The password is stored sealed for this user (SealSecret);
    // a plain password an older file holds is read and saved sealed.
    // AllowPlainFTP and CertificateFile are kept in the XML form only, so
    // an archive read from the stream form requires TLS.
    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    // The saved queries; "? Search" is always there.
    FTPQuery* FindQuery(const char* name) { return Queries.Find(name); }
    FTPQuery* GetQuery(int index) { return Queries.Get(index); }
    FTPQuery* SaveQuery(const char* name, const FTPQuery* query) { return Queries.Save(name, query); }
    void RemoveQueries(const char* name) { Queries.RemoveAll(name); }
    bool RemoveQuery(int index) { return Queries.Remove(index); }
    void ClearQueries() { Queries.Clear(); }
    void EnsureSearchQuery() { Queries.EnsureSearch(); }

    // FTP: explicit TLS on control and data, server certificate and host
    // name verified, unless AllowPlainFTP (then TLS when the server offers
    // it, and a warning). The login never goes into a URL or a message.
    bool Connect(const std::string& host, const std::string& user, const std::string& password,
                 const std::string& title, bool quiet);
    bool Reconnect(bool quiet);
    bool EnsureConnected();
    bool TestConnection();
    bool IsAtHome() const { return currentFolder_ == homeFolder_; }
    bool HasConnection() const { return ftp_ != nullptr; }
    const std::string& HomeFolder() const { return homeFolder_; }

    // Navigation. An empty path is the computer level (the volumes).
    bool ChangeFolder(const std::string& path);
    bool GetCurrentFolder(std::string& folder) const;
    const std::string& CurrentFolder() const { return currentFolder_; }
    // Number of entries, -1 on failure (the listing keeps what it held).
    // StopSearch is cleared first, unless `keepStop`: a search clears it
    // when it starts the worker, so that a stop asked before the worker ran
    // is not lost.
    int ListFolder(const FTPQuery* query, const std::string& path, bool keepStop = false);
    void ListFolderEntries(const FTPQuery* query, const std::string& folder);
    void ListDrives();
    // Lists the folder entry at `index` and records it in the history.
    int OpenEntry(int index);
    int GoUp();
    void ReadDICOMKeys(const FTPQuery* query);

    // "/" between parent and name, unless the parent already ends with it.
    static std::string JoinPath(const std::string& parent, const std::string& name);

    // Where messages go; the process's prompt form when none is set.
    void SetPrompt(platform::IPrompt* prompt) { prompt_ = prompt; }

    // Process-wide options, off at start.
    static std::atomic<bool> FilterDICOMFiles, ShowDICOMFilesOnly, UseStandFileExtension;

    std::atomic<bool> StopSearch{false};
    // The listing's size as a search on another thread fills it (a running
    // count for the progress window; the entries are read once it is done).
    std::size_t ListingSize() const { return listingCount_.load(); }
    bool ShowErrors = true;
    int Depth = -(1 << 30);
    std::string HostName, UserName, UserPassword, ServerTitle;
    bool AllowPlainFTP = false;
    std::string CertificateFile;  // certificates the server's may chain to; the system's when empty
    std::vector<int> History;
    QueryList<FTPQuery> Queries;
    std::vector<DICOMRecord> Listing;

private:
    void Show(const std::string& text, bool stop);
    void CloseConnection();
    // One folder's entries: name, folder mark, bytes; false when the
    // listing broke off.
    struct Found {
        std::string name;
        bool folder;
        long long kilobytes;
    };
    bool ReadFolder(const std::string& folder, std::vector<Found>& found);
    std::string Absolute(const std::string& path) const;
    void AddEntry(const std::string& name, const std::string& parent, bool folder,
                  long long kilobytes);
    // The mounted volume whose root holds `path`; empty when none does.
    static std::string VolumeRootOf(const std::string& path);

    std::string currentFolder_, homeFolder_;
    std::atomic<std::size_t> listingCount_{0};
    bool local_ = false;
    platform::IPrompt* prompt_ = nullptr;
    std::unique_ptr<FtpClient> ftp_;
};

}  // namespace ws
