/*
 * Checks how archives and the whole sources file survive saving and loading in both the XML and
 * the stream form. The fixture points the secret key at a file in a temporary folder, so passwords
 * are sealed with a key of the test's own. Fill gives an archive known values and Check expects
 * them back after a load. The tests also search the saved bytes for the clear password, and feed
 * in incomplete or unreadable input to see what remains in the lists.
 */
#include "ws/sources/DICOMFTP.h"
#include "ws/sources/SourceLists.h"

#include "testing/TempFolder.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace ws;

namespace {

// Binary mode, since the stream form holds arbitrary bytes. A file that cannot be opened reads as
// empty.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Advances by one character after a hit, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ArchiveSettings : public ::testing::Test {
protected:
    // Must run before an archive is saved, as sealing needs the key. Nothing is created at this
    // path here.
    void SetUp() override { ::setenv("NORVIK_SECRET_KEY_FILE", (dir / "key/secret.key").c_str(), 1); }
    // The three filter flags are static members shared by all archives in the process; left set,
    // they would carry over into later tests.
    void TearDown() override {
        ::unsetenv("NORVIK_SECRET_KEY_FILE");
        DICOMFTP::FilterDICOMFiles = false;
        DICOMFTP::ShowDICOMFilesOnly = false;
        DICOMFTP::UseStandFileExtension = false;
    }
    // The blanks around the host are deliberate: Check expects them to be gone.
    static void Fill(DICOMFTP& a) {
        a.SetConnection(" ftp.clinic.example ", "radiology", "S3cret-Pw!", "Clinic FTP");
        a.AllowPlainFTP = true;
        FTPQuery q;
        q.FileName = "*.dcm";
        q.SearchSubfolders = true;
        a.SaveQuery("Knees", &q);
    }
    // A failed ASSERT here returns from Check only, and the calling test runs on. It guards the
    // dereference in the next line. "? Search" is expected although Fill never adds it.
    static void Check(DICOMFTP& a) {
        EXPECT_EQ(a.HostName, "ftp.clinic.example");
        EXPECT_EQ(a.GetName(), "Clinic FTP");
        EXPECT_EQ(a.UserName, "radiology");
        EXPECT_EQ(a.UserPassword, "S3cret-Pw!");
        ASSERT_NE(a.FindQuery("Knees"), nullptr);
        EXPECT_EQ(a.FindQuery("Knees")->FileName, "*.dcm");
        EXPECT_NE(a.FindQuery("? Search"), nullptr);
    }
    testing_support::TempFolder dir{"wlist"};
};

// Saves one archive in both forms and loads each into a fresh object, so that nothing can be left
// over from the source.
TEST_F(ArchiveSettings, AnArchiveRoundTripsInBothFormsWithItsPasswordSealed) {
    DICOMFTP a;
    Fill(a);
    DICOMFTP::FilterDICOMFiles = true;
    XML xml;
    ASSERT_TRUE(a.SerializeXML(xml, false));
    std::string stored = xml.GetValue("DICOMFTP.UserPassword");
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(stored.rfind("sealed1:", 0), 0u);
    // Looking for just the leading letters and digits still finds the password if its punctuation
    // were written in another way.
    EXPECT_EQ(Count(*xml.Serialise(), "S3cret"), 0u);

    // Reset between save and load; otherwise the flag would still be true from above and the later
    // check would prove nothing.
    DICOMFTP::FilterDICOMFiles = false;
    DICOMFTP b;
    ASSERT_TRUE(b.SerializeXML(xml, true));
    Check(b);
    EXPECT_TRUE(b.AllowPlainFTP);
    EXPECT_TRUE(DICOMFTP::FilterDICOMFiles);  // the archive loaded last decides

    std::FILE* f = std::fopen((dir / "a.bin").c_str(), "w+b");
    ASSERT_TRUE(f);
    ASSERT_TRUE(a.Serialize(f, false));
    // C requires repositioning between writing and reading on the same stream, and loading has to
    // begin at the first byte.
    std::rewind(f);
    DICOMFTP c;
    ASSERT_TRUE(c.Serialize(f, true));
    std::fclose(f);
    Check(c);
    EXPECT_FALSE(c.AllowPlainFTP);  // the stream form does not carry it: TLS required
    EXPECT_EQ(Count(ReadAll(dir / "a.bin"), "S3cret"), 0u);
}

