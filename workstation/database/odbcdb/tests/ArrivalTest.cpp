// The arrival road on every kind: each instance keeps a file of its own,
// no file goes under a name another instance's row holds, and a crash at
// any point of an arrival leaves no row without its file and no pending
// file behind.

#include "DatabaseKinds.h"

#include "platform/StdioFile.h"
#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/DICOMView.h"
#include "ws/records/DataSetFiling.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace ws;
using namespace studydb_test;
namespace fs = std::filesystem;

namespace {

// The first pixel of the object in a file, and its SOP Instance UID.
struct Content {
    std::string instance;
    int firstPixel = -1;
};

Content Read(const std::string& path) {
    DICOMDataObject set;
    Content content;
    if (!set.LoadFile(path.c_str(), false)) return content;
    char uid[65] = {};
    set.GetSOPInstanceUID(uid);
    content.instance = uid;
    if (VR* pixels = set.Find(0x7FE0, 0x0010); pixels && pixels->data && pixels->length >= 2)
        content.firstPixel = pixels->data[0] | pixels->data[1] << 8;
    return content;
}

// Pending files but the sealed names acknowledged arrivals keep beside
// their final names (the same file) until their rows are surely on disk
// (and those that went while the folder was walked); with `all`, those
// too.
std::vector<std::string> PendingFilesUnder(const fs::path& folder, bool all = false) {
    std::vector<std::string> pending;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        std::error_code ec;
        if (!IsPendingFileName(path)) continue;
        if (all || (!fs::equivalent(path, PendingFileTarget(path), ec) && fs::exists(path, ec))) pending.push_back(path);
    }
    return pending;
}

// The files of the arrival pool that carry a seal (an arrival wrote into
// them), with their seals.
std::map<std::string, ArrivalSeal> SealedPoolFiles(const fs::path& folder) {
    std::map<std::string, ArrivalSeal> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ArrivalSeal seal;
        if (IsArrivalPoolName(entry.path().string()) && ReadArrivalSeal(entry.path().string(), seal))
            files[entry.path().string()] = seal;
    }
    return files;
}

// Whether a pool file's seal was made for the final name `path` below
// `folder`: the name's digest, or the name itself in the earlier form.
bool SealLeadsTo(const fs::path& folder, const ArrivalSeal& seal, const fs::path& path) {
    if (!seal.target.empty()) return folder / seal.target == path;
    return seal.targetDigest == ArrivalTargetDigest(fs::relative(path, folder).string());
}

// What a restart would replay of arrivals: their sealed pending files and
// their sealed files of the arrival pool.
std::size_t ReplayableArrivalsUnder(const fs::path& folder) {
    return PendingFilesUnder(folder, true).size() + SealedPoolFiles(folder).size();
}

// Where a crash test stops the arrival (the child process dies there).
ArrivalPoint g_crashPoint = ArrivalPoint::FileWritten;

template <class Base>
class CrashAt : public Base {
protected:
    void OnArrivalStep(ArrivalPoint point) override {
        if (point == g_crashPoint) ::raise(SIGKILL);
    }
};

// The final name whose file's sync fails (its sealed file taken away
// just before the sync, once a row's change awaits a file), and whether a
// row's change was made before that.
std::string g_failingSync;
std::atomic<bool> g_rowAwaitedFile{false};

template <class Base>
class SyncFailsOf : public Base {
protected:
    void OnArrivalStep(ArrivalPoint point) override {
        if (point == ArrivalPoint::RowAwaitsFile) g_rowAwaitedFile = true;
        if (point != ArrivalPoint::FileSyncing || g_failingSync.empty()) return;
        const fs::path folder = fs::path(g_failingSync).parent_path();
        std::vector<fs::path> sealed;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (IsPendingFileName(entry.path().string()) && PendingFileTarget(entry.path().string()) == g_failingSync)
                sealed.push_back(entry.path());
        // A file of the arrival pool, sealed for that name.
        const fs::path storage = folder.parent_path();
        for (const auto& [pool, seal] : SealedPoolFiles(storage))
            if (SealLeadsTo(storage, seal, g_failingSync)) sealed.push_back(pool);
        if (sealed.empty()) return;
        for (int n = 0; n < 500 && !g_rowAwaitedFile; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const fs::path& path : sealed) fs::remove(path, ec);
    }
};

// The threads the steps of one arrival ran on; the file's sync is held
// until the row's change awaits it, as on a disk where the sync is the
// longer.
struct StepThreads {
    std::atomic<std::thread::id> fileSynced, rowAwaited, committed;
    void Clear() {
        fileSynced = rowAwaited = committed = std::thread::id();
    }
};
StepThreads g_steps;
std::atomic<bool> g_stepsRowAwaited{false};

