// The FTP archive against pyftpdlib on 127.0.0.1, with explicit TLS and a
// certificate made here (Debian's python3-pyftpdlib, so /usr/bin/python3).
#include "ws/sources/DICOMFTP.h"
#include "ws/sources/FtpListing.h"

#include "FtpServerFixture.h"
#include "dicom_peers/PeerProcess.h"
#include "platform/Prompt.h"
#include "testing/TempFolder.h"
#include "ws/dicomdata/DICOMObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace ws;
using namespace std::chrono_literals;

namespace {

using ftp_test::FtpServer;
using ftp_test::kPassword;

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// server is asked for them. The filler is not DICOM data.
void WriteBytes(const fs::path& path, std::size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

// Gives each test a running server, a prompt that records what was asked, and an archive that
// trusts the server's certificate.
class FtpFileTree : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.Start()) << server.Log();
        archive.SetPrompt(&prompt);
        archive.CertificateFile = server.Cert();
    }
    // The flag is static and would otherwise stay on for later tests.
    void TearDown() override { DICOMFTP::FilterDICOMFiles = false; }
    bool Connect() { return archive.Connect(server.Host(), "reader", kPassword, "", false); }
    // A set makes the comparison independent of listing order. It also hides duplicates, so tests
    // compare the number of entries separately.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& record : archive.Listing) {
            long long size = 0;
            bool folder = false;
            names.insert(record.GetFileEntry(size, folder));
        }
        return names;
    }
    // The order of these members matters: the server is built on the folder, and the archive holds
    // a pointer to the prompt. Destruction runs in reverse, so the archive goes first and the
    // folder last.
    testing_support::TempFolder temp{"ftptree"};
    FtpServer server{temp};
    platform::AnsweringPrompt prompt;
    DICOMFTP archive;
};

}  // namespace

// Feeds the parser Unix and MS-DOS lines mixed with lines it must skip. Names with inner blanks
// have to survive, and a link is listed under its own name without the target.
TEST(FtpListing, UnixAndDosLinesAndUnsafeNames) {
    const std::string text =
        "drwxr-xr-x   2 owner group      4096 Dec 19 12:00 Study One\r\n"
        "-rw-r--r--   1 owner group      1537 Dec 19  2025 img.dcm\r\n"
        "lrwxrwxrwx   1 owner group         9 Dec 19 12:00 link -> /etc/x\r\n"
        "-rw-r--r--   1 owner group        10 Dec 19 12:00 ..\r\n"
        "-rw-r--r--   1 owner group        10 Dec 19 12:00 a/b\r\n"
        "-rw-r--r--   1 owner group        10 Dec 19 12:00 a\rb\r\n"
        "-rw-r--r--   1 owner group       big Dec 19 12:00 notasize\r\n"
        "total 12\r\n"
        "12-19-25  10:00AM       <DIR>          Dos Folder\r\n"
        "12-19-25  10:00AM                 1536 dos.dcm\r\n"
        "garbage\n";
    auto entries = ParseFtpListing(text);
    // Eleven lines go in and five come out. Dropped are the names "..", "a/b" and the one with an
    // inner carriage return, the line whose size is "big", and the "total" and "garbage" lines,
    // which begin with neither a known type letter nor a digit.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "Study One");
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[1].bytes, 1537);
    EXPECT_EQ(entries[2].name, "link");
    EXPECT_EQ(entries[3].name, "Dos Folder");
    EXPECT_TRUE(entries[3].folder);
    EXPECT_EQ(entries[4].name, "dos.dcm");
    EXPECT_EQ(entries[4].bytes, 1536);
}

