/*
 * Stores small DICOM objects in a temporary database folder and checks where the files land.
 * MakeImage builds each object through Put, SaveToFolder files it and reports the chosen path in a
 * record, and the tests compare that path with the disk. Two further tests check the folder
 * containment rule by itself and the text report appended to a log.
 */
#include "ws/records/DataSetFiling.h"

#include "platform/InsideFolder.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/records/DICOMRecord.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace ws;
namespace fs = std::filesystem;

namespace {

void Put(DICOMObject& set, std::uint16_t g, std::uint16_t e, const char* text, const char* vr) {
    std::string value = text;
    // DICOM values have an even length: a UID is padded with NUL, other text with a blank, so
    // "1.2.3" is stored as six bytes.
    if (value.size() % 2) value.push_back(vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ');
    set.Push(new VR(g, e, static_cast<std::uint32_t>(value.size()), value.data(), true, vr[0], vr[1]));
}

// Only the SOP instance UID varies between tests; patient, study and series stay fixed, so the
// expected study folder is known beforehand.
void MakeImage(DICOMObject& set, const char* sopInstanceUID) {
    Put(set, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", "UI");
    Put(set, 0x0008, 0x0018, sopInstanceUID, "UI");
    Put(set, 0x0008, 0x0020, "20240102", "DA");
    Put(set, 0x0008, 0x0060, "OT", "CS");
    Put(set, 0x0010, 0x0010, "DOE^JOHN", "PN");
    Put(set, 0x0010, 0x0020, "P1", "LO");
    Put(set, 0x0020, 0x000D, "1.2.3", "UI");
    Put(set, 0x0020, 0x000E, "1.2.3.4", "UI");
}

std::size_t FilesUnder(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++n;
    return n;
}

}  // namespace

TEST(DataSetFiling, FilesUnderTheStudyFolder) {
    testing_support::TempFolder root("filing");
    fs::path database = root / "db";
    fs::create_directory(database);
    DICOMDataObject set;
    MakeImage(set, "1.2.3.4.5");
    DICOMRecord record;
    ASSERT_TRUE(SaveToFolder(set, database.c_str(), true, &record, false));
    // The folder joins name, patient ID, modality and study date, with the "^" of the name turned
    // into a dot; the file is named after the SOP instance UID.
    fs::path expected = database / "DOE.JOHN_P1_OT_02Jan2024" / "1.2.3.4.5.dcm";
    EXPECT_EQ(fs::path(record.GetField(rec::Filename)), expected);
    EXPECT_TRUE(fs::is_regular_file(expected));
    DICOMDataObject back;
    ASSERT_TRUE(back.LoadFile(expected.c_str(), false));
    char uid[65];
    ASSERT_TRUE(back.GetSOPInstanceUID(uid));
    EXPECT_STREQ(uid, "1.2.3.4.5");
}

// A UID from outside never names a path: the object is stored under the
// database folder with a made-up name, and nothing lands outside it.
TEST(DataSetFiling, HostileUIDsStayInsideTheFolder) {
    testing_support::TempFolder root("filing");
    fs::path database = root / "db";
    fs::create_directory(database);
    for (const char* uid : {"1.2/../../x", "../../../../tmp/evil", "/etc/passwd"}) {
        DICOMDataObject set;
        MakeImage(set, uid);
        DICOMRecord record;
        EXPECT_TRUE(SaveToFolder(set, database.c_str(), false, &record, false)) << uid;
        EXPECT_TRUE(platform::IsInsideFolder(database, record.GetField(rec::Filename))) << record.GetField(rec::Filename);
    }
    // Equal counts mean that nothing was written elsewhere under the temporary root. The count of
    // 3 also shows that no object overwrote another.
    EXPECT_EQ(FilesUnder(root.Path()), FilesUnder(database));
    EXPECT_EQ(FilesUnder(database), 3u);
}

TEST(DataSetFiling, InsideMeansBelowOnASeparatorBoundary) {
    testing_support::TempFolder root("filing");
    fs::create_directories(root / "db" / "a");
    fs::create_directories(root / "db2");
    // The link lies in db but leads to db2, so a path through it must count as outside: where a
    // path leads decides, not how it is spelled.
    fs::create_directory_symlink(root / "db2", root / "db" / "link");
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"db/a/x.dcm", true}, {"db/new/x.dcm", true},  {"db2/x.dcm", false}, {"db/../db2/x.dcm", false},
        {"db", false},        {"db/link/x.dcm", false}, {"db/a/../x.dcm", true},
    };
    // "db2" begins with the text "db" and would pass a bare prefix test. The folder itself is not
    // inside itself, and "db/new" counts although it does not exist.
    for (const Case& c : cases) EXPECT_EQ(platform::IsInsideFolder(root / "db", root / c.path), c.inside) << c.path;
    EXPECT_TRUE(platform::IsInsideFolder((root / "db").string() + "/", root / "db" / "x"));
}

TEST(DataSetFiling, StudyReportsForTheLogs) {
    testing_support::TempFolder root("filing");
    UseStudyReports();
    DICOMDataObject set;
    MakeImage(set, "1.2.3.4.5");
    std::string path = (root / "log.txt").string();
    ASSERT_TRUE(set.AppendDump(path.c_str()));
    // The reporter is set without naming an object, so it is reset here to keep it from tests that
    // run later in the same process.
    SetDataSetReporter(nullptr);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("PatID : P1, PatName : DOE^JOHN"), std::string::npos) << text;
    EXPECT_NE(text.find("ImgSOPInstUID : 1.2.3.4.5"), std::string::npos) << text;
}