template <class Base>
class RecordsStepThreads : public Base {
protected:
    void OnArrivalStep(ArrivalPoint point) override {
        const std::thread::id me = std::this_thread::get_id();
        if (point == ArrivalPoint::RowAwaitsFile) {
            g_steps.rowAwaited = me;
            g_stepsRowAwaited = true;
        }
        if (point == ArrivalPoint::FileWritten) g_steps.committed = me;
        if (point != ArrivalPoint::FileSyncing) return;
        g_steps.fileSynced = me;
        for (int n = 0; n < 500 && !g_stepsRowAwaited; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

// How many names the file of the one arrival in the pool has when its
// sync begins, and how many pending names the folder holds then.
fs::path g_poolFolder;
std::atomic<int> g_linksAtSync{-1}, g_pendingAtSync{-1};

template <class Base>
class NamesAtSync : public Base {
protected:
    void OnArrivalStep(ArrivalPoint point) override {
        if (point != ArrivalPoint::FileSyncing) return;
        const auto sealed = SealedPoolFiles(g_poolFolder);
        g_linksAtSync = sealed.size() == 1 ? static_cast<int>(fs::hard_link_count(sealed.begin()->first)) : -1;
        g_pendingAtSync = static_cast<int>(PendingFilesUnder(g_poolFolder, true).size());
    }
};

}  // namespace

class Arrival : public DatabaseKinds {
protected:
    Identity WithPixels(Identity id, std::uint16_t first) {
        id.firstPixel = first;
        return id;
    }
    // The stored rows of an instance: its file name each.
    std::vector<std::string> FilesOf(const std::string& instance) {
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, instance);
        return Rows(query, kQueryAll, {rec::Filename});
    }
    std::string PathOf(const Identity& id) {
        DICOMDataObject set;
        MakeObject(set, id);
        DICOMRecord record;
        EXPECT_TRUE(SaveToFolder(set, folder.c_str(), true, &record, true));
        return record.GetField(rec::Filename);
    }
    // An arrival whose process is killed at `point` (at FilePlaced the
    // object is acknowledged in all but the answer: its file has its final
    // name, its row is in, its sealed name is kept).
    void ArriveAndDie(ArrivalPoint point, const Identity& id) {
        g_crashPoint = point;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<DICOMDatabase> crashing = MakeDatabase<CrashAt>();
            if (!crashing->Open(folder.c_str(), nullptr, nullptr)) ::_exit(2);
            DICOMDataObject set;
            MakeObject(set, id);
            crashing->AddObject(set, nullptr, false);
            ::_exit(3);  // the arrival never reached the point
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    }
    // A whole sealed file of `id` for `path`, as a crash after the seal
    // leaves it (moved out of the pending file's reach while it goes, then
    // put back); its sealed name, empty when it could not be made.
    std::string LeaveSealedFile(const Identity& id, const std::string& path) {
        std::string sealed;
        {
            DICOMDataObject set;
            MakeObject(set, id);
            DICOMCoder coder;
            PendingFile pending;
            if (!coder.WriteFileUnsynced(path.c_str(), kFilePart10Explicit, &set, true, pending) || !pending.Seal())
                return {};
            sealed = pending.TemporaryPath();
            fs::rename(sealed, sealed + ".kept");
        }
        fs::rename(sealed + ".kept", sealed);
        return sealed;
    }
    // Every row names a file that holds its instance.
    void ExpectEveryRowHasItsFile() {
        DICOMRecord all;
        for (const std::string& row : Rows(all, kQueryAll, {rec::ImgSOPInstUID, rec::Filename})) {
            const std::string instance = row.substr(0, row.find(' ')), file = row.substr(row.find(' ') + 1);
            EXPECT_EQ(Read(file).instance, instance) << row;
        }
    }
};
INSTANTIATE_FOR_EVERY_KIND(Arrival);

// A UID and one that the old file naming cut or shortened to it: each
// object keeps its own file, and each row's file holds that row's pixels.
TEST_P(Arrival, EveryInstanceKeepsItsOwnFile) {
    const std::string uid64 = "1.2.826.0.1.3680043.2.1125.1.1." + std::string(33, '7');
    ASSERT_EQ(uid64.size(), 64u);
    const struct {
        std::string first, second;
    } pairs[] = {{"1.2.826.0.1.3680043.2.1125.1.1.5", "1.2.826.0.1.3680043.2.1125.1.1.5.x"},
                 {"1.2.826.0.1.3680043.2.1125.1.1.6", "1.2.826.0.1.3680043.2.1125.1.1.6."},
                 {uid64, uid64 + "8"}};
    std::uint16_t pixel = 10;
    std::map<std::string, int> expected;
    for (const auto& pair : pairs) {
        for (const std::string& uid : {pair.first, pair.second}) {
            Identity id = ImageOf(1, 1, 1, 1);
            id.instanceUID = uid;
            ASSERT_TRUE(Add(WithPixels(id, pixel))) << uid;
            expected[uid] = pixel;
            pixel += 10;
        }
    }
    for (const auto& [uid, first] : expected) {
        const std::vector<std::string> files = FilesOf(uid);
        ASSERT_EQ(files.size(), 1u) << uid;
        const Content content = Read(files[0]);
        EXPECT_EQ(content.instance, uid.substr(0, 64)) << files[0];
        EXPECT_EQ(content.firstPixel, first) << uid;
    }
}

// A file another instance's row names (a name the old file naming gave
// away) is never replaced; a file no row names is.
TEST_P(Arrival, AFileAnotherInstanceNamesIsNeverReplaced) {
    const Identity mine = ImageOf(1, 1, 1, 1);
    ASSERT_TRUE(Add(WithPixels(mine, 10)));
    const std::string path = PathOf(mine);
    {
        DICOMDatabase::KeepFilesWhileDeleting keep;
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, mine.instanceUID);
        ASSERT_EQ(db->Delete(query), 1);
    }
    Identity other = mine;
    other.instanceUID += ".x";
    DICOMDataObject set;
    MakeObject(set, other);
    DICOMRecord holder;
    holder.LoadFromObject(set, path.c_str());
    ASSERT_TRUE(db->AddRecord(holder, false));

    EXPECT_FALSE(Add(WithPixels(mine, 30)));
    EXPECT_EQ(DICOMDatabase::LastArrival(), ArrivalResult::Refused);
    EXPECT_EQ(Read(path).firstPixel, 10);
    EXPECT_EQ(FilesOf(other.instanceUID), (std::vector<std::string>{path}));
    EXPECT_TRUE(FilesOf(mine.instanceUID).empty());
    EXPECT_TRUE(PendingFilesUnder(folder).empty());

    {
        DICOMDatabase::KeepFilesWhileDeleting keep;
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, other.instanceUID);
        ASSERT_EQ(db->Delete(query), 1);
    }
    ASSERT_TRUE(Add(WithPixels(mine, 30)));
    EXPECT_EQ(FilesOf(mine.instanceUID), (std::vector<std::string>{path}));
    EXPECT_EQ(Read(path).firstPixel, 30);
}

// Associations that store at once wait for one another only over the same
// object: eight send copies of one instance with their own pixels while
// storing objects of their own into the same series. Every store succeeds,
// the instance keeps one row and one file, whole, holding one of the
// copies, and no pending file is left.
TEST_P(Arrival, ConcurrentCopiesOfOneObjectKeepOneRowAndOneWholeFile) {
    const Identity shared = ImageOf(1, 1, 1, 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < 4; ++n) {
                if (!Add(WithPixels(shared, static_cast<std::uint16_t>(100 + t)))) ++failures;
                if (!Add(ImageOf(1, 1, 1, 10 + t * 4 + n))) ++failures;
            }
        });
    for (std::thread& s : senders) s.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<std::string> files = FilesOf(shared.instanceUID);
    ASSERT_EQ(files, (std::vector<std::string>{PathOf(shared)}));
    const int pixel = Read(files[0]).firstPixel;
    EXPECT_TRUE(pixel >= 100 && pixel < 108) << pixel;
    DICOMRecord all;
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 33u);
    EXPECT_TRUE(PendingFilesUnder(folder).empty());
    ExpectEveryRowHasItsFile();
}

