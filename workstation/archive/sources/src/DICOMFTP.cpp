/*
 * Lists and searches one file-tree archive, either the local volumes or a folder tree on an FTP
 * server, and reads the DICOM keys of the files it finds. ListFolder is the centre: it makes sure
 * of a connection, enters the folder through ChangeFolder, fills Listing through ListFolderEntries
 * and ReadFolder, then lets ReadDICOMKeys fill in or drop rows. OpenEntry and GoUp walk the tree
 * by calling ListFolder and keep History in step. The current folder, the home folder and Listing
 * are shared state, and SetConnection clears both folders, so it belongs before a listing, not
 * between its steps.
 */
#include "ws/sources/DICOMFTP.h"

#include "FtpClient.h"
#include "platform/Prompt.h"
#include "ws/sources/FtpListing.h"
#include "ws/dicomdata/DICOMCoder.h"

#include <QStorageInfo>
#include <QString>

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace ws {

// These options are shared by the whole process, not kept per archive. Loading an archive's
// settings stores them again, so the archive loaded last decides for the others too.
std::atomic<bool> DICOMFTP::FilterDICOMFiles{false};
std::atomic<bool> DICOMFTP::ShowDICOMFilesOnly{false};
std::atomic<bool> DICOMFTP::UseStandFileExtension{false};

namespace {

// The archive that stands for this computer. The last object to call MakeLocal wins, and null
// means there is none.
std::atomic<DICOMFTP*> localArchive{nullptr};

// Extensions that begin like DICOM ones but are known other formats.
constexpr const char* kNonDICOMExtensions[] = {
    "doc", "dll", "dif", "dcx", "dsw", "dsp", "dsn", "aw",  "avi",
    "au",  "atf", "asx", "asp", "arj", "arc", "api", "aif", "aiff"};

// Strips spaces only, so tabs and line ends stay. A text of nothing but spaces gives an empty
// string.
std::string Trim(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Rounds to the nearest kilobyte, with an exact half going down: 512 bytes give 0, 513 give 1,
// 1536 give 1 and 1537 give 2. The zero matters, because a subfolder search leaves out files of 0
// kilobytes.
long long SizeInKilobytes(std::uintmax_t bytes) {
    return static_cast<long long>(bytes / 1024 + (bytes % 1024 > 512 ? 1 : 0));
}

// Judges by the extension alone, and true means the file need not be opened. No extension, a
// leading dot as the only dot, or more than four characters says nothing against DICOM, so the
// answer is false. Otherwise every character has to count as DICOM-like: "dcm" scores 3 of 3 and
// gives false, "txt" scores 0 of 3 and gives true.
bool IsNonDICOMFileName(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 4) return false;
    std::size_t dicomLike = 0;
    bool digitSeen = false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        if (!std::isalnum(c)) return true;
        if (std::isdigit(c)) {
            // A second digit marks a numbered file, such as "scan.001", which may well be DICOM.
            if (digitSeen) return false;
            digitSeen = true;
        }
        char lower = static_cast<char>(std::tolower(c));
        if (i == 0) {
            if (lower == 'd' || lower == 'a') {
                for (const char* known : kNonDICOMExtensions)
                    if (ext == known) return true;
                ++dicomLike;
            }
        } else if (dicomLike > 0 && std::strchr("acimo", lower)) {
            // Later letters count only when the first was "d" or "a". "img" therefore scores 0,
            // although "i" and "m" are in the set.
            ++dicomLike;
        }
    }
    return dicomLike < ext.size();
}

// Matches without regard to case and follows the Windows habit that a name without a dot still
// fits a mask ending in ".*" or ".". For example, "README" fails "READ*.*" as written, then
// matches once the mask is shortened to "READ*".
bool MatchesFileMask(const std::string& name, const std::string& mask) {
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    // fnmatch reads "[", "]" and "\" as syntax; in a Windows mask they are
    // plain characters.
    auto toPattern = [](const std::string& m) {
        std::string pattern;
        for (char c : m) {
            if (c == '[' || c == ']' || c == '\\') pattern += '\\';
            pattern += c;
        }
        return pattern;
    };
    auto matches = [&](const std::string& m) {
        return fnmatch(toPattern(m).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    };
    if (matches(mask)) return true;
    // The shortened masks are only for names without a dot; otherwise "READ*." would also accept
    // "README.txt".
    if (name.find('.') != std::string::npos) return false;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
        return matches(mask.substr(0, mask.size() - 2));
    if (mask.back() == '.') return matches(mask.substr(0, mask.size() - 1));
    return false;
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 5 keeps the NUL in the set; built from the bare literal, the string
    // would end before it.
    return name.find_first_of(std::string("/\\\r\n\0", 5)) == std::string::npos;
}

// Reads in two steps so that a file that is not DICOM costs only the probe. A file shorter than
// the probe is refused too. On success head holds the probe and as many of the following bytes as
// the file had, which may be fewer than asked for.
bool ReadFileHead(const std::string& path, std::vector<std::uint8_t>& head) {
    head.assign(kProbeBytes, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(kProbeBytes));
    if (static_cast<std::size_t>(in.gcount()) < kProbeBytes || !LooksLikeDICOMStream(head.data())) {
        head.resize(static_cast<std::size_t>(in.gcount()));
        return false;
    }
    head.resize(kMaxHeadBytes);
    in.read(reinterpret_cast<char*>(head.data() + kProbeBytes),
            static_cast<std::streamsize>(kKeyBytes));
    // Trims to the bytes really read, so the parser never takes the padding of a short file for
    // data.
    head.resize(kProbeBytes + static_cast<std::size_t>(in.gcount()));
    return true;
}

DICOMFTP::DICOMFTP() {
    EnsureSearchQuery();
    SetConnection("", "", "", "");
}

DICOMFTP::~DICOMFTP() {
    CloseConnection();
    DICOMFTP* self = this;
    // Clears the global pointer only if it still names this object; another archive may have
    // become the local one since. The exchange writes to its first argument on a mismatch, hence
    // the separate variable.
    localArchive.compare_exchange_strong(self, nullptr);
}

// Copies settings, folders and saved queries. The open client, Listing, History and the local mark
// are not carried over.
void DICOMFTP::Assign(const DICOMFTP& other) {
    currentFolder_ = other.currentFolder_;
    homeFolder_ = other.homeFolder_;
    HostName = other.HostName;
    UserName = other.UserName;
    UserPassword = other.UserPassword;
    ServerTitle = other.ServerTitle;
    ShowErrors = other.ShowErrors;
    AllowPlainFTP = other.AllowPlainFTP;
    CertificateFile = other.CertificateFile;
    Queries = other.Queries;
}

// An open client is logged in with the old host and account, so a change in any of them closes it,
// while a new title alone does not. Both folders are cleared in either case. Returns false when
// the trimmed host is empty.
bool DICOMFTP::SetConnection(const std::string& host, const std::string& user,
                             const std::string& password, const std::string& title) {
    std::string trimmed = Trim(host);
    if (trimmed != HostName || user != UserName || password != UserPassword) {
        CloseConnection();
        HostName = trimmed;
        UserName = user;
        UserPassword = password;
    }
    // Comes after the host is stored, because an empty title falls back to HostName.
    SetTitle(title);
    homeFolder_.clear();
    currentFolder_.clear();
    return !HostName.empty();
}

void DICOMFTP::SetTitle(const std::string& title) { ServerTitle = title.empty() ? HostName : title; }

// Starts in the process's working directory. If that cannot be read the path is empty, which for a
// local archive means the computer level, where the volumes are listed.
void DICOMFTP::MakeLocal() {
    localArchive = this;
    local_ = true;
    std::error_code error;
    currentFolder_ = fs::current_path(error).generic_string();
    homeFolder_.clear();
}

DICOMFTP* DICOMFTP::LocalArchive() { return localArchive; }

void DICOMFTP::CloseConnection() {
    if (ftp_) ftp_->Close();
    ftp_.reset();
}

// A quiet call repairs the connection in the middle of a listing: it shows no prompt, uses the
// stored login instead of the arguments and leaves both folders alone. A normal call stores the
// arguments and starts in the home folder the server reports.
bool DICOMFTP::Connect(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& title, bool quiet) {
    if (local_) return true;
    if (!quiet && !SetConnection(host, user, password, title)) return false;
    CloseConnection();
    auto client = std::make_unique<FtpClient>();
    FtpLogin login{HostName, UserName, UserPassword, AllowPlainFTP, CertificateFile};
    std::string home;
    if (!client->Open(login, home)) {
        if (ShowErrors && !quiet) {
            if (client->Error().empty()) {
                Show("Cannot connect to remote computer", false);
            } else {
                // The system's text of the error, on a line of its own.
                std::string text = client->Error().substr(0, 255);
                Show(text + "\n" + "Some files may not be displayed.", false);
            }
        }
        return false;
    }
    // The client is taken over only once it is open, so after a failed attempt ftp_ is null and
    // EnsureConnected will try again.
    ftp_ = std::move(client);
    if (!quiet) {
        if (AllowPlainFTP && ShowErrors)
            Show("The connection to " + HostName +
                     " may not be encrypted: this archive allows plain FTP, so logins and "
                     "images can cross the network in the clear.",
                 false);
        homeFolder_ = home;
        currentFolder_ = home;
    }
    return true;
}

bool DICOMFTP::Reconnect(bool quiet) {
    return Connect(HostName, UserName, UserPassword, ServerTitle, quiet);
}

// Every request names its folder by an absolute path and curl reopens a
// dropped connection by itself, so a repaired connection is always in the
// folder that was current.
bool DICOMFTP::EnsureConnected() {
    if (local_) return true;
    if (!ftp_) return Reconnect(false);
    return true;
}

// An archive that is local or already has a client passes without a request. Otherwise a
// connection is opened, with the usual prompts, and closed again whatever the result.
bool DICOMFTP::TestConnection() {
    if (local_ || ftp_) return true;
    bool ok = Reconnect(false);
    CloseConnection();
    return ok;
}

void DICOMFTP::Show(const std::string& text, bool stop) {
    platform::PromptRequest request;
    request.title = "Kestrum";
    request.text = text;
    request.icon = stop ? platform::PromptIcon::Stop : platform::PromptIcon::Exclamation;
    (prompt_ ? *prompt_ : platform::CurrentPrompt()).Ask(request);
}

// A relative path is taken from the current folder, or from "/" when there is none: "sub" under
// "/data" gives "/data/sub".
std::string DICOMFTP::Absolute(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return path;
    return JoinPath(currentFolder_.empty() ? "/" : currentFolder_, path);
}

std::string DICOMFTP::JoinPath(const std::string& parent, const std::string& name) {
    if (parent.empty()) return name;
    return parent.back() == '/' ? parent + name : parent + "/" + name;
}

// The current folder is assigned only after every check has passed, so a refused path leaves it as
// it was. An empty path means the home folder on a server and the computer level on the local
// archive.
bool DICOMFTP::ChangeFolder(const std::string& path) {
    if (!EnsureConnected()) return false;
    if (!local_) {
        std::string folder = path.empty() ? homeFolder_ : Absolute(path);
        // The path goes into a request as a whole: a part that would climb
        // or carry a command (CR, LF, NUL) is refused before anything is sent.
        std::size_t at = 1;
        // Checks the path part by part from just after the leading slash. For "/a/../b" the part
        // at 1 is "a" and passes, the part at 3 is ".." and the call returns false. Empty parts
        // from doubled slashes are skipped.
        while (at < folder.size()) {
            std::size_t end = folder.find('/', at);
            if (end == std::string::npos) end = folder.size();
            if (end > at && !IsSafeEntryName(folder.substr(at, end - at))) return false;
            at = end + 1;
        }
        if (!ftp_->CanEnter(folder)) return false;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        currentFolder_ = folder;
        return true;
    }
    if (path.empty()) {
        currentFolder_.clear();
        return true;
    }
    fs::path target(path);
    if (target.is_relative()) {
        if (currentFolder_.empty()) return false;
        target = fs::path(currentFolder_) / target;
    }
    std::error_code error;
    // Resolving links and ".." here makes the stored folder absolute, so GoUp can find the parent
    // from the text of the path.
    fs::path resolved = fs::canonical(target, error);
    if (error || !fs::is_directory(resolved, error) || error) return false;
    // Listable: a folder that cannot be opened is refused here, not later.
    fs::directory_iterator probe(resolved, error);
    if (error) return false;
    currentFolder_ = resolved.generic_string();
    return true;
}

// The result tells whether the archive is local, not whether a folder is set; the folder is filled
// in either way.
bool DICOMFTP::GetCurrentFolder(std::string& folder) const {
    folder = currentFolder_;
    return local_;
}

std::string DICOMFTP::VolumeRootOf(const std::string& path) {
    QStorageInfo volume(QString::fromStdString(path));
    return volume.isValid() ? volume.rootPath().toStdString() : std::string();
}

// Returns the number of rows, or -1 when the folder cannot be entered; Listing is cleared only
// after ChangeFolder succeeds, so the old rows survive a refusal. With keepStop a stop requested
// before the call still holds; otherwise the flag is reset here. Keys are read when the global
// filter is on or the query asks for DICOM fields.
int DICOMFTP::ListFolder(const FTPQuery* query, const std::string& path, bool keepStop) {
    if (!keepStop) StopSearch = false;
    if (!EnsureConnected()) return -1;
    if (!local_) {
        if (!ChangeFolder(path)) {
            Show("Access to " + path + " denied!", true);
            return -1;
        }
        std::string folder = currentFolder_;
        Listing.clear();
        listingCount_ = 0;
        ListFolderEntries(query, folder);
        if (FilterDICOMFiles || (query && query->UseDICOM)) ReadDICOMKeys(query);
        // Stored again because ReadDICOMKeys removes rows without touching the count.
        listingCount_ = Listing.size();
        return static_cast<int>(Listing.size());
    }
    if (path.empty()) {
        Listing.clear();
        listingCount_ = 0;
        ListDrives();
        currentFolder_.clear();
        return static_cast<int>(Listing.size());
    }
    QStorageInfo volume(QString::fromStdString(path));
    if (volume.isValid() && !volume.isReady()) {
        std::string root = volume.rootPath().toStdString();
        Show("Drive " + root + " is NOT ready!\nMake sure there is a disk in the drive!", true);
        return -1;
    }
    if (!ChangeFolder(path)) {
        Show("Can not access " + path + " !", true);
        return -1;
    }
    std::string folder = currentFolder_;
    Listing.clear();
    listingCount_ = 0;
    ListFolderEntries(query, folder);
    if (FilterDICOMFiles || (query && query->UseDICOM)) ReadDICOMKeys(query);
    listingCount_ = Listing.size();
    return static_cast<int>(Listing.size());
}

void DICOMFTP::ListDrives() {
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid()) continue;
        std::string text = volume.rootPath().toStdString();
        std::string label = volume.name().toStdString();
        if (!label.empty()) text += "(" + label + ")";
        AddEntry(text, "", true, 0);
    }
}

