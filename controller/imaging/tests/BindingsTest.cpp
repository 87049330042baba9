#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/CMaskwell.h"
#include "imaging/CMosaicor.h"
#include "imaging/CQuillon.h"
#include "testing/BuildPaths.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;
using namespace imaging;

namespace {

// The stand-ins of the image libraries, beside the test in folders of their own.
std::filesystem::path FakeLibraryFolder() { return testing_support::ProgramPath("ks-fake-libs"); }

// Gives each test a folder without libraries. The order of the members matters: empty_ is
// initialised from folder_, which must therefore be declared first.
class EmptyFolder : public ::testing::Test {
protected:
    testing_support::TempFolder folder_{"imaging-"};
    const fs::path empty_ = folder_.Path();
};

using Bindings = EmptyFolder;

TEST_F(Bindings, MissingLibrariesLeaveTheLoadedFlagAtZero) {
    // Starts at -1, so the 0 expected below shows that the constructor wrote the flag.
    int loaded = -1;
    CQuillon quillon(loaded, empty_);
    EXPECT_EQ(loaded, 0);
    // Nothing is bound, so nothing is called.
    EXPECT_EQ(quillon.Create(nullptr), 0);
    EXPECT_EQ(quillon.LastStatus(), kStatusNotBound);
    // Null buffers are no problem here, as the forwarder returns before it would use them.
    EXPECT_EQ(quillon.GetImage(nullptr, nullptr, 2), 0);
    loaded = -1;
    CMosaicor mosaicor(loaded, empty_);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(mosaicor.Init(1600, 1674, 6, 1), 0);
    loaded = -1;
    CMaskwell maskwell(loaded, empty_);
    EXPECT_EQ(loaded, 0);
    // The 77 shows that an unbound call leaves the caller's value alone rather than setting it to
    // 0.
    std::int32_t eiv = 77;
    maskwell.GetEIV(nullptr, 0, 0, 6, 1, &eiv);
    EXPECT_EQ(eiv, 77);
    EXPECT_EQ(maskwell.LastResult(), 0);
}

// The loaded flag is 1 although no export was found, so the null check in GetEIV is what prevents
// the call.
TEST(BindingsFake, LibraryWithoutTheExportsIsLoadedButNeverCalled) {
    int loaded = 0;
    CMaskwell maskwell(loaded, testing_support::ProgramPath("ks-fake-noexports"));
    EXPECT_EQ(loaded, 1);
    std::int32_t eiv = 77;
    const std::array<std::uint16_t, 4> samples{1, 2, 3, 4};
    maskwell.GetEIV(samples.data(), 2, 2, 6, 1, &eiv);
    EXPECT_EQ(eiv, 77);
    EXPECT_EQ(maskwell.LastResult(), 0);
}

class FakeMosaicor : public ::testing::Test {
protected:
    void SetUp() override {
        // Held open for the whole test, so the record survives the bindings.
        ASSERT_TRUE(lib_.Open(FakeLibraryFolder() / "libMosaicor.so")) << lib_.Error();
        ASSERT_TRUE(lib_.Bind(lastInit_, "FakeMosaicorLastInit"));
        ASSERT_TRUE(lib_.Bind(setResult_, "FakeMosaicorSetResult"));
        ASSERT_TRUE(lib_.Bind(openSessions_, "FakeMosaicorOpenSessions"));
        ASSERT_TRUE(lib_.Bind(logNameGiven_, "FakeMosaicorLogNameGiven"));
    }
    // Loading a library that is already loaded gives the same copy, so these functions and the
    // binding work on shared data.
    platform::SharedLibrary lib_;
    void (*lastInit_)(std::int32_t*) = nullptr;
    void (*setResult_)(std::int32_t, std::int32_t) = nullptr;
    int (*openSessions_)() = nullptr;
    bool (*logNameGiven_)() = nullptr;
};

TEST_F(FakeMosaicor, InitPassesHeightBeforeWidth) {
    int loaded = 0;
    CMosaicor mosaicor(loaded, FakeLibraryFolder());
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(mosaicor.Open("Mosaicor.txt"), 1);
    EXPECT_TRUE(logNameGiven_());
    // Height and width differ, so swapping them on the way would show in the first two recorded
    // values.
    EXPECT_EQ(mosaicor.Init(1600, 1674, 6, 1), 1);
    std::int32_t init[4];
    lastInit_(init);
    EXPECT_EQ(init[0], 1600);
    EXPECT_EQ(init[1], 1674);
    EXPECT_EQ(init[2], 6);
    EXPECT_EQ(init[3], 1);
    EXPECT_EQ(mosaicor.Close(), 1);
    EXPECT_EQ(openSessions_(), 0);
}

TEST_F(FakeMosaicor, FailingGetImageReturnsZero) {
    // Makes the next GetImage return status -1 and 0 rows; the forwarder must turn this into 0 and
    // keep -1 as the last status.
    setResult_(-1, 0);
    int loaded = 0;
    CMosaicor mosaicor(loaded, FakeLibraryFolder());
    mosaicor.Open("Mosaicor.txt");
    mosaicor.Init(2, 2, 6, 0);
    std::array<std::uint16_t, 4> a{}, b{};
    std::array<std::uint16_t, 8> out{};
    std::int32_t rows = 0;
    EXPECT_EQ(mosaicor.GetImage(a.data(), b.data(), out.data(), &rows), 0);
    EXPECT_EQ(mosaicor.LastStatus(), -1);
}

// The inner block ends the binding without a Close, so the session count can drop from 1 to 0 only
// through the destructor.
TEST_F(FakeMosaicor, BindingLeftOpenClosesItsSession) {
    {
        int loaded = 0;
        CMosaicor mosaicor(loaded, FakeLibraryFolder());
        mosaicor.Open("Mosaicor.txt");
        EXPECT_EQ(openSessions_(), 1);
    }
    EXPECT_EQ(openSessions_(), 0);
}

TEST(BindingsReal, LibrariesLoadFromTheModuleFolder) {
#ifndef KS_REAL_LIBS
    // The skip returns from the test, so the loop below is compiled but does not run in such a
    // build.
    GTEST_SKIP() << "the image libraries are not part of this build";
#endif
    for (int which = 0; which < 3; ++which) {
        int loaded = 0;
        // Each binding lives for its own if statement only, so it is unloaded before the flag is
        // checked.
        if (which == 0) CQuillon q(loaded);
        if (which == 1) CMosaicor m(loaded);
        if (which == 2) CMaskwell s(loaded);
        EXPECT_EQ(loaded, 1) << which << " in " << DefaultLibraryFolder();
    }
}

}  // namespace