// A process killed at each point of an arrival (a new instance, the same
// object again, the object under a corrected name): the next start finds
// no row without its file and no pending file, the earlier copy where
// there was one and the new one where its row was in, and the object can
// be sent again.
TEST_P(Arrival, ACrashAtAnyPointLeavesNoRowWithoutItsFile) {
    const Identity first = ImageOf(1, 1, 1, 1);
    Identity corrected = first;
    corrected.patientName = "CORRECTED^NAME";
    ASSERT_TRUE(Add(WithPixels(ImageOf(2, 1, 1, 1), 5)));
    const struct {
        const char* name;
        bool storedBefore;
        Identity resent;
    } cases[] = {{"new instance", false, first}, {"same object again", true, first}, {"corrected name", true, corrected}};
    for (const auto& c : cases) {
        for (ArrivalPoint point : {ArrivalPoint::FileWritten, ArrivalPoint::FilePlaced, ArrivalPoint::RowCommitted}) {
            SCOPED_TRACE(std::string(c.name) + ", point " + std::to_string(static_cast<int>(point)));
            {
                DICOMRecord query;
                query.SetField(rec::ImgSOPInstUID, first.instanceUID);
                db->Delete(query);
            }
            if (c.storedBefore) {
                ASSERT_TRUE(Add(WithPixels(first, 10)));
            }
            ASSERT_NO_FATAL_FAILURE(ArriveAndDie(point, WithPixels(c.resent, 20)));

            Reopen();
            EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
            ExpectEveryRowHasItsFile();
            const std::vector<std::string> files = FilesOf(first.instanceUID);
            EXPECT_LE(files.size(), 1u);
            if (c.storedBefore) {
                ASSERT_EQ(files.size(), 1u);
            }
            if (!files.empty()) {
                EXPECT_NE(Read(files[0]).firstPixel, -1);
            }
            // Once the row is in, the copy it describes outlives the crash;
            // the corrected name's row changes only after its file is
            // durable, so before that the earlier copy stays as it was.
            if (c.resent.patientName != first.patientName && point == ArrivalPoint::FileWritten) {
                EXPECT_EQ(files, (std::vector<std::string>{PathOf(first)}));
                if (!files.empty()) {
                    EXPECT_EQ(Read(files[0]).firstPixel, 10);
                }
            } else {
                EXPECT_EQ(files, (std::vector<std::string>{PathOf(c.resent)}));
                if (!files.empty()) {
                    EXPECT_EQ(Read(files[0]).firstPixel, 20);
                }
            }
            EXPECT_EQ(FilesOf(ImageOf(2, 1, 1, 1).instanceUID).size(), 1u);

            ASSERT_TRUE(Add(WithPixels(c.resent, 30)));
            const std::vector<std::string> after = FilesOf(first.instanceUID);
            ASSERT_EQ(after, (std::vector<std::string>{PathOf(c.resent)}));
            EXPECT_EQ(Read(after[0]).firstPixel, 30);
        }
    }
}

// A row's change is made while its file is still being synced, and kept
// only once the file is durable: when the file's sync fails after the
// change was made (a new instance, the same object again, beside other
// arrivals), nothing of the change stays, now or after a restart, the
// earlier copy stays as it was, and the others are stored.
TEST_P(Arrival, ARowWhoseFileFailsToBecomeDurableIsNeverKept) {
    const Identity stored = WithPixels(ImageOf(1, 1, 1, 1), 10);
    ASSERT_TRUE(Add(stored));
    const struct {
        const char* what;
        Identity failing;
        int others;
    } cases[] = {{"new instance", WithPixels(ImageOf(2, 1, 1, 1), 20), 0},
                 {"same object again", WithPixels(stored, 20), 0},
                 {"beside other arrivals", WithPixels(ImageOf(3, 1, 1, 1), 20), 6}};
    int next = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.reset();
        db = MakeDatabase<SyncFailsOf>();
        ASSERT_TRUE(db->Open(folder.c_str(), nullptr, nullptr));
        const std::string path = PathOf(c.failing);
        const bool storedBefore = fs::exists(path);
        g_failingSync = path;
        g_rowAwaitedFile = false;
        std::atomic<int> othersFailed{0};
        std::vector<Identity> others;
        for (int n = 0; n < c.others; ++n) others.push_back(ImageOf(4, 1, 1, ++next));
        std::vector<std::thread> senders;
        for (const Identity& other : others)
            senders.emplace_back([&, other] {
                if (!Add(other)) ++othersFailed;
            });
        EXPECT_FALSE(Add(c.failing));
        for (std::thread& s : senders) s.join();
        g_failingSync.clear();
        EXPECT_TRUE(g_rowAwaitedFile.load());
        EXPECT_EQ(othersFailed.load(), 0);
        ASSERT_TRUE(db->Storage().MakeArrivalsDurable());
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "at once" : "after a restart");
            EXPECT_EQ(FilesOf(c.failing.instanceUID),
                      storedBefore ? std::vector<std::string>{path} : std::vector<std::string>{});
            EXPECT_EQ(fs::exists(path), storedBefore);
            if (storedBefore) {
                EXPECT_EQ(Read(path).firstPixel, 10);
            }
            for (const Identity& other : others) EXPECT_EQ(FilesOf(other.instanceUID), (std::vector<std::string>{PathOf(other)}));
            EXPECT_EQ(FilesOf(stored.instanceUID), (std::vector<std::string>{PathOf(stored)}));
            EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
            ExpectEveryRowHasItsFile();
            Reopen();
        }
        ASSERT_TRUE(Add(c.failing));
        EXPECT_EQ(Read(path).firstPixel, 20);
        if (storedBefore) {
            ASSERT_TRUE(Add(stored));
        }
    }
}