// Walks a small tree over TLS: first a recursive search by pattern, then a folder whose files are
// read for their DICOM keys, then the way back up.
TEST_F(FtpFileTree, ListsSubfoldersSizesAndKeysOverExplicitTls) {
    fs::create_directories(server.Root() / "A/Deep");
    fs::create_directories(server.Root() / "Two words");
    WriteBytes(server.Root() / "small.dcm", 1536);
    WriteBytes(server.Root() / "big.dcm", 1537);
    WriteBytes(server.Root() / "notes.txt", 2048);
    WriteBytes(server.Root() / "A/Deep/deep.dcm", 2048);
    // The "%41" is part of the name on disk and must come back as it is, not decoded to "A".
    WriteBytes(server.Root() / "Two words/x%41.dcm", 2048);
    // A legal name on the server's disk, but one the listing has to leave out because of the
    // carriage return.
    WriteBytes(server.Root() / "a\rb.dcm", 2048);
    ASSERT_TRUE(Connect()) << (prompt.Asked().empty() ? "" : prompt.Asked()[0].text);
    EXPECT_TRUE(archive.IsAtHome());
    EXPECT_EQ(archive.CurrentFolder(), "/");

    FTPQuery query;
    query.FileName = "*.dcm";
    query.SearchSubfolders = true;
    // Three folders and four files. Folders are listed although they do not match "*.dcm";
    // notes.txt fails the pattern and the name with the carriage return is dropped.
    ASSERT_EQ(archive.ListFolder(&query, ""), 7);
    EXPECT_EQ(Names(), (std::set<std::string>{"A", "Deep", "Two words", "small.dcm", "big.dcm",
                                              "deep.dcm", "x%41.dcm"}));
    for (const auto& record : archive.Listing) {
        long long size = 0;
        bool folder = false;
        std::string name = record.GetFileEntry(size, folder);
        if (name == "small.dcm") {
            // Sizes are in units of 1024 bytes, with an exact half rounded down: 1536 bytes are
            // 1.5 units and give 1, while one byte more gives 2.
            EXPECT_EQ(size, 1);
        } else if (name == "big.dcm") {
            EXPECT_EQ(size, 2);
        } else if (name == "deep.dcm") {
            // A file found in a subfolder carries the folder it came from.
            EXPECT_STREQ(record.GetField(rec::ExtraKey), "/A/Deep");
        }
    }

    // Keys from a DICOM file on the server.
    {
        DICOMRecord r;
        r.SetField(rec::PatID, "FTP1");
        r.SetField(rec::StInstUID, "1.2.3");
        r.SetField(rec::SerInstUID, "1.2.3.4");
        r.SetField(rec::ImgSOPInstUID, "1.2.3.4.5");
        DICOMDataObject set;
        r.WriteToObject(set, nullptr, 1);
        // Written only now, so it does not disturb the count of seven above.
        ASSERT_TRUE(set.SaveFile((server.Root() / "Two words/p.dcm").string().c_str(), false, nullptr, 2));
    }
    DICOMFTP::FilterDICOMFiles = true;
    // With the flag on, x%41.dcm still counts although it holds no DICOM data; p.dcm is the one
    // whose patient ID is checked.
    ASSERT_EQ(archive.ListFolder(nullptr, "/Two words"), 2);
    for (const auto& record : archive.Listing) {
        long long size = 0;
        bool folder = false;
        if (std::string(record.GetFileEntry(size, folder)) == "p.dcm") {
            EXPECT_STREQ(record.GetField(rec::PatID), "FTP1");
        }
    }
    EXPECT_EQ(archive.GoUp(), 6);
    EXPECT_EQ(archive.CurrentFolder(), "/");
    EXPECT_TRUE(prompt.Asked().empty());
    // The server logs what it receives, so this shows that the password does not turn up there in
    // clear.
    EXPECT_EQ(server.Log().find(kPassword), std::string::npos);
}

// These paths must be turned down before a command goes out, so the server's log is checked along
// with the return value.
TEST_F(FtpFileTree, PathsThatClimbOrCarryCommandsSendNothing) {
    ASSERT_TRUE(Connect());
    // Two paths climb above the root, the second only after its first ".." is resolved. The third
    // tries to smuggle in a second command line. The last one needs its explicit length, since a
    // plain literal would end at the zero byte.
    const std::vector<std::string> paths = {"/../etc", "/a/../..", "/x\r\nDELE y",
                                            std::string("/n\0x", 4)};
    for (const auto& path : paths) {
        EXPECT_EQ(archive.ListFolder(nullptr, path), -1) << path;
    }
    std::string log = server.Log();
    EXPECT_EQ(log.find("CWD /.."), std::string::npos);
    EXPECT_EQ(log.find("DELE"), std::string::npos);
    ASSERT_FALSE(prompt.Asked().empty());
    // The prompt shows the path as it was given, not in a shortened form.
    EXPECT_EQ(prompt.Asked()[0].text, "Access to /../etc denied!");
}

TEST_F(FtpFileTree, ADroppedConnectionIsRepairedInTheSameFolder) {
    fs::create_directories(server.Root() / "Sub");
    WriteBytes(server.Root() / "Sub/one.dcm", 100);
    ASSERT_TRUE(Connect());
    ASSERT_EQ(archive.ListFolder(nullptr, "/Sub"), 1);
    // The archive still holds a handle to the old connection, so the next listing has to reconnect
    // by itself.
    ASSERT_TRUE(server.Start());  // the old server and its connections are gone
    WriteBytes(server.Root() / "Sub/two.dcm", 100);
    // Two entries show that the listing was fetched anew, as the second file was written after the
    // restart.
    EXPECT_EQ(archive.ListFolder(nullptr, "/Sub"), 2);
    EXPECT_EQ(archive.CurrentFolder(), "/Sub");
}

TEST_F(FtpFileTree, AnUnverifiedOrPlainServerIsRefused) {
    // A certificate nobody vouches for.
    archive.CertificateFile.clear();
    // With no certificate file set, curl falls back to the system's trusted certificates, which do
    // not include the one made for this test.
    EXPECT_FALSE(Connect());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_NE(prompt.Asked()[0].text.find("Some files may not be displayed."), std::string::npos);
    EXPECT_EQ(prompt.Asked()[0].text.find(kPassword), std::string::npos);

    // A server without TLS: refused unless the archive allows plain FTP, and
    // then with a warning.
    ASSERT_TRUE(server.Start(false));
    // Trust is restored first, so the next refusal can only come from the server's lack of TLS.
    archive.CertificateFile = server.Cert();
    EXPECT_FALSE(Connect());
    archive.AllowPlainFTP = true;
    EXPECT_TRUE(Connect());
    // One prompt for the unknown certificate, one for the refused plain server and one for the
    // connection that was allowed. The last is the warning checked next.
    ASSERT_EQ(prompt.Asked().size(), 3u);
    EXPECT_NE(prompt.Asked()[2].text.find("plain FTP"), std::string::npos);
    for (const auto& asked : prompt.Asked()) EXPECT_EQ(asked.text.find(kPassword), std::string::npos);
}
