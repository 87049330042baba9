/*
 * Tests how a data set is built, saved, loaded and searched. Values go in through typed setters on
 * elements that InsertElement returns, then make a round trip through SaveDS and LoadDS into a
 * second data set, so what is checked comes from the written bytes and not from memory. Sequences,
 * pixel data in three transfer syntaxes and overwriting the source file each have a test of their
 * own. The last test pins the error codes for missing, unreadable, empty and unwritable cases.
 */
#include "acq/dicomkit/LDicomDS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

using namespace dicomkit;

namespace {

constexpr std::uint32_t kPatientName = Tag(0x0010, 0x0010);
constexpr std::uint32_t kSopInstance = Tag(0x0008, 0x0018);
constexpr std::uint32_t kReferencedSop = Tag(0x0008, 0x1199);
constexpr std::uint32_t kReferencedInstance = Tag(0x0008, 0x1155);

// Inserts at the top level, because the parent is null. The ASSERT macros return only from this
// helper, so after a failure here the calling test still runs on with the element missing or
// unset.
void SetText(LDicomDS& ds, std::uint32_t tag, std::uint16_t vrCode, std::string_view text) {
    pDICOMELEMENT element = ds.InsertElement(nullptr, tag, vrCode);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(ds.SetStringValue(element, text), kSuccess);
}

}  // namespace

TEST(LDicomDS, ValuesKeepTheirVrThroughSaveAndLoad) {
    testing_support::TempFolder folder("dicomkit");
    LDicomDS ds;
    SetText(ds, Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    SetText(ds, kSopInstance, vr::UI, "1.2.3.4");
    SetText(ds, kPatientName, vr::PN, "Doe^Rex");
    const std::uint16_t rows[] = {512};
    // The setter must match the VR: US takes shorts, DS doubles and IS longs, although DS and IS
    // are stored as text.
    ASSERT_EQ(ds.SetShortValue(ds.InsertElement(nullptr, Tag(0x0028, 0x0010), vr::US), rows), kSuccess);
    const double spacing[] = {0.169333, 0.169333};
    ASSERT_EQ(ds.SetDoubleValue(ds.InsertElement(nullptr, Tag(0x0018, 0x1164), vr::DS), spacing), kSuccess);
    const std::int32_t exposure[] = {2500};
    ASSERT_EQ(ds.SetLongValue(ds.InsertElement(nullptr, Tag(0x0018, 0x1153), vr::IS), exposure), kSuccess);
    const DateValue date[] = {{2024, 3, 9}};
    ASSERT_EQ(ds.SetDateValue(ds.InsertElement(nullptr, Tag(0x0008, 0x0020), vr::DA), date), kSuccess);
    const TimeValue time[] = {{7, 5, 3, 0}};
    ASSERT_EQ(ds.SetTimeValue(ds.InsertElement(nullptr, Tag(0x0008, 0x0030), vr::TM), time), kSuccess);
    // A setter of the wrong kind for the element's VR changes nothing.
    EXPECT_EQ(ds.SetShortValue(ds.FindFirstElement(nullptr, kPatientName, false), rows), kErrorParameter);

    const auto path = folder / "a.dcm";
    ASSERT_EQ(ds.SaveDS(path), kSuccess);
    LDicomDS back;
    ASSERT_EQ(back.LoadDS(path), kSuccess);
    // No transfer syntax was chosen before the save, so this also pins the default that SaveDS
    // writes.
    EXPECT_EQ(back.GetTransferSyntax(), std::string(uid::ExplicitVRLittleEndian));
    EXPECT_EQ(back.GetStringValue(back.FindFirstElement(nullptr, kPatientName, false)), "Doe^Rex");
    EXPECT_EQ(back.GetShortValue(back.FindFirstElement(nullptr, Tag(0x0028, 0x0010), false)), 512);
    pDICOMELEMENT spacingBack = back.FindFirstElement(nullptr, Tag(0x0018, 0x1164), false);
    EXPECT_EQ(back.GetCountValue(spacingBack), 2u);
    // Index 1 is the second of the two spacings. DS travels as decimal text, so the double is
    // compared with a tolerance and not bit for bit.
    EXPECT_NEAR(*back.GetDoubleValue(spacingBack, 1), 0.169333, 1e-9);
    EXPECT_EQ(back.GetLongValue(back.FindFirstElement(nullptr, Tag(0x0018, 0x1153), false)), 2500);
    const auto dateBack = back.GetDateValue(back.FindFirstElement(nullptr, Tag(0x0008, 0x0020), false));
    ASSERT_TRUE(dateBack);
    // Packs the date into one number so that a single check covers all three parts: 2024 * 10000 +
    // 3 * 100 + 9 = 20240309.
    EXPECT_EQ(dateBack->year * 10000 + dateBack->month * 100 + dateBack->day, 20240309);
    // Hour 7, minute 5 and second 3 are each padded to two digits, and the zero fraction adds no
    // suffix.
    EXPECT_EQ(back.GetStringValue(back.FindFirstElement(nullptr, Tag(0x0008, 0x0030), false)), "070503");
    EXPECT_EQ(LDicomDS::GetElementVR(back.FindFirstElement(nullptr, kPatientName, false)), vr::PN);
    // The meta information names the instance.
    EXPECT_EQ(back.GetStringValue(back.FindFirstElement(nullptr, Tag(0x0002, 0x0003), false)), "1.2.3.4");

    // An outside tool reads the file as well, since an error made the same way in saving and
    // loading would cancel out in the checks above.
    const auto dump = dicom_peers::RunTool({"dcmdump", path.string()});
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("(0010,0010) PN [Doe^Rex]"), std::string::npos) << dump.output;
}

