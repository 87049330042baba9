/*
 * Runs SourceSearch over local archives with real files. Each task points to an archive, and the
 * search fills that archive's own Listing in the background; WaitNext hands back the memberIndex
 * of a finished task. The tests loop while Pending is true and only then read the listings and the
 * total from FileRecordsFound.
 */
#include "ws/sources/SourceSearch.h"

#include "platform/Prompt.h"
#include "testing/TempFolder.h"
#include "ws/sources/DICOMFTP.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace ws;
using namespace std::chrono_literals;

namespace {

void Files(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".dcm")) << "x";
}

SearchTask FileTask(std::uint8_t kind, int index, DICOMFTP& archive, const FTPQuery* query = nullptr) {
    SearchTask task;
    task.kind = kind;
    task.memberIndex = index;
    task.archive = &archive;
    // The query is copied into the task but the archive is only pointed to, so the archive must
    // outlive the search.
    if (query) task.fileQuery = *query;
    return task;
}

TEST(SourceSearch, EveryMemberIsCollectedOnceWithItsOwnListing) {
    testing_support::TempFolder dir("search");
    Files(dir / "a", 3);
    Files(dir / "b", 2);
    DICOMFTP a, b;
    for (auto* archive : {&a, &b}) archive->MakeLocal();
    ASSERT_TRUE(a.ChangeFolder((dir / "a").string()));
    ASSERT_TRUE(b.ChangeFolder((dir / "b").string()));
    FTPQuery dcm;
    dcm.FileName = "*.dcm";

    SourceSearch search;
    search.Start(FileTask(5, 7, a, &dcm));
    search.Start(FileTask(5, 9, b));
    std::set<int> seen;
    // WaitNext may come back empty when its 100 ms run out, so Pending, not the result, ends the
    // loop.
    while (search.Pending()) {
        auto member = search.WaitNext(100ms);
        if (member) {
            EXPECT_TRUE(seen.insert(*member).second);
        }
    }
    EXPECT_EQ(seen, (std::set<int>{7, 9}));
    EXPECT_EQ(a.Listing.size(), 3u);
    EXPECT_EQ(b.Listing.size(), 2u);
    // The total covers both archives: 3 + 2.
    EXPECT_EQ(search.FileRecordsFound(), 5u);
    EXPECT_FALSE(search.WaitNext(1ms));
}

// A stop asked right after the start, before the worker may have begun
// listing, still ends the sub-folder search early; what was found stays.
TEST(SourceSearch, AStopAskedAtOnceIsNotLostAndKeepsWhatWasFound) {
    testing_support::TempFolder dir("stop");
    // The 60 sub-folders are themselves entries of the first listing, which gives the lower bound
    // of 60 below.
    for (int i = 0; i < 60; ++i) Files(dir / ("d" + std::to_string(i)), 20);
    DICOMFTP archive;
    archive.MakeLocal();
    ASSERT_TRUE(archive.ChangeFolder(dir.Path().string()));
    FTPQuery all;
    all.SearchSubfolders = true;

    SourceSearch search;
    search.Start(FileTask(3, 0, archive, &all));
    search.Stop();
    while (search.Pending()) search.WaitNext(100ms);
    EXPECT_LT(archive.Listing.size(), 500u);
    EXPECT_GE(archive.Listing.size(), 60u);  // the folder itself was listed
    EXPECT_EQ(search.FileRecordsFound(), archive.Listing.size());
}

}  // namespace
