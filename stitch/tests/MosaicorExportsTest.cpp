// The exports as the controller reaches them: libMosaicor.so opened by path
// from the test program's folder and bound by name.
#include "Mosaicor.h"
#include "testing/TempFolder.h"
#include "platform/SharedLibrary.h"
#include "plates/SyntheticPlates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Its address lies in the test program, so OpenBeside looks in that program's folder.
void Anchor() {}

// Each test gets a fresh fixture with its own library object and temporary folder. A failed ASSERT
// in SetUp keeps the test body from running, so no test calls an unbound pointer.
class MosaicorExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib_.OpenBeside(reinterpret_cast<const void*>(&Anchor), "libMosaicor.so"))
            << lib_.Error();
        ASSERT_TRUE(lib_.Bind(open_, "MosaicorOpen"));
        ASSERT_TRUE(lib_.Bind(init_, "MosaicorInit"));
        ASSERT_TRUE(lib_.Bind(getImage_, "MosaicorGetImage"));
        ASSERT_TRUE(lib_.Bind(close_, "MosaicorClose"));
    }

    platform::SharedLibrary lib_;
    // The pointer types are taken from the declarations in Mosaicor.h, so a changed signature
    // there changes them too; decltype does not evaluate its operand and needs no linked
    // definition.
    decltype(&MosaicorOpen) open_ = nullptr;
    decltype(&MosaicorInit) init_ = nullptr;
    decltype(&MosaicorGetImage) getImage_ = nullptr;
    decltype(&MosaicorClose) close_ = nullptr;
    testing_support::TempFolder folder_{"mosaicor"};
    // Initialised from `folder_`, which must therefore be declared before it.
    const fs::path temp_ = folder_.Path();
};

