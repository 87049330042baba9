/*
 * Exercises the table that gives a DICOM tag its VR and name. Each test loads an RTC from a text
 * file, either the default dictionary or a small one written to a temporary folder, then queries
 * it with Lookup or has it fill in elements through SetVR and SetVRs. A Lookup result of 0 means
 * the tag has no entry. The last test also registers a table for the whole process.
 */
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace ws;
using testing_support::TempFolder;
using testing_support::WriteText;

namespace {

// Gives n well-formed entries in group 0011 with consecutive elements, so no two share a tag:
// Lines(3, 0x40) covers elements 0040 to 0042. Tests vary n to sit on either side of the loader's
// minimum.
std::string Lines(int n, int firstElement = 0x10) {
    std::string text;
    char line[96];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "(0011,%04X)\tVR=\"LO\"\tName=\"Test%d\"\n", firstElement + i, i);
        text += line;
    }
    return text;
}

}  // namespace

// The generated dictionary beside the test program, as the workstation finds it.
TEST(RTC, GeneratedDictionaryCoversTheStandard) {
    RTC rtc(true, DefaultDictionaryPath().c_str());
    ASSERT_TRUE(rtc.HasTable()) << DefaultDictionaryPath();
    EXPECT_GT(rtc.Count(), 4000u);
    char name[64];
    // The size argument counts characters without the terminator, hence one less than the buffer.
    EXPECT_EQ(rtc.Lookup(0x0010, 0x0010, name, sizeof name - 1), vr::PN);
    EXPECT_STREQ(name, "PatientName");
    EXPECT_EQ(rtc.Lookup(0x6012, 0x3000), vr::OW);  // repeating overlay group
    EXPECT_EQ(rtc.Lookup(0x6000, 0x0010), vr::US);
    EXPECT_EQ(rtc.Lookup(0x50FE, 0x3000), vr::OW);  // repeating curve group
    EXPECT_EQ(rtc.Lookup(0x6100, 0x3000), 0);       // outside the overlay range
    EXPECT_EQ(rtc.Lookup(0x7FE0, 0x0010, name, sizeof name - 1), vr::OW);
    EXPECT_STREQ(name, "PixelData");                 // the pixel group is not folded
    EXPECT_EQ(rtc.Lookup(0x7F10, 0x0011), vr::US);  // repeating variable pixel data group
    // Odd groups are private, never overlays, curves or variable pixel data.
    for (std::uint16_t group : {0x6003, 0x5001, 0x7FD1, 0x7FE1}) EXPECT_EQ(rtc.Lookup(group, 0x0010), 0) << group;
    EXPECT_EQ(rtc.Lookup(0x6003, 0x1001), 0);
    // Pixel values follow Pixel Representation; lookup-table descriptors do not.
    EXPECT_EQ(rtc.Lookup(0x0028, 0x0120), vr::US);
    // The table answers US for this tag, and this second query tells the caller that the sign
    // depends on the pixels.
    EXPECT_TRUE(rtc.IsSignedByPixels(0x0028, 0x0120));
    EXPECT_FALSE(rtc.IsSignedByPixels(0x0028, 0x3002));
    EXPECT_FALSE(rtc.IsSignedByPixels(0x0028, 0x0103));
    EXPECT_EQ(rtc.Lookup(0x0008, 0x0018), vr::UI);
    EXPECT_EQ(rtc.Lookup(0x0040, 0xA730), vr::SQ);
    EXPECT_EQ(rtc.Lookup(0x0008, 0x0119), VRCode('U', 'C'));  // newer VRs are kept
}

TEST(RTC, MissingFileLeavesNoTableAndNoNames) {
    TempFolder dir("wsdicom");
    RTC rtc(true, (dir / "absent.txt").c_str());
    EXPECT_FALSE(rtc.HasTable());
    // Starts non-empty so that the check below proves a failed Lookup clears the name.
    char name[8] = "x";
    EXPECT_EQ(rtc.Lookup(0x0010, 0x0010, name, 7), 0);
    EXPECT_STREQ(name, "");
    VR element(0x0010, 0x0010, 0, false);
    // Even with overwriting asked for, an element keeps VR 0 when there is no table to consult.
    EXPECT_FALSE(rtc.SetVR(element, true));
    EXPECT_EQ(element.vr, 0);
}

