/*
 * Runs SharedLibrary against the real Linux loader, covering folder lookup, refused names, failure
 * reasons and a call through a bound function. Anchor does nothing: its address makes the test
 * program the calling module.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void Anchor() {}

TEST(SharedLibrary, ModuleFolderOfAnExecutableIsItsOwnFolder) {
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(platform::ModuleFolder(reinterpret_cast<const void*>(&Anchor)), exe.parent_path());
}

TEST(SharedLibrary, RefusesRelativePathsAndFolderNames) {
    platform::SharedLibrary lib;
    EXPECT_FALSE(lib.Open("libm.so.6"));
    EXPECT_FALSE(lib.IsOpen());
    for (const char* name : {"", "..", "../libx.so", "sub/libx.so", "/lib/libm.so.6"}) {
        EXPECT_FALSE(lib.OpenBeside(reinterpret_cast<const void*>(&Anchor), name)) << name;
    }
}

TEST(SharedLibrary, MissingLibraryAndSymbolReportWhy) {
    platform::SharedLibrary lib;
    EXPECT_FALSE(lib.OpenBeside(reinterpret_cast<const void*>(&Anchor), "libNoSuchThing.so"));
    EXPECT_FALSE(lib.Error().empty());
    // The failed load left no handle, so Symbol returns before it reaches dlsym.
    EXPECT_EQ(lib.Symbol("x"), nullptr);
}

TEST(SharedLibrary, BindsAnExportByName) {
    platform::SharedLibrary lib;
    ASSERT_TRUE(lib.Open("/lib/x86_64-linux-gnu/libm.so.6")) << lib.Error();
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(lib.Bind(cosine, "cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // Bind assigns even when the lookup fails, so the good pointer from above is replaced by null.
    EXPECT_FALSE(lib.Bind(cosine, "no_such_export_here"));
    EXPECT_EQ(cosine, nullptr);
}

}  // namespace