TEST(LDicomDS, SequencesHoldItemsAndAreSearchedAsATree) {
    LDicomDS ds;
    pDICOMELEMENT sequence = ds.InsertElement(nullptr, kReferencedSop, vr::SQ);
    ASSERT_TRUE(LDicomDS::IsSequence(sequence));
    for (const char* uid : {"1.2.3.1", "1.2.3.2", "1.2.3.3"}) {
        // Items are children of the sequence, inserted with the item tag and a VR of 0, as an item
        // has no VR of its own. The values then go under the item, not under the sequence.
        pDICOMELEMENT item = ds.InsertElement(sequence, kTagItem, 0);
        ASSERT_TRUE(LDicomDS::IsItem(item));
        ASSERT_EQ(ds.SetStringValue(ds.InsertElement(item, kReferencedInstance, vr::UI), uid), kSuccess);
    }
    EXPECT_EQ(ds.GetCountValue(sequence), 3u);
    // With the last argument false the search stays on the top level, where only the sequence
    // itself lives, so the nested UIDs are not found.
    EXPECT_EQ(ds.FindFirstElement(nullptr, kReferencedInstance, false), nullptr);
    std::vector<std::string> found;
    // With true the search goes down into the items. FindNextElement carries on from the element
    // just found, and the order is the one in which the items were inserted.
    for (pDICOMELEMENT e = ds.FindFirstElement(nullptr, kReferencedInstance, true); e != nullptr;
         e = ds.FindNextElement(e, true))
        found.push_back(*ds.GetStringValue(e));
    EXPECT_EQ(found, (std::vector<std::string>{"1.2.3.1", "1.2.3.2", "1.2.3.3"}));
    // The child of the sequence is its first item, and the next element on the same level is the
    // second. Deleting that one takes its contents with it and leaves 3 - 1 = 2 items.
    pDICOMELEMENT second = ds.GetNextElement(ds.GetChildElement(sequence));
    EXPECT_EQ(ds.GetParentElement(second), sequence);
    EXPECT_EQ(ds.DeleteElement(second), kSuccess);
    EXPECT_EQ(ds.GetCountValue(sequence), 2u);
}

