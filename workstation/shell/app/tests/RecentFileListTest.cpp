/*
 * Runs ORecentFileList against a profile in private hives. The fixture stores entries as File1,
 * File2 and so on, each with an optional alias value beside it; a list then reads them, shows them
 * in a menu or writes them back, and the tests compare its entries with the stored values. The
 * files are really created, because reading drops an entry whose file is gone.
 */
#include "AppTestSupport.h"

#include "ws/app/BasicApp.h"
#include "ws/app/ORecentFileList.h"

#include "screenshots/Screenshot.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>

using namespace ws;
using namespace ws::test;
using testing_support::TempFolder;
namespace fs = std::filesystem;

namespace {

class RecentTest : public ::testing::Test {
protected:
    RecentTest() : hives_(folder_) {}
    std::string File(const std::string& name) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << "x";
        return path.string();
    }
    // An empty alias writes no alias value at all, which makes an entry that ReadList drops.
    void Store(int n, const std::string& path, const std::string& alias) {
        app_.WriteProfileString(kRecentFileSection, "File" + std::to_string(n), path);
        if (!alias.empty()) app_.WriteProfileString(kRecentFileSection, "File" + std::to_string(n) + "Alias", alias);
    }
    // The default "?" stands for a value that was never written, so an empty result proves that an
    // empty value was stored.
    std::string Stored(int n) { return app_.GetProfileString(kRecentFileSection, "File" + std::to_string(n), "?"); }

    TempFolder folder_{"wsrecent"};
    PrivateHives hives_;
    TestSystem system_;
    BasicApp app_{&system_};
};

}  // namespace

TEST_F(RecentTest, AnEntryWithoutAliasIsDroppedAndTheNextWriteEndsTheList) {
    const std::string a = File("a.dcm"), b = File("b.dcm");
    Store(1, a, "Doe^Jane CT");
    Store(2, b, "");
    ORecentFileList list(app_, 4);
    list.ReadList();
    EXPECT_EQ(list.Entries(), std::vector<std::string>{a});
    list.WriteList();
    EXPECT_EQ(Stored(1), a);
    // This held the second path before; the empty value now marks the end of the list.
    EXPECT_EQ(Stored(2), "");
}

TEST_F(RecentTest, AtMostSevenAreReadAndTheSizeKeepsTheFirstInOrder) {
    std::vector<std::string> paths;
    for (int n = 1; n <= 8; ++n) {
        paths.push_back(File("s" + std::to_string(n) + ".dcm"));
        Store(n, paths.back(), "Study " + std::to_string(n));
    }
    ORecentFileList seven(app_, 16);
    seven.ReadList();
    // Eight are stored and the list has room for 16, yet only seven come back.
    EXPECT_EQ(seven.Entries(), std::vector<std::string>(paths.begin(), paths.begin() + 7));
    ORecentFileList four(app_, 4);
    four.ReadList();
    EXPECT_EQ(four.Entries(), std::vector<std::string>(paths.begin(), paths.begin() + 4));
    // An entry whose file is gone is dropped at the next start.
    fs::remove(paths[1]);
    four.ReadList();
    // The size counts the entries kept: with the second file gone, the fifth moves up into fourth
    // place.
    EXPECT_EQ(four.Entries(), (std::vector<std::string>{paths[0], paths[2], paths[3], paths[4]}));
}

TEST_F(RecentTest, TheMenuShowsAliasesAsTheyAreAndPathsWithTheirAmpersandsDoubled) {
    screenshots::EnsureApplication();
    ORecentFileList list(app_, 4);
    QMenu menu;
    QAction* placeholder = menu.addAction("No recent studies");
    list.UpdateMenu(menu, *placeholder, folder_.Path().string());
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(placeholder->isEnabled());
    list.AddWithAlias("A&B", File("c.dcm"));
    // The newest entry goes to the front, so this one has index 0 and the aliased one moves to 1.
    list.Add(File("a&b.dcm"));  // no alias: shown by its path
    EXPECT_EQ(list.DisplayName(0, folder_.Path().string()), "a&&b.dcm");
    EXPECT_EQ(list.DisplayName(1, folder_.Path().string()), "A&B");
    list.UpdateMenu(menu, *placeholder, folder_.Path().string());
    QStringList texts;
    for (QAction* action : menu.actions())
        if (action->isVisible()) texts << action->text();
    EXPECT_EQ(texts, QStringList({"&1 a&&b.dcm", "&2 A&B"}));
    EXPECT_EQ(menu.actions()[1]->data().toInt(), 57617);
    // The front entry has no alias and is skipped, so c.dcm is written as File1 and the empty
    // value follows as File2.
    list.WriteList();
    // The written list keeps only what has an alias.
    EXPECT_EQ(Stored(1), (folder_ / "c.dcm").string());
    EXPECT_EQ(app_.GetProfileString(kRecentFileSection, "File1Alias"), "A&B");
    EXPECT_EQ(Stored(2), "");
}