void DICOMFTP::AddEntry(const std::string& name, const std::string& parent, bool folder,
                        long long kilobytes) {
    DICOMRecord entry;
    entry.SetFileEntry(name.c_str(), parent.c_str(), folder, kilobytes);
    Listing.push_back(std::move(entry));
    listingCount_ = Listing.size();
}

// Returns false when the folder could not be read to its end. For a local folder found then still
// holds the entries read before the error. Local names beginning with a dot are left out, as are
// entries whose type or size cannot be read.
bool DICOMFTP::ReadFolder(const std::string& folder, std::vector<Found>& found) {
    found.clear();
    if (!local_) {
        std::string text;
        if (!ftp_ || !ftp_->List(folder, text)) return false;
        for (auto& entry : ParseFtpListing(text))
            found.push_back({entry.name, entry.folder,
                             entry.folder ? 0 : SizeInKilobytes(static_cast<std::uintmax_t>(entry.bytes))});
    } else {
        std::error_code error;
        fs::directory_iterator it(folder, error), end;
        for (; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            if (!IsSafeEntryName(name) || name[0] == '.') continue;
            std::error_code statError;
            bool folderEntry = it->is_directory(statError);
            if (statError) continue;
            long long kilobytes = 0;
            if (!folderEntry) {
                auto bytes = it->file_size(statError);
                if (statError) continue;
                kilobytes = SizeInKilobytes(bytes);
            }
            found.push_back({name, folderEntry, kilobytes});
        }
        if (error) return false;
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    return true;
}

// Without subfolders this is one pass, and the mask applies to folders as well as files. With
// subfolders it walks breadth first and uses Listing itself as the queue: each folder read appends
// its own folders, mask or not, and a later round opens them. Size limits are inclusive, in
// kilobytes, and apply to files only.
void DICOMFTP::ListFolderEntries(const FTPQuery* query, const std::string& start) {
    const std::string mask = query ? query->FileName : "*";
    const bool subfolders = query && query->SearchSubfolders;
    auto read = [this](const std::string& folder, std::vector<Found>& found) {
        return ReadFolder(folder, found);
    };
    std::string folder = start;
    std::size_t searchPosition = 0;
    std::vector<Found> found;
    for (;;) {
        bool complete = read(folder, found);
        if (subfolders) {
            for (const auto& entry : found)
                if (entry.folder) AddEntry(entry.name, folder, true, 0);
            if (!complete) return;
        }
        for (const auto& entry : found) {
            if (!MatchesFileMask(entry.name, mask)) continue;
            if (!entry.folder && query) {
                if (query->FSizeType == 1 && entry.kilobytes < query->FileSize) continue;
                if (query->FSizeType == 2 && entry.kilobytes > query->FileSize) continue;
            }
            if (subfolders) {
                if (!entry.folder && entry.kilobytes != 0)
                    AddEntry(entry.name, folder, false, entry.kilobytes);
            } else {
                AddEntry(entry.name, folder, entry.folder, entry.kilobytes);
            }
        }
        if (!subfolders || StopSearch) return;
        // Finds the next folder row not yet opened. If the start folder gives rows x, y and file
        // f, row 0 is opened first and its subfolder z lands at row 3; then come y at row 1 and z
        // at row 3. Rows before searchPosition are never looked at again, so no row is opened
        // twice.
        std::size_t next = searchPosition;
        long long size = 0;
        bool isFolder = false;
        while (next < Listing.size()) {
            Listing[next].GetFileEntry(size, isFolder);
            if (isFolder) break;
            ++next;
        }
        if (next >= Listing.size()) return;
        folder = JoinPath(Listing[next].GetField(rec::ExtraKey), Listing[next].GetField(rec::Filename));
        searchPosition = next + 1;
        // Tested between folders, so the list can pass the limit by the contents of the last
        // folder read.
        if (Listing.size() >= kSearchLimit) return;
    }
}

// Opens a folder row and returns its row count, or -1 for a file or an index out of range. The
// path is built first because ListFolder clears the row it comes from.
int DICOMFTP::OpenEntry(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= Listing.size()) return -1;
    long long size = 0;
    bool folder = false;
    std::string name = Listing[static_cast<std::size_t>(index)].GetFileEntry(size, folder);
    if (!folder) return -1;
    std::string path =
        JoinPath(Listing[static_cast<std::size_t>(index)].GetField(rec::ExtraKey), name);
    int count = ListFolder(nullptr, path);
    if (count < 0) return count;
    // The last element of History is the row chosen at the present level. The opened row is noted
    // there and a 0 is added for the new level, so dropping the last element in GoUp brings the
    // old row back.
    if (History.empty()) History.push_back(index);
    else History.back() = index;
    History.push_back(0);
    return count;
}