// An arrival's own thread writes and syncs its file while its row's
// statements run on another; when the row is ready first, the commit is
// made on the arrival's thread right after its file's sync, with no other
// thread woken for it (a new instance, the same object again).
TEST_P(Arrival, TheRowReadyFirstIsCommittedOnTheArrivalsThreadAfterItsFile) {
    const Identity stored = WithPixels(ImageOf(1, 1, 1, 1), 10);
    ASSERT_TRUE(Add(stored));
    db.reset();
    db = MakeDatabase<RecordsStepThreads>();
    ASSERT_TRUE(db->Open(folder.c_str(), nullptr, nullptr));
    const struct {
        const char* what;
        Identity arriving;
    } cases[] = {{"new instance", WithPixels(ImageOf(2, 1, 1, 1), 20)}, {"same object again", WithPixels(stored, 30)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_steps.Clear();
        g_stepsRowAwaited = false;
        ASSERT_TRUE(Add(c.arriving));
        const std::thread::id me = std::this_thread::get_id();
        EXPECT_TRUE(g_stepsRowAwaited.load());
        EXPECT_EQ(g_steps.fileSynced.load(), me);
        EXPECT_NE(g_steps.rowAwaited.load(), me);
        EXPECT_EQ(g_steps.committed.load(), me);
        EXPECT_EQ(Read(PathOf(c.arriving)).firstPixel, c.arriving.firstPixel);
        EXPECT_EQ(FilesOf(c.arriving.instanceUID), (std::vector<std::string>{PathOf(c.arriving)}));
    }
}

// Arrivals that share one commit leave every row, count and value as the
// same arrivals one after another do: new images into a stored series (a
// value given by some and left blank by others, a modality that a later
// image gives otherwise, another patient name), into a second stored
// series and back, into a new series, into another study, and an object
// already stored.
TEST_P(Arrival, ArrivalsSharingACommitLeaveTheRowsTheyWouldOneByOne) {
    if (GetParam() == Kind::File) GTEST_SKIP() << "the flat record file appends rows";
    auto with = [](Identity id, auto change) {
        change(id);
        return id;
    };
    const std::vector<Identity> before = {ImageOf(1, 1, 1, 1), ImageOf(1, 1, 2, 1), ImageOf(1, 2, 1, 1)};
    const Identity first = ImageOf(1, 1, 1, 2);
    const std::vector<Identity> group = {
        ImageOf(1, 1, 1, 3),
        with(ImageOf(1, 1, 1, 4), [](Identity& id) { id.accession = "A7"; }),
        with(ImageOf(1, 1, 1, 5), [](Identity& id) { id.modality = "DX"; }),
        ImageOf(1, 1, 2, 2),
        with(ImageOf(1, 1, 1, 6), [](Identity& id) { id.studyDate = "20240105"; }),
        ImageOf(1, 1, 3, 1),
        with(ImageOf(1, 1, 1, 7), [](Identity& id) { id.retrieveAE = "ARCHIVE"; }),
        ImageOf(1, 1, 1, 1),
        ImageOf(1, 2, 1, 2),
        with(ImageOf(1, 1, 1, 8), [](Identity& id) { id.patientName = "PATIENT1^OTHER"; }),
        ImageOf(1, 1, 2, 3),
    };
    auto recordOf = [this](const Identity& id) {
        DICOMDataObject set;
        MakeObject(set, id);
        DICOMRecord record;
        EXPECT_TRUE(SaveToFolder(set, folder.c_str(), true, &record, true));
        return record;
    };
    // A store whose file is durable already.
    auto store = [this](DICOMRecord record) {
        std::vector<std::string> superseded;
        ArrivalRow row(record, superseded);
        row.FileEnded(true);
        db->Index().StoreArrivalRecord(row);
        return db->Index().AwaitArrivalRecord(row);
    };
    // Every row of every level, each field.
    auto tables = [this] {
        std::vector<std::string> rows;
        for (int level = kLevelPatient; level <= kLevelImage; ++level) {
            DICOMRecord query;
            if (level < kLevelImage) query.SetLevel(level);
            Array<DICOMRecord> found;
            db->FindRecords(query, found, level < kLevelImage ? kQueryDistinct : kQueryAll, 0);
            for (auto* node = found.First(); node; node = node->next) {
                std::string row = std::to_string(level);
                for (int f = 0; f <= rec::Filename; ++f) row += std::string("|") + node->element.GetField(f);
                rows.push_back(row);
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (const Identity& id : before) ASSERT_TRUE(store(recordOf(id)));

    // The first arrival's file is held until every other has come to wait
    // for the next commit: they then share it.
    std::mutex lock;
    std::vector<std::size_t> order;
    std::set<std::thread::id> committers;
    std::atomic<std::size_t> started{0};
    DICOMRecord firstRecord = recordOf(first);
    std::vector<std::string> firstSuperseded;
    ArrivalRow firstRow(firstRecord, firstSuperseded);
    db->Index().StoreArrivalRecord(firstRow);
    std::vector<std::thread> senders;
    for (std::size_t n = 0; n < group.size(); ++n)
        senders.emplace_back([&, n] {
            DICOMRecord record = recordOf(group[n]);
            std::vector<std::string> superseded;
            ArrivalRow row(record, superseded);
            row.awaitingFile = [&, n] {
                std::lock_guard hold(lock);
                order.push_back(n);
            };
            row.committing = [&] {
                std::lock_guard hold(lock);
                committers.insert(std::this_thread::get_id());
            };
            row.FileEnded(true);
            ++started;
            db->Index().StoreArrivalRecord(row);
            EXPECT_TRUE(db->Index().AwaitArrivalRecord(row));
        });
    while (started < group.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    firstRow.FileEnded(true);
    EXPECT_TRUE(db->Index().AwaitArrivalRecord(firstRow));
    for (std::thread& sender : senders) sender.join();
    ASSERT_EQ(order.size(), group.size());
    EXPECT_EQ(committers.size(), 1u) << "the arrivals did not share one commit";
    const std::vector<std::string> shared = tables();

    db->Index().Clear();
    ASSERT_TRUE(tables().empty());
    for (const Identity& id : before) ASSERT_TRUE(store(recordOf(id)));
    ASSERT_TRUE(store(recordOf(first)));
    for (std::size_t n : order) ASSERT_TRUE(store(recordOf(group[n])));
    EXPECT_EQ(shared, tables());
    // What the rows say, beyond their being alike.
    DICOMRecord series;
    series.SetField(rec::SerInstUID, ImageOf(1, 1, 1, 1).seriesUID);
    EXPECT_EQ(Rows(series, kQueryAll, {rec::SerNumImages}), std::vector<std::string>(8, "8"));
    DICOMRecord study;
    study.SetField(rec::StInstUID, ImageOf(1, 1, 1, 1).studyUID);
    EXPECT_EQ(Rows(study, kQueryAll, {rec::StNumImages, rec::StAccessionNum}),
              std::vector<std::string>(12, "12 A7"));
}

// A new image of a stored series leaves out of its series' and study's
// UPDATE the indexed values the rows hold already (fewer pages a commit):
// a value it changes is still written.
TEST_P(Arrival, ANewImageOfAStoredSeriesStillChangesTheIndexedValuesItGives) {
    if (GetParam() == Kind::File) GTEST_SKIP() << "the flat record file keeps each image's own row";
    auto store = [this](Identity id) {
        DICOMDataObject set;
        MakeObject(set, id);
        DICOMRecord record;
        EXPECT_TRUE(SaveToFolder(set, folder.c_str(), true, &record, true));
        std::vector<std::string> superseded;
        return db->Index().StoreRecord(record, false, superseded);
    };
    auto dateOf = [this](const std::string& study) {
        DICOMRecord query;
        query.SetField(rec::StInstUID, study);
        Array<DICOMRecord> found;
        db->FindRecords(query, found, kQueryAll, 0);
        std::vector<std::string> dates;
        for (auto* node = found.First(); node; node = node->next) {
            std::string date;
            node->element.FormatStudyDate(date, true);
            dates.push_back(date);
        }
        return dates;
    };
    Identity id = ImageOf(1, 1, 1, 1);
    ASSERT_TRUE(store(id));
    id = ImageOf(1, 1, 1, 2);
    id.studyDate = "20240105";
    ASSERT_TRUE(store(id));
    EXPECT_EQ(dateOf(id.studyUID), std::vector<std::string>(2, "20240105"));
    id = ImageOf(1, 1, 1, 3);
    id.studyDate = "20240105";
    ASSERT_TRUE(store(id));
    id = ImageOf(1, 1, 1, 4);
    ASSERT_TRUE(store(id));
    EXPECT_EQ(dateOf(id.studyUID), std::vector<std::string>(4, "20240102"));
    DICOMRecord series;
    series.SetField(rec::SerInstUID, id.seriesUID);
    EXPECT_EQ(Rows(series, kQueryAll, {rec::SerNumImages, rec::StNumImages}), std::vector<std::string>(4, "4 4"));
}

// A power cut can keep a row on disk while its file's new name is lost:
// the next start removes the row (nobody heard of the object) and the
// pending file, and leaves the rest.
TEST_P(Arrival, ARowWhoseFileNeverTookItsNameIsRemovedOnOpen) {
    const Identity lost = ImageOf(1, 1, 1, 1), kept = ImageOf(1, 1, 1, 2);
    ASSERT_TRUE(Add(lost));
    ASSERT_TRUE(Add(kept));
    const std::string path = PathOf(lost);
    fs::rename(path, path + ".tmp123-4-5");
    Reopen();
    EXPECT_TRUE(FilesOf(lost.instanceUID).empty());
    EXPECT_EQ(FilesOf(kept.instanceUID), (std::vector<std::string>{PathOf(kept)}));
    EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
    ExpectEveryRowHasItsFile();
}

// A new object is acknowledged before its file's name and its row are
// surely on disk: its file, sealed under a temporary name that carries its
// length and digest, takes its name at the next start when it is whole,
// over its row or with its row made again from the file (a power cut took
// the row). A sealed file cut short goes (with the row).
TEST_P(Arrival, ASealedFileTakesItsNameOnOpenWhenWhole) {
    const struct {
        const char* what;
        bool rowIn, whole;
    } cases[] = {{"whole, row in", true, true}, {"cut short, row in", true, false}, {"whole, no row", false, true}};
    int image = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Identity id = WithPixels(ImageOf(1, 1, 1, ++image), 40);
        const std::string path = PathOf(id);
        if (c.rowIn) {
            ASSERT_TRUE(Add(id));
            fs::remove(path);
        }
        const std::string sealed = LeaveSealedFile(id, path);
        ASSERT_FALSE(sealed.empty());
        if (!c.whole) fs::resize_file(sealed, fs::file_size(sealed) - 100);
        Reopen();
        EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
        ExpectEveryRowHasItsFile();
        if (c.whole) {
            EXPECT_EQ(FilesOf(id.instanceUID), (std::vector<std::string>{path}));
            EXPECT_EQ(Read(path).firstPixel, 40);
        } else {
            EXPECT_TRUE(FilesOf(id.instanceUID).empty());
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

// A file is sealed before the arrival's checks have said whether it may
// take its name, so a crash can leave a whole sealed file whose name a row
// of another object holds (another instance's file under a name the old
// naming gave away; the same instance stored for another study): it never
// takes that name at the next start, and the stored file stays.
TEST_P(Arrival, ASealedFileNeverTakesTheNameOfAnotherObjectsRow) {
    for (int holderKind = 0; holderKind < 2; ++holderKind) {
        SCOPED_TRACE(holderKind == 0 ? "another instance" : "the same instance, another study");
        const Identity mine = WithPixels(ImageOf(1, 1, 1, holderKind + 1), 40);
        Identity holderId = mine;
        if (holderKind == 0) holderId.instanceUID += ".5";
        else holderId.studyUID += ".9", holderId.seriesUID = holderId.studyUID + ".1";
        const std::string path = PathOf(mine);
        {
            DICOMDataObject set;
            MakeObject(set, WithPixels(holderId, 10));
            DICOMRecord holder;
            holder.LoadFromObject(set, path.c_str());
            fs::create_directories(fs::path(path).parent_path());
            ASSERT_TRUE(set.SaveFile(path.c_str(), true));
            ASSERT_TRUE(db->AddRecord(holder, false));
        }
        const std::string sealed = LeaveSealedFile(mine, path);
        ASSERT_FALSE(sealed.empty());
        Reopen();
        EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
        EXPECT_EQ(Read(path).firstPixel, 10);
        EXPECT_EQ(Read(path).instance, holderId.instanceUID);
        EXPECT_EQ(FilesOf(holderId.instanceUID), (std::vector<std::string>{path}));
    }
}

// The rows of an object removed as a power cut would lose its last
// commits: straight from the tables or the record file, its file kept.
void LoseRowsOf(DICOMDatabase& db, Kind kind, const Identity& id) {
    if (kind == Kind::File) {
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, id.instanceUID);
        std::vector<std::string> kept;
        ASSERT_GE(db.RewriteRecordFile(query, nullptr, false, false, &kept), 1);
        return;
    }
    ASSERT_TRUE(db.ExecuteSQL(("DELETE FROM Img WHERE ImgSOPInstUID = '" + id.instanceUID + "'").c_str()));
    ASSERT_TRUE(db.ExecuteSQL(("DELETE FROM Ser WHERE SerInstUID = '" + id.seriesUID + "'").c_str()));
    ASSERT_TRUE(db.ExecuteSQL(("DELETE FROM St WHERE StInstUID = '" + id.studyUID + "'").c_str()));
    ASSERT_TRUE(db.ExecuteSQL(("DELETE FROM Pat WHERE PatID = '" + id.patientID + "'").c_str()));
}

// The row of an acknowledged object is committed but not synced, and its
// file keeps its sealed name beside its final one until the row is surely
// on disk: when a power cut loses the row (and perhaps the final name),
// the next start makes the row again from the sealed file, which takes its
// name. The row never goes in before the file is durable: a crash just
// after the file's sync leaves no row at all, and the next start makes it.
TEST_P(Arrival, AnAcknowledgedObjectWhoseRowAPowerCutLostIsMadeAgainOnOpen) {
    const Identity durable = WithPixels(ImageOf(1, 1, 1, 1), 10);
    ASSERT_TRUE(Add(durable));
    const struct {
        const char* what;
        ArrivalPoint point;
        bool loseRow, loseName, madeUpName;
    } cases[] = {{"row and final name lost", ArrivalPoint::FilePlaced, true, true, false},
                 {"row lost, final name kept", ArrivalPoint::FilePlaced, true, false, false},
                 {"killed once the file was durable", ArrivalPoint::FileWritten, false, false, false},
                 // A UID that cannot name a file: the name is made up, and
                 // no restart could make it again from the object.
                 {"a made-up file name, row and final name lost", ArrivalPoint::FilePlaced, true, true, true}};
    int patient = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Identity id = WithPixels(ImageOf(++patient, 1, 1, 1), 20);
        if (c.madeUpName) id.instanceUID += ".A1";
        std::string path = c.madeUpName ? std::string() : PathOf(id);
        ASSERT_NO_FATAL_FAILURE(ArriveAndDie(c.point, id));
        ASSERT_EQ(ReplayableArrivalsUnder(folder), 1u);
        if (c.point == ArrivalPoint::FileWritten) {
            EXPECT_TRUE(FilesOf(id.instanceUID).empty());
        } else {
            if (c.madeUpName) {
                ASSERT_EQ(FilesOf(id.instanceUID).size(), 1u);
                path = FilesOf(id.instanceUID).front();
                ASSERT_TRUE(DICOMObject::IsMadeUpFileName(fs::path(path).filename().string())) << path;
            }
            ASSERT_EQ(FilesOf(id.instanceUID), (std::vector<std::string>{path}));
        }
        if (c.loseRow) LoseRowsOf(*db, GetParam(), id);
        if (c.loseName) fs::remove(path);
        Reopen();
        EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
        EXPECT_EQ(FilesOf(id.instanceUID), (std::vector<std::string>{path}));
        EXPECT_EQ(Read(path).firstPixel, 20);
        EXPECT_EQ(FilesOf(durable.instanceUID), (std::vector<std::string>{PathOf(durable)}));
        ExpectEveryRowHasItsFile();
    }
}

// A deletion or a change of a stored object comes after the durability
// point of the arrivals before it, and a deleted file's sealed name goes
// (durably) before its row: no later start brings back what was deleted,
// or the copy from before a change, even when the process dies just after.
TEST_P(Arrival, ADeletedOrChangedObjectIsNeverBroughtBackOnOpen) {
    for (bool deleting : {true, false}) {
        SCOPED_TRACE(deleting ? "deleted" : "changed");
        const Identity id = WithPixels(ImageOf(deleting ? 1 : 2, 1, 1, 1), 20);
        const std::string path = PathOf(id);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<DICOMDatabase> dying = MakeDatabase();
            if (!dying->Open(folder.c_str(), nullptr, nullptr)) ::_exit(2);
            DICOMDataObject set;
            MakeObject(set, id);
            if (!dying->AddObject(set, nullptr, false)) ::_exit(4);
            DICOMRecord keys;
            keys.SetField(rec::ImgSOPInstUID, id.instanceUID);
            DICOMRecord values;
            values.SetField(rec::PatName, "CHANGED^NAME");
            if (deleting ? dying->Delete(keys) != 1 : dying->ModifyObjects(keys, values, false) != 1) ::_exit(5);
            // Nothing of the arrival is left to replay.
            if (!PendingFilesUnder(folder, true).empty()) ::_exit(6);
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
        Reopen();
        EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
        if (deleting) {
            EXPECT_TRUE(FilesOf(id.instanceUID).empty());
            EXPECT_FALSE(fs::exists(path));
        } else {
            DICOMRecord query;
            query.SetField(rec::ImgSOPInstUID, id.instanceUID);
            EXPECT_EQ(Rows(query, kQueryAll, {rec::PatName}), (std::vector<std::string>{"CHANGED^NAME"}));
            DICOMRecord header;
            ASSERT_TRUE(header.LoadFromFile(path.c_str()));
            EXPECT_STREQ(header.GetField(rec::PatName), "CHANGED^NAME");
        }
    }
}

// Eight senders store while another thread takes durability points and
// deletes nothing in between: every object keeps its row and its file,
// each point leaves the sealed names of what it made durable, and the
// next start finds nothing to replay.
TEST_P(Arrival, ConcurrentArrivalsWithDurabilityPointsBetweenLoseNothing) {
    std::atomic<int> failures{0};
    std::atomic<bool> sending{true};
    std::thread points([&] {
        DICOMRecord nothing;
        nothing.SetField(rec::ImgSOPInstUID, "1.2.3.999");
        while (sending.load()) {
            db->Storage().MakeArrivalsDurable();
            db->Delete(nothing);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < 12; ++n)
                if (!Add(WithPixels(ImageOf(1 + t % 2, 1, 1, 100 + t * 12 + n), static_cast<std::uint16_t>(t * 12 + n))))
                    ++failures;
        });
    for (std::thread& s : senders) s.join();
    sending = false;
    points.join();
    EXPECT_EQ(failures.load(), 0);
    DICOMRecord all;
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 96u);
    ExpectEveryRowHasItsFile();
    EXPECT_TRUE(PendingFilesUnder(folder).empty());
    ASSERT_TRUE(db->Storage().MakeArrivalsDurable());
    EXPECT_EQ(db->Storage().SealedArrivalCount(), 0u);
    EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
    Reopen();
    EXPECT_EQ(Rows(all, kQueryAll, {rec::ImgSOPInstUID}).size(), 96u);
    ExpectEveryRowHasItsFile();
}

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// An acknowledged arrival's file lives in the arrival pool, sealed in an
// attribute, beside its final name: when a power cut takes its row, its
// final name and its sealed name, the next start places it from the pool
// and makes its row again. A pool file cut short or with a byte changed is
// never placed (and goes); one whose seal names a place outside the
// database (an absolute path, "..", a study folder that is a link out of
// it) is never placed and stays, logged.
TEST_P(Arrival, APoolFileIsPlacedOnOpenOnlyWhenWholeAndInside) {
    testing_support::TempFolder outside("outside");
    fs::create_directories(outside / "away");
    DICOMViewLog log;
    log.SetPath((outside / "server.log").string());
    SetServerLog(&log);
    // A target: a seal of the earlier form naming it instead; "other": a
    // seal of the present form made for another name.
    const struct {
        const char* what;
        std::string target;  // empty: as written
        int cut = 0, changedByte = -1;
        bool placed = false, stays = false;
    } cases[] = {{"whole", "", 0, -1, true, false},
                 {"cut short", "", 100, -1, false, false},
                 {"a byte changed", "", 0, 500, false, false},
                 {"sealed for another name", "other", 0, -1, false, true},
                 {"the earlier form, inside", "inside", 0, -1, true, false},
                 {"an absolute target", (outside / "away" / "x.dcm").string(), 0, -1, false, true},
                 {"a target with ..", fs::relative(outside / "away" / "x.dcm", folder).string(), 0, -1, false, true},
                 {"a target through a link", "linked/x.dcm", 0, -1, false, true}};
    fs::create_directory_symlink(outside / "away", fs::path(folder) / "linked");
    int patient = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Identity id = WithPixels(ImageOf(++patient, 1, 1, 1), 20);
        const std::string path = PathOf(id);
        ASSERT_NO_FATAL_FAILURE(ArriveAndDie(ArrivalPoint::FilePlaced, id));
        const auto sealed = SealedPoolFiles(folder);
        ASSERT_EQ(sealed.size(), 1u);
        const std::string pool = sealed.begin()->first;
        // The seal of the present form: short enough for the inode's own
        // room (ext4, 256-byte inodes: 60 bytes of value beside its name).
        EXPECT_TRUE(sealed.begin()->second.target.empty());
        EXPECT_TRUE(SealLeadsTo(folder, sealed.begin()->second, path));
        char value[256];
        EXPECT_LE(::getxattr(pool.c_str(), kArrivalSealAttribute, value, sizeof value), 60);
        EXPECT_TRUE(fs::equivalent(pool, path));
        // The power cut: row, final name and sealed name lost.
        LoseRowsOf(*db, GetParam(), id);
        fs::remove(path);
        for (const std::string& pending : PendingFilesUnder(folder, true)) fs::remove(pending);
        if (c.cut) fs::resize_file(pool, fs::file_size(pool) - c.cut);
        if (c.changedByte >= 0) {
            std::fstream bytes(pool, std::ios::in | std::ios::out | std::ios::binary);
            bytes.seekg(c.changedByte);
            const char was = static_cast<char>(bytes.get());
            bytes.seekp(c.changedByte);
            bytes.put(static_cast<char>(~was));
        }
        if (!c.target.empty()) {
            ArrivalSeal seal = sealed.begin()->second;
            if (c.target == "other") ++seal.targetDigest;
            else seal.target = c.target == "inside" ? fs::relative(path, folder).string() : c.target;
            const std::string text = FormatArrivalSeal(seal);
            ASSERT_EQ(::setxattr(pool.c_str(), kArrivalSealAttribute, text.data(), text.size(), 0), 0);
        }
        Reopen();
        EXPECT_EQ(FilesOf(id.instanceUID), c.placed ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_EQ(fs::exists(path), c.placed);
        if (c.placed) {
            EXPECT_EQ(Read(path).firstPixel, 20);
        }
        EXPECT_EQ(fs::exists(pool), c.stays);
        EXPECT_FALSE(fs::exists(outside / "away" / "x.dcm"));
        EXPECT_FALSE(fs::exists(outside / "x.dcm"));
        EXPECT_EQ(SealedPoolFiles(folder).size(), c.stays ? 1u : 0u);
        if (c.stays) {
            EXPECT_NE(ReadText(outside / "server.log").find(pool), std::string::npos);
            fs::remove(pool);
        }
        EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
        ExpectEveryRowHasItsFile();
    }
    SetServerLog(nullptr);
}

// A pool arrival's file has its pool name alone when its sync begins:
// on ext4 without a journal a name made before the sync is written with
// it (its folder's block and inode), a wait more for the sender. It takes
// its final name only after, as a second name, and never a pending one.
TEST_P(Arrival, APoolArrivalsFileHasOnlyItsPoolNameWhenItsSyncBegins) {
    db.reset();
    db = MakeDatabase<NamesAtSync>();
    ASSERT_TRUE(db->Open(folder.c_str(), nullptr, nullptr));
    g_poolFolder = folder;
    g_linksAtSync = g_pendingAtSync = -1;
    const Identity id = WithPixels(ImageOf(1, 1, 1, 1), 20);
    ASSERT_TRUE(Add(id));
    EXPECT_EQ(g_linksAtSync.load(), 1);
    EXPECT_EQ(g_pendingAtSync.load(), 0);
    EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
    EXPECT_EQ(Read(PathOf(id)).firstPixel, 20);
    ASSERT_TRUE(db->Storage().MakeArrivalsDurable());
    EXPECT_TRUE(SealedPoolFiles(folder).empty());
    EXPECT_EQ(fs::hard_link_count(PathOf(id)), 1u);
}

// A stored file that goes takes its names in the arrival pool with it
// first: an object stored again under a corrected patient name (its
// earlier file removed at once, before any durability point) never comes
// back under its earlier name, even when the process dies just after.
TEST_P(Arrival, ARemovedFilesPoolNameNeverBringsItBack) {
    // The moment wanted is before the durability point the first arrival
    // starts the clock of: on a loaded machine the two stores can outlast
    // it, and the child then tells so (6) and the next object tries again.
    constexpr int kPointCameFirst = 6;
    Identity first, corrected;
    int status = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        first = WithPixels(ImageOf(attempt, 1, 1, 1), 20);
        corrected = WithPixels(first, 30);
        corrected.patientName = "CORRECTED^NAME";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<DICOMDatabase> dying = MakeDatabase();
            if (!dying->Open(folder.c_str(), nullptr, nullptr)) ::_exit(2);
            for (const Identity& id : {first, corrected}) {
                DICOMDataObject set;
                MakeObject(set, id);
                if (!dying->AddObject(set, nullptr, false)) ::_exit(4);
            }
            // Only the corrected copy is sealed in the pool.
            const auto sealed = SealedPoolFiles(folder);
            if (sealed.empty()) ::_exit(kPointCameFirst);
            if (sealed.size() != 1 || !SealLeadsTo(folder, sealed.begin()->second, PathOf(corrected)))
                ::_exit(5);
            ::raise(SIGKILL);
        }
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != kPointCameFirst) break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    Reopen();
    EXPECT_EQ(FilesOf(first.instanceUID), (std::vector<std::string>{PathOf(corrected)}));
    EXPECT_FALSE(fs::exists(PathOf(first)));
    EXPECT_EQ(Read(PathOf(corrected)).firstPixel, 30);
    EXPECT_TRUE(SealedPoolFiles(folder).empty());
    EXPECT_TRUE(PendingFilesUnder(folder, true).empty());
}

// Where the file system keeps no extended attributes, stores go the way
// without the pool (a sealed name synced with its folder): from the first
// refusal on, for the life of the process, said once in the server log,
// and what a crash leaves is placed on open as before.
TEST_P(Arrival, WithoutExtendedAttributesStoresGoTheWayWithoutThePool) {
    testing_support::TempFolder logs("logs");
    DICOMViewLog log;
    log.SetPath((logs / "server.log").string());
    SetServerLog(&log);
    struct Accept {
        ~Accept() { RefuseArrivalSeals(false); }
    } accept;
    RefuseArrivalSeals(true);
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(Add(WithPixels(ImageOf(1, 1, 1, n), static_cast<std::uint16_t>(n)))) << n;
    EXPECT_TRUE(SealedPoolFiles(folder).empty());
    const std::string text = ReadText(logs / "server.log");
    const std::string said = "keeps no extended attributes";
    ASSERT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find(said), text.rfind(said)) << text;
    // A start on such a file system makes no pool at all.
    Reopen();
    std::vector<std::string> pool;
    for (const auto& entry : fs::directory_iterator(folder))
        if (IsArrivalPoolName(entry.path().string())) pool.push_back(entry.path().string());
    EXPECT_TRUE(pool.empty());
    const Identity crashed = WithPixels(ImageOf(2, 1, 1, 1), 40);
    ASSERT_NO_FATAL_FAILURE(ArriveAndDie(ArrivalPoint::FilePlaced, crashed));
    EXPECT_EQ(PendingFilesUnder(folder, true).size(), 1u);
    LoseRowsOf(*db, GetParam(), crashed);
    fs::remove(PathOf(crashed));
    Reopen();
    EXPECT_EQ(FilesOf(crashed.instanceUID), (std::vector<std::string>{PathOf(crashed)}));
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(Read(PathOf(ImageOf(1, 1, 1, n))).firstPixel, n);
    ExpectEveryRowHasItsFile();
    SetServerLog(nullptr);
}

namespace {

// Bytes this process has read through read() and its kin.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A flat record file of `count` stored patients, one image each, written
// as another program would have left it.
bool WriteStoredRows(const fs::path& folder, int count) {
    platform::FilePtr rows(std::fopen((folder / "dbaseRec.dat").c_str(), "wb"));
    if (!rows) return false;
    for (int p = 1; p <= count; ++p) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(p, 1, 1, 1));
        DICOMRecord row;
        row.LoadFromObject(set, (folder / ("stored" + std::to_string(p) + ".dcm")).c_str());
        if (!row.Serialize(rows.get(), false)) return false;
    }
    return true;
}

}  // namespace

