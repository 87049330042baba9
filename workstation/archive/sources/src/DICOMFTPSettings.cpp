// The stored forms of a file-tree archive: its connection (the password
// sealed for this user), the process-wide listing options and its saved
// queries.

#include "ws/sources/DICOMFTP.h"

#include "platform/SecretStore.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

namespace ws {

namespace {

// In the XML form longer texts are cut to this size after reading; in the stream form it is handed
// to SerializeText as the limit.
constexpr std::size_t kMaxText = 255;
// A sealed password is longer than its clear text.
constexpr std::size_t kMaxSealed = 1024;
// Bounds the count a file claims before the loading loop relies on it.
constexpr std::uint32_t kMaxQueries = 100000;

void Cut(std::string& text, std::size_t size) {
    if (text.size() > size) text.resize(size);
}

// What a loaded password field holds as the password itself: a sealed
// text opened, a plain one (an older file) taken as it is; a seal that
// does not open (another user's, altered) gives no password.
std::string OpenPassword(const std::string& stored) {
    std::string plain;
    if (!platform::OpenSecret(stored, plain)) return {};
    return plain;
}

}  // namespace

// Saving writes sealed text, never the clear password. Loading reads into local variables first
// and then applies them through SetConnection, which closes a client logged in with other details.
bool DICOMFTP::SerializeXML(XML& xml, bool load) {
    std::string host = HostName, title = ServerTitle, user = UserName;
    std::string password = load ? std::string() : platform::SealSecret(UserPassword);
    xml.ExchangeString("DICOMFTP.HostName", host, load);
    xml.ExchangeString("DICOMFTP.ServerTitle", title, load);
    xml.ExchangeString("DICOMFTP.UserName", user, load);
    xml.ExchangeString("DICOMFTP.UserPassword", password, load);
    bool local = local_;
    bool filter = FilterDICOMFiles, standard = UseStandFileExtension, only = ShowDICOMFilesOnly;
    xml.ExchangeBool("DICOMFTP.Local", local, load);
    xml.ExchangeBool("DICOMFTP.FilterDICOMFiles", filter, load);
    xml.ExchangeBool("DICOMFTP.UseStandFileExtension", standard, load);
    xml.ExchangeBool("DICOMFTP.ShowDICOMFilesOnly", only, load);
    std::uint32_t count = static_cast<std::uint32_t>(Queries.Count());
    if (!load) {
        xml.ExchangeUnsigned("QueryList.Size", count, false);
        int index = 0;
        for (const FTPQuery& item : Queries.Items()) {
            XML tree;
            // The exchange methods work in both directions and so need an object they may change;
            // the saved query itself is const here.
            FTPQuery copy = item;
            copy.SerializeXML(tree, false);
            xml.ExchangeListItemTree(tree, "QueryList", index++, false);
        }
        bool plain = AllowPlainFTP;
        std::string certificates = CertificateFile;
        xml.ExchangeBool("DICOMFTP.AllowPlainFTP", plain, false);
        xml.ExchangeString("DICOMFTP.CertificateFile", certificates, false, true);
        return true;
    }

    Cut(host, kMaxText);
    Cut(title, kMaxText);
    Cut(user, kMaxText);
    // An overlong password is dropped, not cut like the other texts, since a shortened one could
    // only be wrong.
    if (password.size() > kMaxSealed) password.clear();
    SetConnection(host, user, OpenPassword(password), title);
    FilterDICOMFiles = filter;
    UseStandFileExtension = standard;
    ShowDICOMFilesOnly = only;
    // Starts from false, not from the object's present setting, so an earlier permission for plain
    // FTP is not the default for the loaded archive.
    bool plain = false;
    std::string certificates;
    xml.ExchangeBool("DICOMFTP.AllowPlainFTP", plain, true);
    xml.ExchangeString("DICOMFTP.CertificateFile", certificates, true);
    AllowPlainFTP = plain;
    CertificateFile = certificates;

    Queries.Clear();
    // Without a usable count the connection and options loaded above stay, but no stored query is
    // read and the result is false.
    if (!xml.ExchangeUnsigned("QueryList.Size", count, true) || count > kMaxQueries) {
        EnsureSearchQuery();
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        XML tree;
        // An item that cannot be fetched or read is skipped and the rest still load, so fewer
        // queries than the count may result.
        if (xml.ExchangeListItemTree(tree, "QueryList", static_cast<int>(i), true) != 2) continue;
        FTPQuery query;
        if (query.SerializeXML(tree, true)) Queries.Append(std::move(query));
    }
    // Has to follow SetConnection, which clears the folder that MakeLocal sets.
    if (local) MakeLocal();
    EnsureSearchQuery();
    return true;
}

// The stream has no tags, so the order of these calls is the file format and must be the same for
// both directions. On loading, the object is untouched until all the leading fields are read and
// the count is accepted.
bool DICOMFTP::Serialize(std::FILE* stream, bool load) {
    std::string host = HostName, title = ServerTitle, user = UserName;
    std::string password = load ? std::string() : platform::SealSecret(UserPassword);
    bool local = local_;
    bool filter = FilterDICOMFiles, only = ShowDICOMFilesOnly, standard = UseStandFileExtension;
    std::uint32_t count = static_cast<std::uint32_t>(Queries.Count());
    if (!SerializeText(stream, host, load, false, kMaxText) || !SerializeText(stream, title, load, false, kMaxText) ||
        !SerializeText(stream, user, load, false, kMaxText) ||
        !SerializeText(stream, password, load, false, kMaxSealed) || !SerializeBool(stream, local, load) ||
        !SerializeBool(stream, filter, load) || !SerializeBool(stream, only, load) ||
        !SerializeBool(stream, standard, load) || !SerializeUnsigned(stream, count, load))
        return false;
    if (!load) {
        for (const FTPQuery& item : Queries.Items()) {
            FTPQuery copy = item;
            if (!copy.Serialize(stream, false)) return false;
        }
        return true;
    }
    if (count > kMaxQueries) return false;
    SetConnection(host, user, OpenPassword(password), title);
    // This form has no field for either setting, so both are reset and nothing is left over from
    // the object's earlier state.
    AllowPlainFTP = false;
    CertificateFile.clear();
    FilterDICOMFiles = filter;
    ShowDICOMFilesOnly = only;
    UseStandFileExtension = standard;
    Queries.Clear();
    bool ok = true;
    // Stops at the first query that fails, because the start of the next one is then unknown.
    // Those read before it are kept, and the result is false.
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        FTPQuery query;
        ok = query.Serialize(stream, true);
        if (ok) Queries.Append(std::move(query));
    }
    if (local) MakeLocal();
    EnsureSearchQuery();
    return ok;
}

}  // namespace ws