TEST_F(MosaicorExports, OpenInitJoinClose) {
    const plates::StitchPairSpec spec;
    const auto pair = plates::MakeStitchPair(spec);
    MosaicorHandle h = nullptr;
    ASSERT_EQ(open_(&h, nullptr), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(init_(h, spec.height, spec.width, 6, 1), 0);  // height before width
    // Room for both plates at full height, the size the join expects, although the overlap makes
    // the result shorter.
    std::vector<std::uint16_t> out(2u * spec.width * spec.height);
    std::int32_t rows = 0;
    ASSERT_EQ(getImage_(h, pair.a.pixels.data(), pair.b.pixels.data(), out.data(), &rows), 0);
    EXPECT_EQ(rows, 2 * spec.height - spec.overlap);
    // Row 0 comes from the upper plate, far above the levelled seam, so it must match plate A
    // sample for sample.
    EXPECT_EQ(out[5], pair.a.pixels[5]);
    // The same handle serves the next pair.
    ASSERT_EQ(getImage_(h, pair.a.pixels.data(), pair.b.pixels.data(), out.data(), &rows), 0);
    EXPECT_EQ(close_(&h), 0);
    EXPECT_EQ(h, nullptr);
}

TEST_F(MosaicorExports, MissingMarkerReturnsFailure) {
    plates::StitchPairSpec spec;
    spec.leftMarker = false;
    const auto pair = plates::MakeStitchPair(spec);
    MosaicorHandle h = nullptr;
    ASSERT_EQ(open_(&h, nullptr), 0);
    ASSERT_EQ(init_(h, spec.height, spec.width, 6, 1), 0);
    std::vector<std::uint16_t> out(2u * spec.width * spec.height);
    // An arbitrary value that must survive, since the export copies the row count out only when
    // the join succeeds.
    std::int32_t rows = 123;
    EXPECT_EQ(getImage_(h, pair.a.pixels.data(), pair.b.pixels.data(), out.data(), &rows), -1);
    EXPECT_EQ(rows, 123);
    EXPECT_EQ(close_(&h), 0);
}

// Without a log name no file appears anywhere, in particular not in the
// process's current folder.
TEST_F(MosaicorExports, NoLogNameOpensNoFile) {
    // The current folder belongs to the whole process, so it must be put back. The checks in
    // between use EXPECT, which carries on after a failure and so still reaches the restore.
    const fs::path previous = fs::current_path();
    fs::current_path(temp_);
    MosaicorHandle h = nullptr;
    EXPECT_EQ(open_(&h, nullptr), 0);
    EXPECT_EQ(close_(&h), 0);
    // An empty name must behave like a null one.
    EXPECT_EQ(open_(&h, ""), 0);
    EXPECT_EQ(close_(&h), 0);
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(MosaicorExports, RelativeLogNameGoesBesideTheLibraryNotTheCurrentFolder) {
    // The process id keeps test processes running at the same time from sharing one file in the
    // library's folder.
    const std::string name = "MosaicorTest-" + std::to_string(::getpid()) + ".txt";
    const fs::path beside = lib_.Path().parent_path() / name;
    const fs::path previous = fs::current_path();
    fs::current_path(temp_);
    MosaicorHandle h = nullptr;
    EXPECT_EQ(open_(&h, name.c_str()), 0);
    EXPECT_EQ(close_(&h), 0);
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(temp_));
    EXPECT_TRUE(fs::exists(beside));
    EXPECT_EQ(fs::file_size(beside), 0u);  // nothing is ever written to it
    // This file lies outside the temporary folder, so the test removes it itself.
    fs::remove(beside);
}

TEST_F(MosaicorExports, AbsoluteLogNameIsUsedAsGiven) {
    const fs::path log = temp_ / "stitch.txt";
    MosaicorHandle h = nullptr;
    EXPECT_EQ(open_(&h, log.c_str()), 0);
    // Checked while the session is open: the file is created by MosaicorOpen, not on closing.
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(close_(&h), 0);
    // An unwritable log is no reason to refuse the session.
    EXPECT_EQ(open_(&h, (temp_ / "missing" / "x.txt").c_str()), 0);
    // The failed open left the log pointer null, so closing skips fclose.
    EXPECT_EQ(close_(&h), 0);
}

TEST_F(MosaicorExports, BadArgumentsFail) {
    EXPECT_EQ(open_(nullptr, nullptr), -1);
    EXPECT_EQ(init_(nullptr, 1182, 1674, 6, 1), -1);
    EXPECT_EQ(close_(nullptr), -1);
    MosaicorHandle none = nullptr;
    // A null handle variable counts as already closed, unlike a null pointer to the variable.
    EXPECT_EQ(close_(&none), 0);

    MosaicorHandle h = nullptr;
    ASSERT_EQ(open_(&h, nullptr), 0);
    std::vector<std::uint16_t> a(100 * 1674, 1000), out(2 * 100 * 1674);
    std::int32_t rows = 5;
    EXPECT_EQ(getImage_(h, a.data(), a.data(), out.data(), &rows), -1);  // before Init
    // The band needs 20 mm x 6 = 120 rows, and this plate has 100.
    EXPECT_EQ(init_(h, 100, 1674, 6, 1), -1);                           // under the band
    // The failed MosaicorInit left no stitching behind, so the join is still refused.
    EXPECT_EQ(getImage_(h, a.data(), a.data(), out.data(), &rows), -1);
    EXPECT_EQ(init_(h, 1182, 1674, 0, 1), -1);
    EXPECT_EQ(init_(h, -5, 1674, 6, 1), -1);
    // Earlier failures do not spoil the handle; a valid call makes it usable.
    ASSERT_EQ(init_(h, 1182, 1674, 6, 1), 0);
    std::vector<std::uint16_t> plate(1182 * 1674, 1000), joined(2 * 1182 * 1674);
    EXPECT_EQ(getImage_(h, nullptr, plate.data(), joined.data(), &rows), -1);
    EXPECT_EQ(getImage_(h, plate.data(), nullptr, joined.data(), &rows), -1);
    EXPECT_EQ(getImage_(h, plate.data(), plate.data(), nullptr, &rows), -1);
    EXPECT_EQ(getImage_(h, plate.data(), plate.data(), joined.data(), nullptr), -1);
    // On a flat plate each score is 0, so the first window wins. Its rays are brightest at step 0,
    // giving a span of 0, and its score lines leave the grid at once, so both acceptance tests
    // fail.
    EXPECT_EQ(getImage_(h, plate.data(), plate.data(), joined.data(), &rows), -1);  // flat: no markers
    // Still the starting value after all the refused joins.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(close_(&h), 0);
}

}  // namespace