// The flat record file is read whole once, for its index, not at every
// arrival (50 senders into a file of 5 000 rows once took 900 s for a third
// of their objects); a file another process wrote to is read again.
TEST(FlatFileArrivals, ReadTheRowsOfTheirInstanceOnly) {
    testing_support::TempFolder temp("flatindex");
    const fs::path folder = temp / "db";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteStoredRows(folder, 3000));
    const long long fileSize = static_cast<long long>(fs::file_size(folder / "dbaseRec.dat"));
    DICOMDatabase db;
    ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    for (int n = 1; n <= 100; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(5000, 1, 1, n));
        ASSERT_TRUE(db.AddObject(set, nullptr, false));
    }
    EXPECT_LT(BytesRead() - before, 2 * fileSize);

    // Another writer of the folder (a second program on the same database).
    DICOMDatabase other;
    ASSERT_TRUE(other.Open(folder.c_str(), nullptr, nullptr));
    DICOMDataObject fromOther;
    MakeObject(fromOther, ImageOf(6000, 1, 1, 1));
    ASSERT_TRUE(other.AddObject(fromOther, nullptr, false));
    DICOMDataObject again;
    MakeObject(again, ImageOf(6000, 1, 1, 1));
    ASSERT_TRUE(db.AddObject(again, nullptr, false));
    DICOMRecord query;
    query.SetField(rec::ImgSOPInstUID, ImageOf(6000, 1, 1, 1).instanceUID);
    Array<DICOMRecord> found;
    db.FindRecords(query, found, kQueryAll, 0);
    EXPECT_EQ(found.Count(), 1u);
    DICOMRecord all;
    db.FindRecords(all, found, kQueryAll, 0);
    EXPECT_EQ(found.Count(), 3101u);
}