TEST(LDicomDS, PixelsGoInAndComeBackInEverySyntax) {
    std::vector<std::uint16_t> pixels(6 * 4);
    // A ramp from 0 to 23 * 150 = 3450 (0x0D7A). Most samples have two different bytes, so a
    // missed or doubled byte swap shows up in the comparison.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 150);
    LDicomDS ds;
    SetText(ds, Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    SetText(ds, kSopInstance, vr::UI, "1.2.3.5");
    // The size is in bytes, not samples: 6 * 4 samples of 16 bits make 48 bytes.
    const KitBitmap bitmap{.rows = 4, .columns = 6, .bitsAllocated = 16, .pixels = pixels.data(),
                           .size = pixels.size() * 2};
    ASSERT_EQ(ds.InsertImage(bitmap, "MONOCHROME1"), kSuccess);
    // The same data set is converted each time, so every round starts from the result of the one
    // before, and the last must undo the big endian form.
    for (std::string_view syntax : {uid::ImplicitVRLittleEndian, uid::ExplicitVRBigEndian, uid::ExplicitVRLittleEndian}) {
        SCOPED_TRACE(std::string(syntax));
        ASSERT_EQ(ds.ChangeTransferSyntax(syntax), kSuccess);
        std::vector<std::uint8_t> file;
        ASSERT_EQ(ds.SaveDS(file), kSuccess);
        LDicomDS back;
        ASSERT_EQ(back.LoadDS(file), kSuccess);
        EXPECT_EQ(back.GetTransferSyntax(), std::string(syntax));
        KitImage image;
        ASSERT_EQ(back.GetImage(image), kSuccess);
        EXPECT_EQ(image.rows, 4);
        EXPECT_EQ(image.columns, 6);
        EXPECT_EQ(image.photometric, "MONOCHROME1");
        ASSERT_EQ(image.samples.size(), pixels.size() * 2);
        // The samples must match the original array in memory, so GetImage has to return them in
        // the byte order of the host even when the file was big endian.
        EXPECT_EQ(0, std::memcmp(image.samples.data(), pixels.data(), image.samples.size()));
    }
}

TEST(LDicomDS, SavingOverTheFileItCameFromKeepsEveryValue) {
    testing_support::TempFolder folder("dicomkit");
    std::vector<std::uint16_t> pixels(64 * 64, 1234);  // larger than a lazily read value
    LDicomDS ds;
    SetText(ds, Tag(0x0008, 0x0016), vr::UI, "1.2.840.10008.5.1.4.1.1.1");
    SetText(ds, kSopInstance, vr::UI, "1.2.3.6");
    ASSERT_EQ(ds.InsertImage({64, 64, 16, pixels.data(), pixels.size() * 2}, "MONOCHROME2"), kSuccess);
    const auto path = folder / "image.dcm";
    ASSERT_EQ(ds.SaveDS(path), kSuccess);

    LDicomDS loaded;
    ASSERT_EQ(loaded.LoadDS(path), kSuccess);
    SetText(loaded, kPatientName, vr::PN, "Other^Name");
    // The target is the file that the data set was loaded from. Values still unread at this point
    // must be fetched before the file is replaced, or the 64 * 64 * 2 = 8192 bytes of pixels would
    // be lost.
    ASSERT_EQ(loaded.SaveDS(path), kSuccess);
    LDicomDS again;
    ASSERT_EQ(again.LoadDS(path), kSuccess);
    KitImage image;
    ASSERT_EQ(again.GetImage(image), kSuccess);
    // Index 4095 is the last of the 64 * 64 samples, so a cut-off pixel value would be noticed.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(image.samples.data())[4095], 1234);
    EXPECT_EQ(again.GetStringValue(again.FindFirstElement(nullptr, kPatientName, false)), "Other^Name");
}

TEST(LDicomDS, FailuresLeaveFilesAlone) {
    testing_support::TempFolder folder("dicomkit");
    LDicomDS ds;
    EXPECT_EQ(ds.LoadDS(folder / "missing.dcm"), kErrorFileOpen);
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before LoadDS opens the file.
        std::ofstream(folder / "junk.dcm") << "not a DICOM file at all";
    }
    EXPECT_NE(ds.LoadDS(folder / "junk.dcm"), kSuccess);
    // A failed load must leave no half-read elements behind. The next check relies on this,
    // because it saves the same object and expects the refusal given to an empty data set.
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.SaveDS(folder / "empty.dcm"), kErrorParameter);
    SetText(ds, kSopInstance, vr::UI, "1.2.3.7");
    // SaveDS does not create missing folders, so the caller has to make them first.
    EXPECT_EQ(ds.SaveDS(folder / "no" / "such" / "folder.dcm"), kErrorFileWrite);
    EXPECT_EQ(LDicomDS::GetTagName(kPatientName), "PatientName");
    // Group 0x0009 is odd and therefore private, and elements 0x0010 to 0x00FF of such a group
    // reserve blocks for a creator. The name comes from that rule, not from a dictionary entry.
    EXPECT_EQ(LDicomDS::GetTagName(Tag(0x0009, 0x0010)), "PrivateCreator");
}