// An unsealed password is accepted on load and sealed by the next save. Under a different key the
// load still succeeds, but the password comes back empty.
TEST_F(ArchiveSettings, APlainPasswordOfAnOlderFileIsReadAndAForeignSealGivesNone) {
    XML xml;
    xml.SetValue("DICOMFTP.HostName", "10.0.0.5");
    xml.SetValue("DICOMFTP.UserPassword", "old-clear-pw");
    // The load fails without a query count, even for an archive that has no queries.
    xml.SetValue("QueryList.Size", "0");
    DICOMFTP a;
    ASSERT_TRUE(a.SerializeXML(xml, true));
    EXPECT_EQ(a.UserPassword, "old-clear-pw");
    // No name was stored, so the host name serves as the name.
    EXPECT_EQ(a.GetName(), "10.0.0.5");

    XML saved;
    a.SerializeXML(saved, false);
    EXPECT_EQ(Count(*saved.Serialise(), "old-clear-pw"), 0u);

    ::setenv("NORVIK_SECRET_KEY_FILE", (dir / "other.key").c_str(), 1);
    // Loaded after the key path was changed, so the seal made with the first key cannot be opened.
    DICOMFTP b;
    ASSERT_TRUE(b.SerializeXML(saved, true));
    EXPECT_EQ(b.UserPassword, "");
}

TEST_F(ArchiveSettings, WithoutAQueryListOnlyTheSearchQueryStaysAndTheLoadFails) {
    XML xml;
    xml.SetValue("DICOMFTP.HostName", "h");
    DICOMFTP a;
    // Present before the load so that its disappearance shows that the failed load replaced the
    // old queries.
    a.SaveQuery("Mine", nullptr);
    EXPECT_FALSE(a.SerializeXML(xml, true));
    ASSERT_EQ(a.Queries.Count(), 1u);
    EXPECT_EQ(a.GetQuery(0)->GetName(), "? Search");
    // A loaded list without "? Search" gets it at its end.
    XML withQueries;
    DICOMFTP b;
    // Taken out before saving so the stored list holds "Mine" alone, and c has to supply the other
    // query itself.
    b.RemoveQueries("? Search");
    b.SaveQuery("Mine", nullptr);
    b.SerializeXML(withQueries, false);
    DICOMFTP c;
    ASSERT_TRUE(c.SerializeXML(withQueries, true));
    ASSERT_EQ(c.Queries.Count(), 2u);
    EXPECT_EQ(c.GetQuery(0)->GetName(), "Mine");
    EXPECT_EQ(c.GetQuery(1)->GetName(), "? Search");
}