int DICOMFTP::GoUp() {
    std::string parent;
    std::string current = currentFolder_;
    // A volume's root goes up to the computer level.
    if (!local_) {
        auto slash = current.rfind('/');
        // "/a/b" goes up to "/a" and "/a" to "/".
        parent = slash == std::string::npos || current == "/" ? std::string()
                 : slash == 0                                 ? std::string("/")
                                                              : current.substr(0, slash);
    } else if (!current.empty() && VolumeRootOf(current) != current) {
        parent = fs::path(current).parent_path().generic_string();
        if (parent == current) parent.clear();
    }
    if (!History.empty()) History.pop_back();
    return ListFolder(nullptr, parent);
}

// The size is tested before the probe is looked at, so the check has a full probe to read and the
// parser gets a bounded buffer.
bool KeysFromFileHead(const std::vector<std::uint8_t>& head, DICOMRecord& keys) {
    if (head.size() < kProbeBytes || head.size() > kMaxHeadBytes || !LooksLikeDICOMStream(head.data())) return false;
    return keys.LoadFromMemory(head.data(), head.size());
}

// Goes through the rows once and either keeps or removes each. The index advances only past a kept
// row, since removing one moves the next into its place. A DICOM query drops folders, files
// without readable keys and files that do not match; without one, unreadable files go only when
// ShowDICOMFilesOnly is set.
void DICOMFTP::ReadDICOMKeys(const FTPQuery* query) {
    const bool useDICOM = query && query->UseDICOM;
    std::vector<std::uint8_t> head;
    for (std::size_t i = 0; i < Listing.size();) {
        long long size = 0;
        bool folder = false;
        std::string name = Listing[i].GetFileEntry(size, folder);
        std::string parent = Listing[i].GetField(rec::ExtraKey);
        auto drop = [&] { Listing.erase(Listing.begin() + static_cast<std::ptrdiff_t>(i)); };
        if (folder) {
            if (useDICOM) drop();
            else ++i;
            continue;
        }
        if (UseStandFileExtension && IsNonDICOMFileName(name)) {
            if (ShowDICOMFilesOnly || useDICOM) drop();
            else ++i;
            continue;
        }
        DICOMRecord keys;
        bool dicom = false;
        if (local_) {
            dicom = ReadFileHead(JoinPath(parent, name), head);
        } else {
            // A failed read is tried again, up to three times, each after a
            // fresh connection; then the entry counts as unreadable.
            bool read = false;
            for (int attempt = 0; attempt < 4 && !read; ++attempt) {
                // Reconnects quietly so the current folder stays and no prompt appears for each
                // file. A reconnection that fails uses up its attempt.
                if (attempt > 0 && !Reconnect(true)) continue;
                read = ftp_ && ftp_->ReadHead(JoinPath(parent, name), kProbeBytes, kMaxHeadBytes,
                                              &LooksLikeDICOMStream, head);
            }
            dicom = read;
        }
        dicom = dicom && KeysFromFileHead(head, keys);
        if (dicom) {
            // The entry held only its file fields: it takes every key of the
            // file, identifiers included, then its file fields again.
            Listing[i] = keys;
            Listing[i].SetFileEntry(name.c_str(), parent.c_str(), false, size);
            // Compared only after the file's keys are in the row; a result other than 0 means the
            // row does not fit the query.
            if (useDICOM && query->Record.Compare(Listing[i], true) != 0) {
                drop();
                continue;
            }
            ++i;
        } else if (ShowDICOMFilesOnly || useDICOM) {
            drop();
        } else {
            ++i;
        }
    }
}

}  // namespace ws