// Arrivals at the same moment share one append and one sync of the flat
// record file: eight senders of new objects beside one re-sending an
// object already stored (whose rows are rewritten once). Each is told its own result, every row lands
// once, and the index of where rows lie follows the grouped appends (the
// file is not read whole again).
TEST(FlatFileArrivals, ConcurrentNewRowsAreAppendedTogetherEachWithItsOwnResult) {
    testing_support::TempFolder temp("flatgroup");
    const fs::path folder = temp / "db";
    fs::create_directories(folder);
    ASSERT_TRUE(WriteStoredRows(folder, 2000));
    const long long fileSize = static_cast<long long>(fs::file_size(folder / "dbaseRec.dat"));
    DICOMDatabase db;
    ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
    DICOMDataObject first;
    MakeObject(first, ImageOf(5000, 1, 1, 1000));
    ASSERT_TRUE(db.AddObject(first, nullptr, false));
    const long long before = BytesRead();
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 9; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < (t == 8 ? 1 : 12); ++n) {
                DICOMDataObject set;
                MakeObject(set, t == 8 ? ImageOf(5000, 1, 1, 1000) : ImageOf(5000, 1, 1 + t, n + 1));
                if (!db.AddObject(set, nullptr, false)) ++failures;
            }
        });
    for (std::thread& s : senders) s.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LT(BytesRead() - before, 2 * fileSize);
    for (int t = 0; t < 8; ++t)
        for (int n = 0; n < 12; ++n) {
            DICOMRecord query;
            query.SetField(rec::ImgSOPInstUID, ImageOf(5000, 1, 1 + t, n + 1).instanceUID);
            Array<DICOMRecord> found;
            db.FindRecords(query, found, kQueryAll, 0);
            ASSERT_EQ(found.Count(), 1u) << t << " " << n;
        }
    DICOMDatabase reopened;
    ASSERT_TRUE(reopened.Open(folder.c_str(), nullptr, nullptr));
    DICOMRecord all;
    Array<DICOMRecord> rows;
    reopened.FindRecords(all, rows, kQueryAll, 0);
    EXPECT_EQ(rows.Count(), 2000u + 1 + 8 * 12);
}

