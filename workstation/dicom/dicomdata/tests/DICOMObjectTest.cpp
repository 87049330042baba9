/*
 * Tests the in-memory DICOM element set through its two phases, filling and reading out. Pushed
 * elements can be looked up, copied or walked until the first Pop, which starts the read-out:
 * elements then leave in tag order, each group preceded by a length element computed from the
 * others. A successful Push hands the element to the set, and Pop hands it back to the caller, who
 * deletes it. The expected lengths count 8 header bytes per element plus a value rounded up to an
 * even size.
 */
#include "ws/dicomdata/DICOMObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace ws;

namespace {

// The caller owns the result until a Push returns 1.
VR* Text(std::uint16_t g, std::uint16_t e, const char* text) {
    auto* v = new VR(g, e, 0, false);
    v->SetString(text);
    return v;
}

using Tag = std::pair<std::uint16_t, std::uint16_t>;

// Empties the set, since each popped element now belongs to this loop. Group lengths are
// recognised by element number 0, and their value has to be read before the delete.
std::vector<Tag> ReadOut(DICOMObject& set, std::vector<std::uint32_t>* groupLengths = nullptr) {
    std::vector<Tag> tags;
    while (VR* v = set.Pop()) {
        tags.emplace_back(v->group, v->element);
        if (v->element == 0 && groupLengths) {
            std::uint32_t value = 0;
            v->GetUInt(value);
            groupLengths->push_back(value);
        }
        delete v;
    }
    return tags;
}

}  // namespace

TEST(DICOMObject, ReadsOutInTagOrderWithGroupLengths) {
    DICOMDataObject set;
    set.Push(Text(0x0010, 0x0010, "DOE^JOHN"));
    set.Push(Text(0x0008, 0x0020, "20240101"));
    set.Push(Text(0x0010, 0x0020, "ID7"));
    set.Push(Text(0x0008, 0x0018, "1.2.3"));
    std::vector<std::uint32_t> lengths;
    auto tags = ReadOut(set, &lengths);
    std::vector<Tag> expected = {{0x0008, 0x0000}, {0x0008, 0x0018}, {0x0008, 0x0020},
                                 {0x0010, 0x0000}, {0x0010, 0x0010}, {0x0010, 0x0020}};
    EXPECT_EQ(tags, expected);
    ASSERT_EQ(lengths.size(), 2u);
    // A group length leaves out its own element: 14 + 16 = 30 here. In the next group "ID7" is
    // padded to 4, giving 16 + 12 = 28.
    EXPECT_EQ(lengths[0], (8u + 6u) + (8u + 8u));  // "1.2.3" padded to 6, date 8
    EXPECT_EQ(lengths[1], (8u + 8u) + (8u + 4u));
    // The null Pop marks the end of the read-out and puts the set back into filling mode, so the
    // Push below succeeds.
    EXPECT_EQ(set.Pop(), nullptr);
    EXPECT_EQ(set.Push(Text(0x0008, 0x0060, "CR")), 1);  // empty again, accepts pushes
}

// Push reports success for a group length but keeps nothing, because the read-out makes its own. A
// set given only such an element therefore pops null at once.
TEST(DICOMObject, GroupLengthElementsAreNotStored) {
    DICOMDataObject set;
    EXPECT_EQ(set.Push(new VR(0x0010, 0x0000, 4, true)), 1);
    EXPECT_EQ(set.Find(0x0010, 0x0000), nullptr);
    EXPECT_EQ(set.Pop(), nullptr);
    set.Push(Text(0x0010, 0x0010, "A"));
    auto tags = ReadOut(set);
    EXPECT_EQ(tags.front(), Tag(0x0010, 0x0000));
}

TEST(DICOMObject, UndefinedLengthIsStoredAsZero) {
    DICOMDataObject set;
    auto* v = new VR(0x0040, 0x0275, 0, false);
    v->length = kUndefinedLength;
    set.Push(v);
    EXPECT_EQ(set.Find(0x0040, 0x0275)->length, 0u);
}

// A file must never hold two elements with one tag: the later push wins,
// also when it arrives out of order, and the group length counts it once.
TEST(DICOMObject, DuplicateTagKeepsTheLaterElement) {
    DICOMDataObject set;
    set.Push(Text(0x0008, 0x0060, "CR"));
    set.Push(Text(0x0008, 0x0070, "ACME"));
    set.Push(Text(0x0008, 0x0060, "DX"));
    // The leading 12 is the group length element itself, 8 header bytes and a 4-byte value. The
    // total is 34; counting the replaced "CR" too would make it 44.
    EXPECT_EQ(set.Length(), 12u + 8 + 2 + 8 + 4);
    char modality[8];
    ASSERT_TRUE(set.GetString(modality, sizeof modality, 0x0008, 0x0060));
    EXPECT_STREQ(modality, "DX");
    std::vector<std::uint32_t> lengths;
    auto tags = ReadOut(set, &lengths);
    EXPECT_EQ(tags, (std::vector<Tag>{{0x0008, 0x0000}, {0x0008, 0x0060}, {0x0008, 0x0070}}));
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{8 + 2 + 8 + 4}));
}

