/*
 * Checks a list of up to ten named window and level presets: setting, removing, swapping and
 * looking up slots, and saving and loading through a settings stream and an XML document. The rule
 * behind most cases is that filled slots stay together from slot 0, so inputs that would leave a
 * gap are moved or renamed. WithNamed builds the starting lists and Name reads slots back. The
 * storage tests first make a round trip, then load input with too many or missing items.
 */
#include "ws/foundation/WLList.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"

#include "StreamFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ws::WLList;

// Name, window and level all carry the starting slot number, so a preset can still be recognised
// after it has moved: P2 has window 102 and level 12.
WLList WithNamed(int n) {
    WLList list;
    for (int i = 0; i < n; ++i) list.SetPreset(("P" + std::to_string(i)).c_str(), 100 + i, 10 + i, i);
    return list;
}

// An empty result means an empty slot. It can't be confused with a stored name, because a blank
// name is saved as "<No name>".
std::string Name(const WLList& list, int slot) {
    int w = 0, l = 0;
    const char* name = list.GetPreset(slot, w, l);
    return name ? name : "";
}

TEST(WLList, SetPresetNeverLeavesAGap) {
    struct Case {
        int named, index, slot;
    };
    // A slot past the end falls back to the first free one (3 presets, index 7, slot 3), or to the
    // last slot of a full list (10 presets, index 12, slot 9). A negative index means slot 0.
    const Case cases[] = {{3, 7, 3}, {10, 12, 9}, {5, 1, 1}, {0, 4, 0}, {2, -3, 0}};
    for (const Case& c : cases) {
        WLList list = WithNamed(c.named);
        list.SetPreset("New", 400, 40, c.index);
        EXPECT_EQ(Name(list, c.slot), "New") << c.named << " " << c.index;
        // The count grows just when the first free slot was filled: 3 named and slot 3 give 4,
        // while 5 named and slot 1 stay at 5.
        EXPECT_EQ(list.Count(), std::max(c.named, c.slot + 1));
    }
    WLList list;
    // Names are cut to 31 characters.
    list.SetPreset(std::string(40, 'n').c_str(), 1, 2, 0);
    EXPECT_EQ(Name(list, 0), std::string(31, 'n'));
    list.SetPreset(nullptr, 1, 2, 1);
    EXPECT_EQ(Name(list, 1), "<No name>");
    list.SetPreset("", 1, 2, 2);  // an empty name would open a gap
    EXPECT_EQ(Name(list, 2), "<No name>");
}

TEST(WLList, RemoveSwapAndFind) {
    WLList list = WithNamed(4);
    // The later presets move down one slot together with their window and level, and slot 3
    // becomes empty.
    list.RemovePreset(1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Name(list, 1), "P2");
    EXPECT_EQ(Name(list, 2), "P3");
    EXPECT_FALSE(list.HasPreset(3));
    int w = 0, l = 0;
    list.GetPreset(1, w, l);
    EXPECT_EQ(w, 102);
    EXPECT_EQ(l, 12);
    list.RemovePreset(7);  // an empty slot: only that slot is emptied
    EXPECT_EQ(list.Count(), 3);

    EXPECT_TRUE(list.SwapPresets(0, 2));
    EXPECT_EQ(Name(list, 0), "P3");
    EXPECT_EQ(Name(list, 2), "P0");
    // Swapping with an empty slot inside the list is refused, as it would open a gap. Indexes
    // outside the list, and a slot swapped with itself, report true, and slot 0 still holds P3
    // afterwards.
    EXPECT_FALSE(list.SwapPresets(0, 5));
    EXPECT_TRUE(list.SwapPresets(0, 10));
    EXPECT_TRUE(list.SwapPresets(-1, 0));
    EXPECT_TRUE(list.SwapPresets(1, 1));
    EXPECT_EQ(Name(list, 0), "P3");

    EXPECT_TRUE(list.ContainsName("P2"));
    EXPECT_FALSE(list.ContainsName("p2"));
    // A null name is reported as present.
    EXPECT_TRUE(list.ContainsName(nullptr));
    EXPECT_TRUE(list.HasPreset(-4));
    EXPECT_FALSE(list.HasPreset(12));
}

TEST(WLList, CodesAddressSlotsAndBuiltInPresets) {
    WLList list = WithNamed(1);
    struct Case {
        int code;
        const char* name;  // null: no preset
        int window, level;
    };
    // Codes from 1000 on reach the built-in presets, the last of them at 1015. Small codes are
    // slots of the list, and a negative one reads slot 0.
    const Case cases[] = {
        {1000, "Lung", 750, -600}, {1013, "Mammo low", 900, 2350}, {1015, "Mammo high", 600, 2350},
        {1016, nullptr, 0, 0},     {500, nullptr, 0, 0},           {999, nullptr, 0, 0},
        {-3, "P0", 100, 10},       {0, "P0", 100, 10},             {1, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // The -1 values show that a failed lookup leaves window and level untouched.
        int w = -1, l = -1;
        const char* name = list.GetPreset(c.code, w, l);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << c.code;
            EXPECT_EQ(w, -1);
            continue;
        }
        ASSERT_NE(name, nullptr) << c.code;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(w, c.window);
        EXPECT_EQ(l, c.level);
    }
}