// A group whose append fails (the disk fills up part-way through it) is
// cut back and each row appended alone: the stores told they succeeded
// are exactly the rows the file keeps, and no row is cut.
TEST(FlatFileArrivals, AFailedGroupFallsBackToOneRowAtATime) {
    testing_support::TempFolder temp("flatgroupfail");
    const fs::path folder = temp / "db";
    DICOMDatabase db;
    ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
    for (int n = 1; n <= 8; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(1, 1, 1, n));
        ASSERT_TRUE(db.AddObject(set, nullptr, false));
    }
    const auto size = fs::file_size(folder / "dbaseRec.dat");
    const auto row = size / 8;
    std::vector<int> stored(8, -1);
    {
        // Room for the objects' files and for three more rows.
        struct rlimit limit {}, saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        limit.rlim_cur = size + 3 * row + row / 2;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::thread> senders;
        for (int t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                DICOMDataObject set;
                MakeObject(set, ImageOf(2, 1, 1, t + 1));
                stored[t] = db.AddObject(set, nullptr, false) ? 1 : 0;
            });
        for (std::thread& s : senders) s.join();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(std::count(stored.begin(), stored.end(), 1), 3);
    DICOMDatabase reopened;
    ASSERT_TRUE(reopened.Open(folder.c_str(), nullptr, nullptr));
    for (int t = 0; t < 8; ++t) {
        DICOMRecord query;
        query.SetField(rec::ImgSOPInstUID, ImageOf(2, 1, 1, t + 1).instanceUID);
        Array<DICOMRecord> found;
        reopened.FindRecords(query, found, kQueryAll, 0);
        EXPECT_EQ(found.Count(), static_cast<std::size_t>(stored[t])) << t;
    }
    DICOMRecord all;
    Array<DICOMRecord> rows;
    reopened.FindRecords(all, rows, kQueryAll, 0);
    EXPECT_EQ(rows.Count(), 11u);
}