TEST(RTC, NeedsTenEntriesAndKeepsTheOldTableOnFailure) {
    TempFolder dir("wsdicom");
    RTC rtc(true, WriteText(dir, "nine.txt", Lines(9)).c_str());
    EXPECT_FALSE(rtc.HasTable());
    EXPECT_TRUE(rtc.Load(WriteText(dir, "ten.txt", Lines(10)).c_str()));
    EXPECT_EQ(rtc.Count(), 10u);
    // Three entries are too few, so the load fails; element 0010 exists only in ten.txt, so
    // finding it next shows that table is still in use.
    EXPECT_FALSE(rtc.Load(WriteText(dir, "short.txt", Lines(3, 0x40)).c_str()));
    EXPECT_EQ(rtc.Lookup(0x0011, 0x0010), vr::LO);
}

TEST(RTC, DuplicatesRepeatingGroupsMissingVRAndNames) {
    TempFolder dir("wsdicom");
    std::string text = Lines(10);
    // Element 0010 is also the first entry of Lines, with nine others in between; only a repeat of
    // the entry directly before is dropped.
    text += "(0011,0010)\tVR=\"SH\"\tName=\"FarDuplicate\"\n";        // far apart: kept
    text += "(0013,0001)\tVR=\"CS\"\tName=\"First\"\n";
    text += "(0013,0001)\tVR=\"DS\"\tName=\"Consecutive\"\n";         // dropped
    text += "(60xx,3000)\tVR=\"OW\"\tName=\"OverlayData\"\n";
    text += "(0015,0001)\tName=\"NoVR\"\n";
    text += "(0015,0002)\tVR=\"US\"\n";
    text += "short\n";
    RTC rtc(true, WriteText(dir, "dict.txt", text).c_str());
    ASSERT_TRUE(rtc.HasTable());
    // Ten from Lines, then FarDuplicate, First, OverlayData, NoVR and the nameless US entry make
    // 15; the consecutive duplicate and the short line are not counted.
    EXPECT_EQ(rtc.Count(), 15u);
    char name[32];
    EXPECT_EQ(rtc.Lookup(0x0013, 0x0001, name, 31), vr::CS);
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(rtc.Lookup(0x6012, 0x3000), vr::OW);
    // An entry without a VR gives UN, which keeps it distinct from the 0 of an absent tag.
    EXPECT_EQ(rtc.Lookup(0x0015, 0x0001, name, 31), vr::UN);
    EXPECT_STREQ(name, "NoVR");
    EXPECT_EQ(rtc.Lookup(0x0015, 0x0002, name, 31), vr::US);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(rtc.Lookup(0x0013, 0x0001, name, 3), vr::CS);
    EXPECT_STREQ(name, "Fir");  // cut to size characters
}

TEST(RTC, SetVROverwriteAndSequences) {
    RTC rtc(true, DefaultDictionaryPath().c_str());
    VR name(0x0010, 0x0010, 0, false);
    name.vr = vr::LO;  // a known VR is kept unless asked
    EXPECT_TRUE(rtc.SetVR(name, false));
    EXPECT_EQ(name.vr, vr::LO);
    EXPECT_TRUE(rtc.SetVR(name, true));
    EXPECT_EQ(name.vr, vr::PN);

    DICOMDataObject set;
    set.Push(new VR(0x7FE0, 0x0010, 0, false));
    // The item goes to the element pushed just before it. Pixel data holding items is expected as
    // OB, although the dictionary says OW for this tag.
    set.AddSequenceItem(new DICOMDataObject(), true);
    set.Push(new VR(0x0008, 0x1140, 0, false));
    auto* item = new DICOMDataObject();
    item->Push(new VR(0x0008, 0x1155, 0, false));
    set.AddSequenceItem(item, true);
    // Not overwriting still fills elements whose VR is 0, and the pass descends into sequence
    // items, as the UI of the nested element shows.
    EXPECT_TRUE(rtc.SetVRs(set, false));
    EXPECT_EQ(set.Find(0x7FE0, 0x0010)->vr, vr::OB);
    VR* seq = set.Find(0x0008, 0x1140);
    EXPECT_EQ(seq->vr, vr::SQ);
    EXPECT_EQ(seq->sequence->First()->element->Find(0x0008, 0x1155)->vr, vr::UI);
}

TEST(RTC, ProcessWideDictionary) {
    RTC rtc(false, DefaultDictionaryPath().c_str());
    EXPECT_TRUE(SetDictionary(&rtc));
    // The same address comes back, not a copy, so a registered RTC must outlive its use as the
    // dictionary.
    EXPECT_EQ(GetDictionary(), &rtc);
    char name[8] = "x";
    EXPECT_EQ(rtc.Lookup(0x0010, 0x0010, name, 7), vr::PN);
    EXPECT_STREQ(name, "");  // names not kept
    EXPECT_FALSE(SetDictionary(nullptr));
}