TEST(DICOMObject, ReadOutModeRefusesPushAndFindsNothing) {
    DICOMDataObject set;
    set.Push(Text(0x0008, 0x0060, "CR"));
    set.Push(Text(0x0010, 0x0010, "X"));
    VR* first = set.Pop();
    delete first;
    // This element has not been popped yet, but lookups stop working as soon as the read-out
    // begins.
    EXPECT_EQ(set.Find(0x0010, 0x0010), nullptr);
    VR* extra = Text(0x0020, 0x0010, "1");
    EXPECT_EQ(set.Push(extra), 0);
    delete extra;  // still the caller's
    // Reset drops what was not read out, here both remaining elements of group 0008 and group
    // 0010.
    set.Reset();
    EXPECT_EQ(set.Pop(), nullptr);
}

// An item is attached to the element pushed last, so an empty set has nowhere to put it. Unlike a
// refused Push, a refused item is not left to the caller.
TEST(DICOMObject, SequenceItemNeedsAPushedElement) {
    DICOMDataObject set;
    auto* item = new DICOMDataObject();
    EXPECT_EQ(set.AddSequenceItem(item, true), 0);  // deleted; ASan checks it
}

TEST(DICOMObject, OddLengthCountsOneMore) {
    DICOMDataObject set;
    auto* v = new VR(0x0009, 0x0010, 0, false);
    // Only the size matters here, so the 3 bytes stay unset: 8 + 3 + 1 for padding gives 12.
    v->SetData(std::malloc(3), 3, 1);
    set.Push(v);
    std::vector<std::uint32_t> lengths;
    ReadOut(set, &lengths);
    EXPECT_EQ(lengths, std::vector<std::uint32_t>{12u});
}

TEST(DICOMObject, SequenceCountsAndDeepCopy) {
    DICOMDataObject set;
    set.Push(new VR(0x0008, 0x1140, 0, false));
    auto* item = new DICOMDataObject();
    item->Push(Text(0x0008, 0x1155, "1.2.3.4"));
    // Must come before the next Push, or the item would no longer follow its sequence element.
    EXPECT_EQ(set.AddSequenceItem(item, true), 1);
    set.Push(Text(0x0008, 0x0060, "CR"));

    DICOMDataObject copy(set);
    VR* seq = copy.Find(0x0008, 0x1140);
    ASSERT_NE(seq, nullptr);
    ASSERT_TRUE(seq->HasItems());
    // The copy must own an item of its own, not point at the one the source owns.
    EXPECT_NE(seq->sequence->First()->element, item);
    char uid[65];
    EXPECT_TRUE(seq->sequence->First()->element->GetString(uid, sizeof uid, 0x0008, 0x1155));
    EXPECT_STREQ(uid, "1.2.3.4");
    // The source is unchanged by the copy.
    EXPECT_NE(set.Find(0x0008, 0x1140), nullptr);
    EXPECT_NE(set.Find(0x0008, 0x0060), nullptr);
    EXPECT_EQ(set.ComputeLength(), 12u + (12u + 8u + 8u) + (8u + 2u));  // item counted as its own set
}

// The callback gets the elements inside the item but not the sequence element holding them, nor
// any group length. Unlike Pop, the walk leaves the set in filling mode, so Find still works
// afterwards.
TEST(DICOMObject, ForEachElementWalksItemsDepthFirst) {
    DICOMDataObject set;
    set.Push(Text(0x0010, 0x0010, "P"));
    set.Push(new VR(0x0008, 0x1140, 0, false));
    auto* item = new DICOMDataObject();
    item->Push(Text(0x0008, 0x1155, "1.2"));
    set.AddSequenceItem(item, true);
    std::vector<Tag> seen;
    set.ForEachElement([](VR* v, void* arg) {
        static_cast<std::vector<Tag>*>(arg)->emplace_back(v->group, v->element);
    }, &seen);
    EXPECT_EQ(seen, (std::vector<Tag>{{0x0008, 0x1155}, {0x0010, 0x0010}}));
    EXPECT_NE(set.Find(0x0008, 0x1140), nullptr);
}

// The template decides which tags appear: a value present in the source replaces the template's,
// "*" stays where the source has none, and a source tag outside the template is not copied.
TEST(DICOMObject, CopyTemplateTakesValuesWherePresent) {
    DICOMDataObject values, templ, out;
    values.Push(Text(0x0010, 0x0010, "REAL^NAME"));
    values.Push(Text(0x0010, 0x0040, "F"));
    templ.Push(Text(0x0010, 0x0010, ""));
    templ.Push(Text(0x0010, 0x0020, "*"));
    EXPECT_TRUE(out.CopyTemplate(values, &templ));
    char text[32];
    EXPECT_TRUE(out.GetString(text, sizeof text, 0x0010, 0x0010));
    EXPECT_STREQ(text, "REAL^NAME");
    EXPECT_TRUE(out.GetString(text, sizeof text, 0x0010, 0x0020));
    EXPECT_STREQ(text, "*");
    EXPECT_EQ(out.Find(0x0010, 0x0040), nullptr);
    EXPECT_NE(values.Find(0x0010, 0x0040), nullptr);
}