TEST(WLList, StreamFormRoundTripsAndSkipsExcess) {
    StreamFile f;
    WLList list = WithNamed(3);
    list.SetCustomOnly(1);
    ASSERT_TRUE(list.Serialize(f, false));
    // A marker written behind the list: reading 77 afterwards proves that loading consumed exactly
    // the list's own records.
    std::int32_t after = 77;
    ws::SerializeInt(f, after, false);
    f.Rewind();
    // Loading replaces the old contents: five presets go in and the three from the stream remain.
    WLList back = WithNamed(5);
    ASSERT_TRUE(back.Serialize(f, true));
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(Name(back, 2), "P2");
    EXPECT_EQ(back.CustomOnly(), 1);
    std::int32_t v = 0;
    EXPECT_TRUE(ws::SerializeInt(f, v, true));
    EXPECT_EQ(v, 77);

    // A count of twelve, names longer than 31 characters: the first ten are
    // kept, cut, and the records after the list are still found.
    StreamFile g;
    // The record is written by hand in the order the list reads it: the count, then name, window
    // and level per item, then the custom-only flag. The flag goes through SerializeLong, not
    // SerializeInt.
    std::int32_t count = 12;
    ws::SerializeInt(g, count, false);
    for (int i = 0; i < 12; ++i) {
        std::string name = std::string(40, 'a' + i);
        std::int32_t window = i, level = -i;
        ws::SerializeText(g, name, false);
        ws::SerializeInt(g, window, false);
        ws::SerializeInt(g, level, false);
    }
    std::int32_t flag = 0;
    ws::SerializeLong(g, flag, false);
    ws::SerializeInt(g, after, false);
    g.Rewind();
    WLList many;
    ASSERT_TRUE(many.Serialize(g, true));
    EXPECT_EQ(many.Count(), 10);
    // Item 9 is the tenth, and 'a' + 9 is j.
    EXPECT_EQ(Name(many, 9), std::string(31, 'j'));
    EXPECT_TRUE(ws::SerializeInt(g, v, true));
    EXPECT_EQ(v, 77);
}

TEST(WLList, XMLFormRoundTripsAndToleratesGaps) {
    WLList list = WithNamed(3);
    list.SetCustomOnly(1);
    ws::XML xml;
    ASSERT_TRUE(list.Exchange(xml, false));
    EXPECT_STREQ(xml.GetValue("WLList.count"), "3");
    EXPECT_STREQ(xml.GetValue("WLList.CustomOnly"), "1");
    ws::XML reparsed;
    ASSERT_TRUE(reparsed.Parse(xml.Serialise()->c_str()));
    WLList back;
    ASSERT_TRUE(back.Exchange(reparsed, true));
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(Name(back, 1), "P1");
    EXPECT_EQ(back.CustomOnly(), 1);

    ws::XML gap;
    ASSERT_TRUE(gap.Parse("<WLList.count=\"2\"><WLList.List>\r\n<0>\r\n<List.Name=\"Only\">"
                          "<List.Window=\"5\"><List.Level=\"6\">\r\n</0>\r\n</WLList.List>\r\n"));
    // The text promises two items but holds just item 0, so one preset is loaded. The four earlier
    // ones are gone, and the absent custom-only entry reads as 0.
    WLList one = WithNamed(4);
    ASSERT_TRUE(one.Exchange(gap, true));
    EXPECT_EQ(one.Count(), 1);
    EXPECT_FALSE(one.HasPreset(1));
    int w = 0, l = 0;
    EXPECT_STREQ(one.GetPreset(0, w, l), "Only");
    EXPECT_EQ(w, 5);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(one.CustomOnly(), 0);

    ws::XML huge;
    huge.SetValue("WLList.count", "99");
    for (int i = 0; i < 12; ++i) {
        ws::XML item;
        item.SetValue("List.Name", std::string(40, 'x'));
        // The call takes a pointer to the index and may write to it, so it gets a copy and the
        // loop counter stays out of reach.
        int index = i;
        huge.SetListItemTree(item, "WLList.List", &index, false);
    }
    WLList ten;
    ASSERT_TRUE(ten.Exchange(huge, true));
    // Neither the stated 99 nor the 12 items present can push the list past its ten slots.
    EXPECT_EQ(ten.Count(), 10);
    EXPECT_EQ(Name(ten, 9), std::string(31, 'x'));
}

}  // namespace
