/*
 * Checks the value types that cross the COM boundary: GUID text, variant type numbers, strings,
 * arrays and interface pointers. The main concern is ownership: what a copy shares, what a move
 * leaves behind and when references are given back.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <atomic>

namespace platform::com {
namespace {

// Lives on the test's stack and only counts, starting at 1 for the test itself; Release deletes
// nothing.
class Counted final : public IUnknown {
public:
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    std::atomic<std::uint32_t> refs{1};
};

TEST(GuidTest, ParsesAndWritesTheRegistryForm) {
    constexpr Guid g = MakeGuid("{981A191D-5E14-4B32-A0B6-E5FE3EAF2593}");
    EXPECT_EQ(g.data1, 0x981A191Du);
    EXPECT_EQ(g.data4[7], 0x93);
    EXPECT_EQ(ToString(g), "{981A191D-5E14-4B32-A0B6-E5FE3EAF2593}");
    // Parsing accepts lower case and missing braces. The two refusals below are a last group one
    // digit short and a plus sign where a hyphen belongs.
    EXPECT_EQ(ParseGuid("981a191d-5e14-4b32-a0b6-e5fe3eaf2593"), g);
    EXPECT_FALSE(ParseGuid("{981A191D-5E14-4B32-A0B6-E5FE3EAF259}"));
    EXPECT_FALSE(ParseGuid("981A191D+5E14-4B32-A0B6-E5FE3EAF2593"));
}

TEST(VariantTest, TypesFollowTheAutomationNumbers) {
    EXPECT_EQ(Variant().Type(), VT_EMPTY);
    EXPECT_EQ(Variant(std::int32_t{7}).Type(), VT_I4);
    EXPECT_EQ(Variant(std::int64_t{7}).Type(), VT_I8);
    EXPECT_EQ(Variant(Bstr("x")).Type(), VT_BSTR);
    EXPECT_EQ(Variant(SafeArray<std::uint8_t>(4)).Type(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(Variant(SafeArray<Bstr>(2)).Type(), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(*Variant(std::int32_t{7}).If<std::int32_t>(), 7);
    // Asking for another type gives null; no conversion takes place.
    EXPECT_EQ(Variant(std::int32_t{7}).If<Bstr>(), nullptr);
}

TEST(VariantTest, BstrKeepsNullApartFromEmptyAndMovesLeaveNull) {
    Bstr null, empty(""), text("abc");
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(empty.IsNull());
    // Null reads as empty text, yet the next line shows that the two do not compare equal.
    EXPECT_EQ(null.Str(), "");
    EXPECT_NE(null, empty);
    Bstr moved = std::move(text);
    EXPECT_EQ(moved.Str(), "abc");
    EXPECT_TRUE(text.IsNull());
}

TEST(VariantTest, SafeArraysCopyDeepAndCheckTheirBounds) {
    // Three elements with lower bound 1: indexes 1 to 3 are valid, so 0 and 4 are refused.
    SafeArray<std::uint8_t> array(3, 1);
    EXPECT_EQ(array.PutElement(1, 10), S_OK);
    EXPECT_EQ(array.PutElement(3, 30), S_OK);
    EXPECT_EQ(array.PutElement(0, 1), DISP_E_BADINDEX);
    EXPECT_EQ(array.PutElement(4, 1), DISP_E_BADINDEX);
    Variant original(std::move(array));
    EXPECT_EQ(array.Count(), 0u) << "moved into the variant";
    Variant copy = original;
    // Changes the copy only; the original still reads 10 at index 1.
    copy.If<SafeArray<std::uint8_t>>()->PutElement(1, 99);
    std::uint8_t value = 0;
    original.If<SafeArray<std::uint8_t>>()->GetElement(1, value);
    EXPECT_EQ(value, 10) << "a copy is its own array";
    Variant taken = std::move(original);
    // A moved-from variant becomes empty and does not keep a hollow array.
    EXPECT_EQ(original.Type(), VT_EMPTY);
    EXPECT_EQ(taken.If<SafeArray<std::uint8_t>>()->Count(), 3u);
}

TEST(VariantTest, InterfacesAreReferencedWhileHeld) {
    Counted object;
    {
        // The count goes from 1 to 2 here, to 3 with the copy, back to 2 on Clear and to 1 when
        // the scope ends.
        Variant v{ComPtr<IUnknown>(&object)};
        EXPECT_EQ(object.refs, 2u);
        Variant copy = v;
        EXPECT_EQ(object.refs, 3u);
        copy.Clear();
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
}

}  // namespace
}  // namespace platform::com
