// Queries on the SQL kinds run on read connections of their own: a query
// from another thread is answered while a transaction holds the write
// connection, and sees what was committed; the thread inside the
// transaction sees its own changes.

#include "DatabaseKinds.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace ws;
using namespace studydb_test;

class ReadConnections : public DatabaseKinds {
protected:
    std::vector<std::string> Instances() {
        DICOMRecord all;
        return Rows(all, kQueryAll, {rec::ImgSOPInstUID});
    }
    long long Count() {
        DICOMRecord all;
        return db->CountMatches(all, kQueryAll);
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, ReadConnections, ::testing::Values(Kind::SQLite, Kind::PostgreSQL), KindName);

// A deletion's transaction is held open by a study-change listener, which
// the deletion calls inside it: meanwhile a query on another thread is
// answered (before, it waited for the writer's lock, here for ever), with
// the rows as committed; the deleting thread's own query sees its change.
TEST_P(ReadConnections, AnotherThreadsQueryIsAnsweredWhileATransactionHoldsTheWriter) {
    const Identity gone = ImageOf(1, 1, 1, 1), kept = ImageOf(2, 1, 1, 1);
    ASSERT_TRUE(Add(gone));
    ASSERT_TRUE(Add(kept));
    const std::vector<std::string> both = Instances();
    ASSERT_EQ(both.size(), 2u);

    std::vector<std::string> inside, beside;
    long long counted = -1;
    bool answered = false, heard = false;
    std::future<void> query;
    const int listener = db->AddStudyChangeListener([&](bool added, const DICOMRecord& record) {
        if (added || record.GetField(rec::StInstUID) != gone.studyUID) return 0;
        heard = true;
        inside = Instances();
        query = std::async(std::launch::async, [&] {
            beside = Instances();
            counted = Count();
        });
        // Only a bound against a hang: the query needs no time of ours.
        answered = query.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        return 0;
    });
    DICOMRecord study;
    study.SetField(rec::StInstUID, gone.studyUID);
    EXPECT_EQ(db->Delete(study), 1);
    if (query.valid()) query.wait();
    db->RemoveStudyChangeListener(listener);

    ASSERT_TRUE(heard);
    EXPECT_TRUE(answered) << "the query waited for the transaction";
    EXPECT_EQ(beside, both);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(inside, std::vector<std::string>{kept.instanceUID});
    // Once the commit returned, every new query sees it, on any thread.
    EXPECT_EQ(Instances(), std::vector<std::string>{kept.instanceUID});
    EXPECT_EQ(std::async(std::launch::async, [this] { return Count(); }).get(), 1);
}

// SQLite's log is copied into the database at the arrivals' durability
// points (their commits leave it to them) and after other durable changes:
// it stays near SQLite's own bound (1 000 pages) whether arrivals come or
// only deletions, and read connections see every change meanwhile.
TEST_P(ReadConnections, TheLogStaysBoundedWhileArrivalsAndDeletionsCome) {
    if (GetParam() != Kind::SQLite) GTEST_SKIP() << "SQLite's log";
    const std::filesystem::path log = std::filesystem::path(folder) / "DCMDBase.db-wal";
    // Without a checkpoint 320 arrivals' rows fill about 15 MB of log.
    constexpr std::uintmax_t kBound = 8u << 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < 40; ++n)
                if (!Add(ImageOf(1 + t, 1, 1, 1 + n))) ++failures;
        });
    for (std::thread& s : senders) s.join();
    ASSERT_EQ(failures.load(), 0);
    ASSERT_TRUE(db->Storage().MakeArrivalsDurable());
    EXPECT_EQ(Count(), 320);
    EXPECT_LT(std::filesystem::file_size(log), kBound);
    for (int t = 0; t < 8; ++t)
        for (int n = 0; n < 40; ++n) {
            DICOMRecord image;
            image.SetField(rec::ImgSOPInstUID, ImageOf(1 + t, 1, 1, 1 + n).instanceUID);
            EXPECT_EQ(db->Delete(image), 1);
            ASSERT_TRUE(Add(ImageOf(20 + t, 1, 1, 1 + n)));
            ASSERT_TRUE(db->Storage().MakeArrivalsDurable());
        }
    EXPECT_EQ(Count(), 320);
    EXPECT_LT(std::filesystem::file_size(log), kBound);
}
