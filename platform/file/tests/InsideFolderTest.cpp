#include "platform/InsideFolder.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// root/db with a subfolder "a", a folder beside it (db2), and two links
// in db: "out" to db2, "in" to a.
fs::path MakeFolderWithLinks(const fs::path& root) {
    fs::create_directories(root / "db" / "a");
    fs::create_directories(root / "db2");
    fs::create_directory_symlink(root / "db2", root / "db" / "out");
    fs::create_directory_symlink(root / "db" / "a", root / "db" / "in");
    return root / "db";
}

TEST(InsideFolder, InsideMeansBelowOnASeparatorBoundaryOnceResolved) {
    testing_support::TempFolder root("inside");
    const fs::path db = MakeFolderWithLinks(root.Path());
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

// The cheap check for folder/subfolder/file answers as the full one does,
// links and odd names included.
TEST(InsideFolder, AnEntryPathAnswersAsTheResolvedPathDoes) {
    testing_support::TempFolder root("inside-entry");
    const fs::path db = MakeFolderWithLinks(root.Path());
    testing_support::WriteText(root, "db2/x.dcm", "");
    fs::create_symlink(root / "db2" / "x.dcm", root / "db" / "a" / "outfile");
    fs::create_symlink(root / "db" / "a" / "y.dcm", root / "db" / "a" / "infile");
    fs::create_directory_symlink(root / "db", root / "dblink");
    const struct {
        fs::path folder;
        std::string subfolder, file;
        bool inside;
    } cases[] = {
        {db, "a", "x.dcm", true},
        {db, "new", "x.dcm", true},
        {db, "in", "x.dcm", true},      // a link that stays inside
        {db, "a", "infile", true},      // a file link that stays inside
        {root / "dblink", "a", "x.dcm", true},  // the folder itself through a link
        {db, "out", "x.dcm", false},    // a link that leads out
        {db, "a", "outfile", false},
        {db, "..", "x.dcm", false},
        {db, "a", "..", false},
        {db, "..", "db", false},        // the folder itself, by way of its parent
        {db, ".", "x.dcm", true},
        {db, "a", ".", true},
        {db, "a/../..", "x.dcm", false},
        {db, "a", "/etc/passwd", false},
        {db, "", "x.dcm", true},
        {db, "a", "", true},
        {"", "a", "x.dcm", false},
    };
    for (const auto& c : cases) {
        const fs::path joined = c.folder / c.subfolder / c.file;
        EXPECT_EQ(platform::IsEntryPathInsideFolder(c.folder, {c.subfolder, c.file}),
                  platform::IsInsideFolder(c.folder, joined))
            << c.folder << " " << c.subfolder << " " << c.file;
        EXPECT_EQ(platform::IsEntryPathInsideFolder(c.folder, {c.subfolder, c.file}), c.inside)
            << c.folder << " " << c.subfolder << " " << c.file;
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