TEST(DICOMObject, RemoveHiddenKeysRemovesListedTagsOnly) {
    DICOMDataObject set;
    set.Push(Text(0x0010, 0x0010, "P"));
    set.Push(Text(0x0010, 0x0020, "I"));
    set.Push(Text(0x0008, 0x0020, "20240101-"));
    set.Push(Text(0x0008, 0x0052, "STUDY"));
    char marker[64];
    // Each tag is one decimal number, group in the upper 16 bits and element in the lower:
    // 0x00100010 is written as 1048592. The zero entries are skipped when the list is read.
    std::snprintf(marker, sizeof marker, "%u,%u,%u,%u,%u", 0x00100010u, 0x00100020u, 0x00080020u,
                  0u, 0u);
    // The marker's text is followed by two zero bytes, as the query builder writes it.
    std::uint32_t n = static_cast<std::uint32_t>(std::strlen(marker)) + 2;
    set.Push(new VR(kHiddenKeysGroup, kHiddenKeysElement, n, marker, true));
    EXPECT_EQ(set.HiddenKeyTags(), (std::vector<std::uint32_t>{0x00100010u, 0x00100020u, 0x00080020u}));
    // The marker element goes together with the tags it lists, so only 0008,0052 remains.
    set.RemoveHiddenKeys();
    EXPECT_TRUE(set.HiddenKeyTags().empty());
    auto tags = ReadOut(set);
    EXPECT_EQ(tags, (std::vector<Tag>{{0x0008, 0x0000}, {0x0008, 0x0052}}));
}

TEST(DICOMObject, StudyIdentifiersAreCutTo64) {
    DICOMDataObject set;
    std::string longUID(70, '1');
    set.Push(Text(0x0020, 0x000D, longUID.c_str()));
    // Room for 64 characters and the terminator. The failed series lookup below must also clear
    // the study identifier left in it.
    char buffer[65];
    EXPECT_TRUE(set.GetStudyInstanceUID(buffer));
    EXPECT_EQ(std::strlen(buffer), 64u);
    EXPECT_FALSE(set.GetSeriesInstanceUID(buffer));
    EXPECT_EQ(buffer[0], 0);
}

TEST(DICOMObject, ListsOfDataSetsAndCommandSets) {
    Array<DICOMDataObject> list;
    DICOMDataObject& added = list.AddNew()->element;
    added.Push(Text(0x0008, 0x0060, "CR"));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_NE(list.At(0)->Find(0x0008, 0x0060), nullptr);
    DICOMCommandObject command;
    DICOMObject& base = command;
    EXPECT_TRUE(base.IsCommand());
    EXPECT_FALSE(added.IsCommand());
}

// A peer may send a whole group, or many groups, in any order: every element
// is found and the read-out is sorted, with exact group lengths.
TEST(DICOMObject, LargeGroupsInDescendingOrderReadOutSorted) {
    DICOMDataObject set;
    constexpr std::uint16_t kLast = 0xFFFF;
    for (std::uint32_t e = kLast; e >= 1; --e) set.Push(new VR(0x4000, static_cast<std::uint16_t>(e), 2, true));
    for (std::uint16_t g = 0x2FFE; g >= 0x1000; g -= 2) set.Push(new VR(g, 0x0001, 2, true));
    // The counter is 32 bits wide because the step after 61486 gives 65585, which would wrap in 16
    // bits and keep the loop running.
    for (std::uint32_t e = 1; e <= kLast; e += 4099) EXPECT_NE(set.Find(0x4000, static_cast<std::uint16_t>(e)), nullptr);
    EXPECT_NE(set.Find(0x1000, 0x0001), nullptr);
    EXPECT_EQ(set.Find(0x1001, 0x0001), nullptr);

    std::vector<std::uint32_t> lengths;
    auto tags = ReadOut(set, &lengths);
    // The even groups 0x1000 to 0x2FFE are 4096 groups with two tags each, and group 0x4000 adds
    // its length and 65535 elements: 73728 tags.
    ASSERT_EQ(tags.size(), 2u * 0x1000 + 1u + kLast);
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_EQ(tags.front(), Tag(0x1000, 0x0000));
    // Group 0x4000 was pushed first but is read out last. Its length, 65535 times 8 + 2, is 655350
    // and needs more than 16 bits.
    EXPECT_EQ(lengths.back(), 10u * kLast);
}