TEST_F(ArchiveSettings, TheSourcesFileIsOwnerOnlyHoldsNoClearPasswordAndReadsBack) {
    SourceLists lists;
    lists.UseTaskQueue = true;
    lists.AutoOpen = true;
    lists.EnsureLocalArchive();
    lists.Archives.push_back(std::make_unique<DICOMFTP>());
    Fill(*lists.Archives.back());
    lists.DicomGroups.emplace_back();
    lists.DicomGroups.back().Name = "PACS";
    lists.DicomGroups.back().SetMembers({"Orthanc"});
    lists.FileGroups.emplace_back();
    lists.FileGroups.back().Name = "Trees";
    lists.FileGroups.back().SetMembers({"Clinic FTP", " My PC (Local)"});

    for (bool xmlForm : {true, false}) {
        SCOPED_TRACE(xmlForm ? "XML" : "stream");
        fs::path file = dir / (xmlForm ? "x" : "s") / kSourcesFileName;
        fs::create_directories(file.parent_path());
        // The file already exists with wider access, so the 0600 expected below must come from the
        // save and cannot be an effect of creating a new file.
        std::ofstream(file) << "old";
        ::chmod(file.c_str(), 0644);
        // SerializeSources would write XML, so the stream form is asked for by name. Both are read
        // back through SerializeSources, which makes the second pass go through its fallback from
        // XML to stream.
        ASSERT_TRUE(xmlForm ? lists.SerializeSources(file, false) : lists.SerializeSourcesStream(file, false));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Count(ReadAll(file), "S3cret"), 0u);

        SourceLists back;
        ASSERT_TRUE(back.SerializeSources(file, true));
        EXPECT_TRUE(back.UseTaskQueue);
        EXPECT_TRUE(back.AutoOpen);
        ASSERT_EQ(back.Archives.size(), 2u);
        // The local archive was added first and keeps its place; loading must not append another
        // one.
        EXPECT_EQ(back.LocalArchiveIndex(), 0);
        EXPECT_EQ(back.Archives[0]->GetName(), "My PC");
        Check(*back.Archives[1]);
        ASSERT_EQ(back.DicomGroups.size(), 1u);
        EXPECT_EQ(back.DicomGroups[0].Members, std::vector<std::string>{"Orthanc"});
        ASSERT_EQ(back.FileGroups.size(), 1u);
        EXPECT_EQ(back.FileGroups[0].Name, "Trees");
    }
}

// Covers a file without a local archive, an empty list, empty text and garbage bytes.
TEST_F(ArchiveSettings, TheLocalArchiveIsEnsuredLastOrAloneWhateverTheFileHolds) {
    XML xml;
    xml.SetValue("DICOMFTPList.Size", "1");
    XML item;
    item.SetValue("DICOMFTP.HostName", "ftp1");
    item.SetValue("QueryList.Size", "0");
    xml.SetListItemTree(item, "DICOMFTPList", nullptr, false);
    // Both group counts have to be there, even as zero, or ExchangeXML reports failure although
    // the archives were loaded.
    xml.SetValue("DicomGroupServerList.Size", "0");
    xml.SetValue("DICOMFTPGroupList.Size", "0");
    SourceLists lists;
    ASSERT_TRUE(lists.LoadXMLText(*xml.Serialise()));
    ASSERT_EQ(lists.Archives.size(), 2u);
    EXPECT_EQ(lists.Archives[0]->GetName(), "ftp1");
    // "ftp1" comes from the file at index 0 and the added local archive follows it.
    EXPECT_EQ(lists.LocalArchiveIndex(), 1);

    for (std::string text : {std::string("DICOMFTPList.Size=0"), std::string(), std::string("\x01\x02garbage")}) {
        SourceLists other;
        XML sized;
        sized.SetValue("DICOMFTPList.Size", "0");
        sized.SetValue("DicomGroupServerList.Size", "0");
        sized.SetValue("DICOMFTPGroupList.Size", "0");
        // The first string only selects this branch; what gets loaded is the XML built above. The
        // other two go to both loaders, and both have to refuse them.
        bool ok = text.rfind("DICOMFTPList", 0) == 0 ? other.LoadXMLText(*sized.Serialise())
                                                      : other.LoadXMLText(text) || other.LoadStreamBytes(text);
        EXPECT_EQ(ok, text.rfind("DICOMFTPList", 0) == 0);
        ASSERT_EQ(other.Archives.size(), 1u);
        EXPECT_TRUE(other.Archives[0]->IsLocal());
        EXPECT_EQ(other.Archives[0]->GetName(), "My PC");
    }
    SourceLists none;
    EXPECT_FALSE(none.SerializeSources(dir / "missing" / kSourcesFileName, true));
    // The XML and the stream attempt both fail here, yet just one archive is added, because the
    // second attempt finds the list no longer empty.
    EXPECT_EQ(none.Archives.size(), 1u);
}

}  // namespace
