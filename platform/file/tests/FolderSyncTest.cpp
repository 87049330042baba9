/*
 * Runs both sync functions over tables of paths and checks the returned flag, since a test cannot
 * see whether the entries reached the disk.
 */
#include "platform/FolderSync.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(FolderSync, SyncsTheFolderAndSaysWhenThereIsNone) {
    testing_support::TempFolder root("folder-sync");
    fs::create_directories(root / "sub");
    testing_support::WriteText(root, "file", "x");
    // The relative rows, such as sub and bare-name, are looked up from here.
    testing_support::InFolder in(root.Path());
    const struct {
        fs::path folder;
        bool ok;
    } folders[] = {
        {root.Path(), true}, {root / "sub", true}, {root / "sub/", true}, {"sub", true},
        {"/", true},         {root / "file", false}, {root / "missing", false}, {"", false},
    };
    // The plain file fails because SyncFolder opens with O_DIRECTORY, and the empty path because
    // open rejects it.
    for (const auto& c : folders) EXPECT_EQ(platform::SyncFolder(c.folder), c.ok) << c.folder;
    const struct {
        fs::path path;
        bool ok;
    } paths[] = {
        {root / "file", true},           // its folder
        {root / "sub/new-name", true},   // the entry need not exist yet
        {"bare-name", true},             // the working folder
        {"sub/x", true},
        {"/top-level-name", true},       // the root folder
        {root / "missing/x", false},
        {root / "file/x", false},        // a file holds no entries
    };
    for (const auto& c : paths) EXPECT_EQ(platform::SyncFolderOf(c.path), c.ok) << c.path;
}

}  // namespace
