/*
 * Checks what the data set helpers do to identity, privacy, pixels, names and dumps. Tests build
 * small objects in memory with Put and MakeImage, run one operation, and read the elements back
 * with Get or Find. CompleteIdentity and Anonymize work in place, so expectations cover both the
 * values that must change and those that must survive. The default institution, the anonymisation
 * key and the dump reporter are process-wide, so tests that set them declare a Settings object to
 * reset them. Archive and dump tests go through files in temporary folders.
 */
#include "platform/Uid.h"
#include "ws/dicomdata/DataSetUtilities.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/PixelTranscoder.h"
#include "ws/foundation/UID.h"
#include "ws/foundation/XML.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace ws;

namespace {

void Put(DICOMObject& set, std::uint16_t g, std::uint16_t e, const char* text, const char* vr = "LO") {
    std::string value = text;
    if (value.size() % 2) value.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
    set.Push(new VR(g, e, static_cast<std::uint32_t>(value.size()), value.data(), true, vr[0], vr[1]));
}

// Returns "<absent>" both for a missing element and for one with no value; tests that must tell
// them apart use Find. Trailing blanks are cut to undo the padding added by Put.
std::string Get(DICOMObject& set, std::uint16_t g, std::uint16_t e) {
    char text[256] = {};
    if (!set.GetString(text, sizeof text, g, e)) return "<absent>";
    std::string v(text);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// An image with its whole identity.
void MakeImage(DICOMObject& set, const char* patientID = "P1", const char* name = "DOE^JOHN") {
    Put(set, 0x0008, 0x0005, "ISO_IR 100", "CS");
    Put(set, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.1", "UI");
    Put(set, 0x0008, 0x0018, "1.2.3.4.5.6", "UI");
    Put(set, 0x0008, 0x0060, "CR", "CS");
    Put(set, 0x0008, 0x0080, "Clinic", "LO");
    Put(set, 0x0010, 0x0010, name, "PN");
    Put(set, 0x0010, 0x0020, patientID, "LO");
    Put(set, 0x0010, 0x0030, "19650723", "DA");
    Put(set, 0x0020, 0x000D, "1.2.3.4", "UI");
    Put(set, 0x0020, 0x000E, "1.2.3.4.5", "UI");
}

// The destructor also runs when an ASSERT ends the test early, so a key, institution or reporter
// can't leak into the next test.
struct Settings {
    ~Settings() {
        SetDefaultInstitution("");
        SetAnonymizationKey("");
        SetDataSetReporter(nullptr);
    }
};

}  // namespace

TEST(CompleteIdentity, LeavesCompleteObjectsAlone) {
    Settings settings;
    DICOMDataObject set;
    MakeImage(set);
    Put(set, 0x0008, 0x1030, "Chest*PA?", "LO");
    // False means that no identity value had to be filled in, not that the object is unchanged:
    // the description below is still cleaned, with "*" becoming a blank and "?" a full stop.
    EXPECT_FALSE(set.CompleteIdentity());
    EXPECT_EQ(Get(set, 0x0008, 0x1030), "Chest PA.");  // made safe for queries and names
    SetDefaultInstitution("Default Clinic");
    // The default is only for objects without an Institution Name; "Clinic" from MakeImage is
    // enough to keep it out.
    EXPECT_FALSE(set.CompleteIdentity());  // it has an Institution Name
}

TEST(CompleteIdentity, FillsMissingValues) {
    Settings settings;
    DICOMDataObject noID;
    MakeImage(noID);
    // WalkAndRestore keeps the elements for which the function returns true, so the negated test
    // removes exactly this one tag.
    noID.WalkAndRestore([](VR* e) { return !(e->group == 0x0010 && e->element == 0x0020); });
    EXPECT_TRUE(noID.CompleteIdentity());
    // The missing ID is built from the name without its "^" separator: DOE^JOHN gives DOEJOHN.
    EXPECT_EQ(Get(noID, 0x0010, 0x0020), "DOEJOHN");
    EXPECT_EQ(Get(noID, 0x0008, 0x0080), "Clinic");  // never wiped

    DICOMDataObject noName;
    // A name made only of blanks counts as missing.
    MakeImage(noName, "123", "  ");
    EXPECT_TRUE(noName.CompleteIdentity());
    // The replacement name is not a copy of the ID: 123 gives 109.
    EXPECT_EQ(Get(noName, 0x0010, 0x0010), "109");

    SetDefaultInstitution("Default Clinic");
    DICOMDataObject noInstitution;
    MakeImage(noInstitution);
    noInstitution.WalkAndRestore([](VR* e) { return !(e->group == 0x0008 && e->element == 0x0080); });
    EXPECT_TRUE(noInstitution.CompleteIdentity());
    EXPECT_EQ(Get(noInstitution, 0x0008, 0x0080), "Default Clinic");
}

// Whatever sets completion off (an Institution Name to fill, an empty
// Patient's Name), the values the object has stay byte for byte: UIDs and
// IDs of the full 64 characters, a three-group name of 100 bytes.
TEST(CompleteIdentity, KeepsEveryValueTheObjectHas) {
    Settings settings;
    const std::string uid64 = "1.2.826.0.1.3680043.8.498.123456789012345678901234567890123456.7";
    const std::string id64(64, '7');
    const std::string name100 = "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$+$m$&\x1b(B"
                                "^Dr^MD^Third^Group^Longer";
    ASSERT_EQ(uid64.size(), 64u);
    // Guards the test data: values this long would show any copy through a buffer of 64 bytes,
    // terminating zero included, as a cut value.
    ASSERT_GT(name100.size(), 63u);
    const struct {
        const char* trigger;
        bool emptyName;
    } cases[] = {{"default institution", false}, {"empty patient name", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Each case has its own trigger. The first offers a default for the institution removed
        // below, the second empties the name instead.
        SetDefaultInstitution(c.emptyName ? "" : "Default Clinic");
        DICOMDataObject set;
        MakeImage(set, id64.c_str(), c.emptyName ? "" : name100.c_str());
        // The name holds escape sequences, so the object has to declare the matching Japanese
        // character set in place of the ISO_IR 100 set by MakeImage.
        Put(set, 0x0008, 0x0005, "\\ISO 2022 IR 87", "CS");
        set.WalkAndRestore([](VR* e) { return !(e->group == 0x0008 && e->element == 0x0080); });
        for (auto [group, element] : {std::pair{0x0008, 0x0018}, {0x0020, 0x000D}, {0x0020, 0x000E}})
            Put(set, group, element, uid64.c_str(), "UI");
        EXPECT_TRUE(set.CompleteIdentity());
        for (auto [group, element] : {std::pair{0x0008, 0x0018}, {0x0020, 0x000D}, {0x0020, 0x000E}})
            EXPECT_EQ(Get(set, group, element), uid64) << std::hex << group << "," << element;
        EXPECT_EQ(Get(set, 0x0010, 0x0020), id64);
        if (c.emptyName)
            EXPECT_FALSE(Get(set, 0x0010, 0x0010).empty());  // filled from the ID
        else
            EXPECT_EQ(Get(set, 0x0010, 0x0010), name100);
    }
}

// The clean-up of wildcards in names and descriptions never touches a byte
// inside a multibyte character: the ISO 2022 name of 森 (JIS 0x3F39) and a
// GBK name with the trail byte 0x5C arrive as they were sent, while a
// single-byte description is still made safe.
TEST(CompleteIdentity, MultibyteNamesAreNotCleaned) {
    // In the first name the bytes "?9" between the escapes are one character, 0x3F39. Cleaning the
    // "?" as in a plain text would make it 0x2E39, a different character.
    const struct {
        const char* characterSet;
        std::string name;
    } cases[] = {{"\\ISO 2022 IR 87", "Mori^Taro=\x1b$B?9\x1b(B^\x1b$BB@O:\x1b(B"},
                 {"GBK", "Wang^Hui=\xcd\xf5^\xbb\x5c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characterSet);
        DICOMDataObject set;
        MakeImage(set, "P1", c.name.c_str());
        Put(set, 0x0008, 0x0005, c.characterSet, "CS");
        Put(set, 0x0008, 0x1030, "Chest*PA?", "LO");
        // The character set protects the name only; the description, which is plain single-byte
        // text, is still cleaned although nothing had to be filled in.
        EXPECT_FALSE(set.CompleteIdentity());
        EXPECT_EQ(Get(set, 0x0010, 0x0010), c.name);
        EXPECT_EQ(Get(set, 0x0008, 0x1030), "Chest PA.");
    }
}

// Missing study keys come from the patient and the study's own values, so
// two patients with the same accession number never share a study, while
// the images of one study still come together; without such values the
// images of one series do.
TEST(CompleteIdentity, DerivedStudyUIDsKeepPatientsApart) {
    // Builds a fresh object for each call and returns the study UID it ends up with, so equal
    // results mean that the UID is derived from the values and not from the object or the moment.
    auto studyOf = [](const char* patient, const char* accession, const char* series = nullptr) {
        DICOMDataObject set;
        MakeImage(set, patient);
        // Both UIDs go before the optional series UID is put back; the other way round, the
        // caller's series would be removed as well.
        set.WalkAndRestore([](VR* e) { return !(e->group == 0x0020 && (e->element == 0x000D || e->element == 0x000E)); });
        if (accession) Put(set, 0x0008, 0x0050, accession, "SH");
        if (series) Put(set, 0x0020, 0x000E, series, "UI");
        set.CompleteIdentity();
        std::string uid = Get(set, 0x0020, 0x000D);
        // The checks here are EXPECT because the lambda returns a string; a failing ASSERT returns
        // without a value and wouldn't compile.
        EXPECT_TRUE(platform::IsValidUid(uid)) << uid;
        EXPECT_TRUE(platform::IsValidUid(Get(set, 0x0020, 0x000E)));
        return uid;
    };
    EXPECT_EQ(studyOf("P1", "A100"), studyOf("P1", "A100"));
    EXPECT_NE(studyOf("P1", "A100"), studyOf("P2", "A100"));
    EXPECT_NE(studyOf("P1", nullptr), studyOf("P1", nullptr));  // nothing to go by: new UIDs
    EXPECT_EQ(studyOf("P1", nullptr, "1.2.3.4.5"), studyOf("P1", nullptr, "1.2.3.4.5"));
    // With no accession number the series UID decides, so another series gives another study. The
    // next check shows that the patient still counts as well.
    EXPECT_NE(studyOf("P1", nullptr, "1.2.3.4.5"), studyOf("P1", nullptr, "1.2.3.4.6"));
    EXPECT_NE(studyOf("P1", nullptr, "1.2.3.4.5"), studyOf("P2", nullptr, "1.2.3.4.5"));
}

TEST(Anonymize, KeyedValuesFollowTheBasicProfile) {
    Settings settings;
    SetAnonymizationKey("site-key-1");
    DICOMDataObject set;
    MakeImage(set);
    Put(set, 0x0008, 0x0090, "DR^WHO", "PN");
    Put(set, 0x0010, 0x1040, "1 Main Street", "LO");
    // Group 0009 is odd and therefore private, so the element has to be gone afterwards.
    Put(set, 0x0009, 0x0010, "PRIVATE", "LO");
    Put(set, 0x0010, 0x2201, "Canine", "LO");
    set.Push(new VR(0x0008, 0x1140, 0, false));
    auto* item = new DICOMDataObject();
    // The item refers to the image's own SOP Instance UID, so that the test can check whether the
    // link survives the replacement.
    Put(*item, 0x0008, 0x1155, "1.2.3.4.5.6", "UI");
    Put(*item, 0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.1", "UI");
    set.AddSequenceItem(item, true);
    set.Anonymize();

    std::string id = Get(set, 0x0010, 0x0020), uid = Get(set, 0x0008, 0x0018);
    EXPECT_NE(id, "P1");
    // The new ID depends only on the key, the label "id" and the old value, so the same patient
    // gets the same ID in every object anonymised with this key.
    EXPECT_EQ(id, KeyedText("id", "P1", 16));
    EXPECT_EQ(uid, KeyedUID("1.2.3.4.5.6"));
    EXPECT_TRUE(platform::IsValidUid(uid));
    // 2.25 is the root for UIDs made from a UUID, which needs no registered organisation prefix.
    EXPECT_EQ(uid.rfind("2.25.", 0), 0u);
    EXPECT_EQ(Get(set, 0x0010, 0x0010).rfind("ANO", 0), 0u);
    EXPECT_EQ(Get(set, 0x0010, 0x0030), "<absent>");  // emptied: no value to read
    // Birth date and referring physician stay as elements of length 0, while the address, the
    // private element and the institution below are removed altogether, so Find returns null for
    // them.
    EXPECT_EQ(set.Find(0x0010, 0x0030)->length, 0u);
    EXPECT_EQ(set.Find(0x0008, 0x0090)->length, 0u);
    EXPECT_EQ(set.Find(0x0010, 0x1040), nullptr);
    EXPECT_EQ(set.Find(0x0009, 0x0010), nullptr);
    EXPECT_EQ(set.Find(0x0008, 0x0080), nullptr);
    EXPECT_EQ(Get(set, 0x0010, 0x2201), "Canine");
    EXPECT_EQ(Get(set, 0x0008, 0x0005), "ISO_IR 100");
    EXPECT_EQ(Get(set, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.1");
    // Patient Identity Removed is added to the object; MakeImage doesn't set it.
    EXPECT_EQ(Get(set, 0x0012, 0x0062), "YES");
    EXPECT_TRUE(set.IsAnonymized());
    EXPECT_STREQ(set.GetFileExtension(), "dcma");
    VR* sequence = set.Find(0x0008, 0x1140);
    ASSERT_TRUE(sequence && sequence->HasItems());
    DICOMObject& anonymisedItem = *sequence->sequence->First()->element;
    // Items are processed like the outer object and map equal UIDs to equal results. With a
    // separate mapping for items, references between images would break.
    EXPECT_EQ(Get(anonymisedItem, 0x0008, 0x1155), uid);  // the reference still points at the image
    EXPECT_EQ(Get(anonymisedItem, 0x0008, 0x1150), "1.2.840.10008.5.1.4.1.1.1");
    EXPECT_TRUE(anonymisedItem.IsAnonymized());

    SetAnonymizationKey("site-key-2");
    // The same input under another key gives another ID, so objects anonymised before and after a
    // key change no longer match.
    EXPECT_NE(KeyedText("id", "P1", 16), id);
}

TEST(DataSetUtilities, ModalitiesAndSOPClasses) {
    DICOMDataObject set;
    Put(set, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.12.1", "UI");
    // With no modality element the SOP class decides: the X-ray angiographic class gives XR, and
    // the PET class below gives PT.
    EXPECT_EQ(set.GetModality(), "XR");
    set.Reset();
    Put(set, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.128", "UI");
    EXPECT_EQ(set.GetModality(), "PT");
    Put(set, 0x0008, 0x0060, "c-r", "CS");
    // The element now wins over the PET class still in the set, and its text is normalised first:
    // "c-r" loses the hyphen and is raised to capitals.
    EXPECT_EQ(set.GetModality(), "CR");
    char buffer[65];
    // The lookup is case-sensitive. On a miss it returns false but still fills the buffer, with
    // the MR class, so a caller that must know whether the modality was found has to check the
    // result.
    EXPECT_FALSE(ModalityToStorageSOPClass(buffer, "rtimage"));
    EXPECT_STREQ(buffer, "1.2.840.10008.5.1.4.1.1.4");
    EXPECT_TRUE(ModalityToStorageSOPClass(buffer, "RTIMAGE"));
    EXPECT_STREQ(buffer, "1.2.840.10008.5.1.4.1.1.481.1");
}

// Secondary capture objects (the class and the multi-frame classes numbered
// under it) are modality SC; the classes whose UIDs merely start with the
// same digits (VL photographic ...1.1.77.1.4, ophthalmic ...1.1.77.1.5.1)
// keep theirs. Without a modality, a class gives the modality of the listed
// class it is or is numbered under, never of one that only shares digits.
TEST(CompleteIdentity, OnlySecondaryCaptureBecomesSC) {
    const struct {
        const char* sopClass;
        const char* modality;   // after completion, the object's being XC
        const char* fromClass;  // GetModality without (0008,0060)
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.7", "SC", "SC"},
        {"1.2.840.10008.5.1.4.1.1.7.2", "SC", "SC"},
        {"1.2.840.10008.5.1.4.1.1.77.1.4", "XC", "OT"},
        {"1.2.840.10008.5.1.4.1.1.77.1.5.1", "XC", "OT"},
        {"1.2.840.10008.5.1.4.1.1.11.1", "XC", "OT"},  // not CR (...1.1.1)
        {"1.2.840.10008.5.1.4.1.1.481.2", "XC", "OT"},  // not MR (...1.1.4)
        {"1.2.840.10008.5.1.4.1.1.1.1.1", "XC", "DR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sopClass);
        DICOMDataObject set;
        MakeImage(set);
        Put(set, 0x0008, 0x0016, c.sopClass, "UI");
        Put(set, 0x0008, 0x0060, "XC", "CS");
        set.CompleteIdentity();
        EXPECT_EQ(Get(set, 0x0008, 0x0060), c.modality);
        // The modality is removed after completion so that GetModality has only the class to go
        // by.
        set.WalkAndRestore([](VR* e) { return !(e->group == 0x0008 && e->element == 0x0060); });
        // The last row is numbered under the CR class ...1.1.1 as well as under ...1.1.1.1, and
        // must come out as DR, from the longer match. Classes under no listed one give OT.
        EXPECT_EQ(set.GetModality(), c.fromClass);
    }
}

TEST(DataSetUtilities, FileNamesComeOnlyFromValidUIDs) {
    struct Case {
        const char* uid;
        const char* name;  // null: a made-up name
    } cases[] = {
        {"1.2.3.4", "1.2.3.4.dcm"},
        // Never cut to another instance's UID: not at a trailing ".x" or
        // "." as if it were an extension, not at 64 characters.
        {"1.2.3.dcm", nullptr},
        {"1.2.3.4.x", nullptr},
        {"1.2.3.4.", nullptr},
        {"1.2.3.4.555555555555555555555555555555555555555555555555555555555", nullptr},
        {"1.2.3.4.55555555555555555555555555555555555555555555555555555555",
         "1.2.3.4.55555555555555555555555555555555555555555555555555555555.dcm"},
        {"1.2/../../x", nullptr},
        {"../../etc/passwd", nullptr},
    };
    for (const Case& c : cases) {
        DICOMDataObject set;
        Put(set, 0x0008, 0x0018, c.uid, "UI");
        char name[120];
        // The result tells whether the name comes from the object's UID. On false the buffer still
        // holds a usable made-up name, which is checked for path separators below.
        EXPECT_EQ(set.MakeFileName(name, sizeof name), c.name != nullptr) << c.uid;
        if (c.name) EXPECT_STREQ(name, c.name);
        else EXPECT_EQ(std::string(name).find('/'), std::string::npos) << name;
    }
}

TEST(DataSetUtilities, OrientationLabels) {
    DICOMDataObject set;
    Put(set, 0x0020, 0x0020, "L\\F", "CS");
    char labels[4][4];
    ASSERT_TRUE(set.GetOrientationLabels(labels));
    // Patient Orientation names the directions in which rows and columns run, here L and F. They
    // fill labels 2 and 3, and their opposites R and H fill labels 0 and 1.
    EXPECT_STREQ(labels[0], "R");
    EXPECT_STREQ(labels[1], "H");
    EXPECT_STREQ(labels[2], "L");
    EXPECT_STREQ(labels[3], "F");
    DICOMDataObject position;
    // This object has no Patient Orientation; Patient Position alone is enough to get labels.
    Put(position, 0x0018, 0x5100, "HFS", "CS");
    ASSERT_TRUE(position.GetOrientationLabels(labels));
    EXPECT_STREQ(labels[0], "L");
    EXPECT_STREQ(labels[3], "P");
}

TEST(DataSetUtilities, FormatAndDescribe) {
    VR modality(0x0008, 0x0060, 2, const_cast<char*>("CR"), true);
    char text[32];
    modality.Format(text, sizeof text, false);
    EXPECT_STREQ(text, "CR");
    modality.Format(text, sizeof text, true);
    // The last argument of Format adds the angle brackets, which also let an element without a
    // value show up as <NULL>.
    EXPECT_STREQ(text, "<CR>");
    std::uint16_t rows = 512;
    VR us(0x0028, 0x0010, 2, &rows, true, 'U', 'S');
    // The two bytes are read as a binary number because of the US code, not as text.
    us.Format(text, sizeof text, false);
    EXPECT_STREQ(text, "512");
    VR empty(0x0010, 0x0010, 0, false);
    empty.Format(text, sizeof text, true);
    EXPECT_STREQ(text, "<NULL>");
    char line[100];
    us.Describe(line, sizeof line, 2);
    // The last argument is the indent, here two blanks; the length is right-aligned so that the
    // columns of successive lines match.
    EXPECT_STREQ(line, "  (0x0028, 0x0010),        2 bytes, VR=[US], <512>");
}

TEST(DataSetUtilities, AppendDumpWritesCommandsAndReports) {
    Settings settings;
    testing_support::TempFolder folder("dump");
    std::string path = (folder / "dump.txt").string();
    DICOMCommandObject command;
    Put(command, 0x0000, 0x0002, "1.2.840.10008.1.1", "UI");
    // 0x0030 is the C-ECHO request, sent to the Verification class put in above.
    std::uint16_t field = 0x0030, id = 7;
    command.Push(new VR(0x0000, 0x0100, 2, &field, true, 'U', 'S'));
    command.Push(new VR(0x0000, 0x0110, 2, &id, true, 'U', 'S'));
    ASSERT_TRUE(command.AppendDump(path.c_str()));
    // The reporter writes the text for data sets, whereas the command above is summarised without
    // one. Its result becomes that of AppendDump only as far as success goes here.
    SetDataSetReporter([](DICOMObject&, std::FILE* f) { return std::fputs("\nREPORT", f) >= 0; });
    DICOMDataObject set;
    MakeImage(set);
    ASSERT_TRUE(set.AppendDump(path.c_str()));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both calls wrote to the same file, the second after the first. Priority, data flag and
    // status were never set in the command and are shown as zeros.
    EXPECT_EQ(text, "\n   SOP: 1.2.840.10008.1.1\n   Command: 0x0030   MsgID: 7\n   Priority: 0   Data flag: 0000"
                    "   Status: 0000\nREPORT");
}

TEST(DataSetUtilities, SetPixelDataReplacesTheImage) {
    DICOMDataObject set;
    // An overlay left from an earlier image would no longer fit the new pixels, so SetPixelData is
    // expected to drop it.
    Put(set, 0x6000, 0x3000, "overlay", "OW");
    // 3 columns by 2 rows at 16 bits make the 12 bytes expected as the element's length.
    std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PixelDescription d;
    d.columns = 3;
    d.rows = 2;
    d.bitsAllocated = 16;
    d.pixels = pixels;
    ASSERT_TRUE(set.SetPixelData(d));
    EXPECT_EQ(set.Find(0x6000, 0x3000), nullptr);
    EXPECT_EQ(set.Find(0x7FE0, 0x0010)->length, 12u);
    // The high bit follows from the depth: 16 bits give 15. The frame count of 1 checked next is
    // the description's default, as the test never sets it.
    EXPECT_EQ(set.GetUShort(0x0028, 0x0102), 15);
    EXPECT_EQ(Get(set, 0x0028, 0x0008), "1");
    d.frames = 0;
    EXPECT_FALSE(set.SetPixelData(d));
}

// Without the pixel codecs only what needs no codec succeeds.
TEST(DataSetUtilities, RecompressWithoutCodecs) {
    // The rest holds only while no transcoder is installed in this program, so the test stops here
    // if one is.
    ASSERT_EQ(InstalledPixelTranscoder(), nullptr);
    DICOMDataObject noImage;
    MakeImage(noImage);
    // An object without pixel data has nothing to convert, so this succeeds even without codecs.
    EXPECT_TRUE(noImage.Recompress(100, 1));
    DICOMDataObject image;
    MakeImage(image);
    std::uint8_t pixels[12] = {};
    PixelDescription d;
    d.columns = 3;
    d.rows = 2;
    d.bitsAllocated = 16;
    d.pixels = pixels;
    ASSERT_TRUE(image.SetPixelData(d));
    EXPECT_TRUE(image.Recompress(0, 1));
    std::string error;
    EXPECT_FALSE(image.Recompress(100, 1, &error));
    EXPECT_EQ(error, "no pixel codecs are installed");
    // A failed conversion must leave the image in place: the 12 bytes are still there.
    EXPECT_EQ(image.Find(0x7FE0, 0x0010)->length, 12u);
}

TEST(DataSetUtilities, LoadsDataSetsFromAZipArchive) {
    testing_support::TempFolder folder("zip");
    std::string archive = (folder / "studies.zip").string();
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const char* id : {"P1", "P2"}) {
        DICOMDataObject set;
        MakeImage(set, id);
        std::uint8_t* bytes = nullptr;
        // The buffer is allocated for the caller and released with std::free below, not with
        // delete.
        long n = set.SaveToMemory(&bytes);
        ASSERT_GT(n, 0);
        zipOpenNewFileInZip64(zip, id, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, bytes, static_cast<unsigned>(n));
        zipCloseFileInZip(zip);
        std::free(bytes);
    }
    // An entry that isn't DICOM is passed over without failing the load: three entries give a
    // count of 2.
    zipOpenNewFileInZip64(zip, "junk", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
    zipWriteInFileInZip(zip, "not dicom", 9);
    zipCloseFileInZip(zip);
    // Closing writes the archive's central directory, without which the file can't be read back as
    // a zip.
    zipClose(zip, nullptr);
    Array<DICOMDataObject> list;
    EXPECT_EQ(LoadDataSets(archive.c_str(), 0, list, 10), 2);
    EXPECT_EQ(Get(list.First()->element, 0x0010, 0x0020), "P1");
    std::ifstream in(archive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A size of 0 above means that the first argument is a path; with a size it is the archive
    // itself in memory. The limit of 1 stops the load after the first data set.
    EXPECT_EQ(LoadDataSets(bytes.data(), bytes.size(), list, 1), 1);
    EXPECT_EQ(LoadDataSets("/nonexistent", 0, list, 10), 0);
}

TEST(DataSetUtilities, CornerTextsFollowTheTemplates) {
    DICOMDataObject set;
    Put(set, 0x0008, 0x0060, "CR", "CS");
    Put(set, 0x0010, 0x0010, "DOE^JOHN", "PN");
    XML templates;
    // The template nests modality, corner and tag. The "@" stands for the element's value, while
    // the "!" in this text is copied as it is.
    templates.Root().AppendChild("CR", nullptr)->AppendChild("LB", nullptr)->AppendChild("00100010", "Name: @ !");
    XML texts;
    ASSERT_TRUE(set.FillCornerTexts(texts, templates));
    ASSERT_TRUE(texts.SelectNode("LB", false));
    // Every filled-in text ends with a line break, so that further elements of the same corner
    // would start on their own line.
    EXPECT_STREQ(texts.GetValue("00100010"), "Name: DOE^JOHN !\n");
    DICOMDataObject other;
    Put(other, 0x0008, 0x0060, "MR", "CS");
    // There is no MR branch in the templates, so the call reports that nothing was filled in.
    EXPECT_FALSE(other.FillCornerTexts(texts, templates));
}

TEST(DataSetUtilities, CallProgressSwallowsThrows) {
    ProgressCallback none;
    // An empty callback counts as an answer of 0, so callers can report progress without checking
    // whether anyone listens.
    EXPECT_EQ(CallProgress(none, 1, 2), 0);
    ProgressCallback adds{nullptr, [](void*, int e, int v) { return e + v; }};
    EXPECT_EQ(CallProgress(adds, 1, 2), 3);
    ProgressCallback throws{nullptr, [](void*, int, int) -> int { throw 1; }};
    // The exception is caught and turned into 0, the same answer as for an empty callback, so the
    // caller's work isn't interrupted.
    EXPECT_EQ(CallProgress(throws, 1, 2), 0);
}
