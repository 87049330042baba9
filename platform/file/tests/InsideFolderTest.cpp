#include "platform/InsideFolder.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(InsideFolder, InsideMeansBelowOnASeparatorBoundaryOnceResolved) {
    testing_support::TempFolder root("inside");
    fs::create_directories(root / "db" / "a");
    fs::create_directories(root / "db2");
    fs::create_directory_symlink(root / "db2", root / "db" / "out");
    fs::create_directory_symlink(root / "db" / "a", root / "db" / "in");
    const fs::path db = root / "db";
    struct Case {
        fs::path folder;
        fs::path path;
        fs::path below;  // empty: not inside
    } cases[] = {
        {db, db / "a/x.dcm", "a/x.dcm"},
        {db, db / "new/x.dcm", "new/x.dcm"},  // what does not exist yet counts too
        {db, db / "a/../x.dcm", "x.dcm"},
        {db, db / "in/x.dcm", "a/x.dcm"},  // a link that stays inside
        {db, db / "sub/", "sub"},
        {db.string() + "/", db / "x", "x"},
        {db / "", db / "sub/x", "sub/x"},
        {db, root / "db2/x.dcm", ""},  // a longer name is another folder
        {db, db / "../db2/x.dcm", ""},
        {db, db / "out/x.dcm", ""},  // a link that leads out
        {db, db, ""},                // the folder itself
        {db, db / "", ""},
        {db, db / ".", ""},
        {db, root / "x.dcm", ""},
        {"", db / "x.dcm", ""},
        {db, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PathInsideFolder(c.folder, c.path), c.below) << c.folder << " " << c.path;
        EXPECT_EQ(platform::IsInsideFolder(c.folder, c.path), !c.below.empty()) << c.folder << " " << c.path;
    }
}

TEST(InsideFolder, RelativeNamesAreTakenFromTheWorkingFolder) {
    testing_support::TempFolder root("inside-relative");
    fs::create_directories(root / "db");
    testing_support::InFolder in(root.Path());
    const struct {
        fs::path folder;
        fs::path path;
        bool inside;
    } cases[] = {
        {"db", "db/x.dcm", true},
        {"db", root / "db/x.dcm", true},
        {root / "db", "db/x.dcm", true},
        {"missing", root / "missing/x.dcm", true},
        {"db", "x.dcm", false},
        {"db", "db/../x.dcm", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

}  // namespace