// A row whose append to the flat record file fails half-way (the disk
// fills up between the object's file and its row) is cut back out: the
// rows after it stay readable.
TEST(FlatFileArrivals, AFailedAppendLeavesNoCutRow) {
    testing_support::TempFolder temp("flatappend");
    const fs::path folder = temp / "db";
    DICOMDatabase db;
    ASSERT_TRUE(db.Open(folder.c_str(), nullptr, nullptr));
    for (int n = 1; n <= 5; ++n) {
        DICOMDataObject set;
        MakeObject(set, ImageOf(1, 1, 1, n));
        ASSERT_TRUE(db.AddObject(set, nullptr, false));
    }
    const auto size = fs::file_size(folder / "dbaseRec.dat");
    DICOMDataObject cut;
    MakeObject(cut, ImageOf(1, 1, 1, 6));
    {
        // Room for the object's file, not for its whole row.
        struct rlimit limit {}, saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        limit = saved;
        limit.rlim_cur = size + 10;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool added = db.AddObject(cut, nullptr, false);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        ASSERT_FALSE(added);
    }
    EXPECT_EQ(fs::file_size(folder / "dbaseRec.dat"), size);
    DICOMDataObject next;
    MakeObject(next, ImageOf(1, 1, 1, 7));
    ASSERT_TRUE(db.AddObject(next, nullptr, false));
    DICOMDatabase reopened;
    ASSERT_TRUE(reopened.Open(folder.c_str(), nullptr, nullptr));
    DICOMRecord all;
    Array<DICOMRecord> rows;
    reopened.FindRecords(all, rows, kQueryAll, 0);
    EXPECT_EQ(rows.Count(), 6u);
}
