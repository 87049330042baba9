#include "rawdata/CRawDataFile.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using rawdata::CRawDataFile;

namespace {

class RawDataFileTest : public ::testing::Test {
protected:

    static std::vector<std::uint16_t> Ramp(std::size_t n, std::uint16_t start) {
        std::vector<std::uint16_t> v(n);
        std::iota(v.begin(), v.end(), start);
        return v;
    }
    fs::path Temp() const { return folder_ / "Image_Data_Corrected.tmp"; }
    void WriteFile(const fs::path& path, const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }

    testing_support::TempFolder temp_{"rawdata"};
    const fs::path folder_ = temp_.Path();
};

const std::string kUid = "1.2.826.0.1.3680043.10.99.1";

TEST_F(RawDataFileTest, SinglePlateGetsItsFinalName) {
    CRawDataFile raw(folder_);
    const auto plate = Ramp(1674 * 2040, 0);
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    ASSERT_TRUE(raw.GiveFinalName(kUid));
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_EQ(fs::file_size(folder_ / (kUid + ".dat")), 6829920u);
    // Little-endian samples, row by row, no header.
    std::ifstream in(folder_ / (kUid + ".dat"), std::ios::binary);
    unsigned char first[4];
    in.read(reinterpret_cast<char*>(first), 4);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[2], 0x01);
    EXPECT_EQ(raw.Read(kUid, 1674, 2040), plate);
}

// The program ended while a plate was being read: the temporary files it
// wrote go with it; one kept on purpose (limited access) or written by
// someone else stays.
TEST_F(RawDataFileTest, TemporaryFilesThatNeverGotTheirNameGoWithTheObject) {
    const auto plate = Ramp(64, 0);
    {
        CRawDataFile raw(folder_);
        ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    }
    EXPECT_FALSE(fs::exists(Temp()));
    {
        CRawDataFile raw(folder_);
        ASSERT_TRUE(raw.WriteFirstPlate(plate.data(), plate.size()));
    }
    EXPECT_FALSE(fs::exists(folder_ / "1_Image_Data_Corrected.tmp"));
    {
        CRawDataFile raw(folder_);
        ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
        raw.KeepTemporary();
    }
    EXPECT_TRUE(fs::exists(Temp()));
    fs::remove(Temp());
    {
        CRawDataFile raw(folder_);
        ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
        fs::remove(Temp());
        WriteFile(Temp(), "another writer's file");
    }
    EXPECT_TRUE(fs::exists(Temp()));
}

TEST_F(RawDataFileTest, TwoPlatesAreStoredOneAfterTheOther) {
    CRawDataFile raw(folder_);
    const std::size_t n = 1674 * 1182;
    const auto a = Ramp(n, 7);
    const auto b = Ramp(n, 30000);
    ASSERT_TRUE(raw.WriteFirstPlate(a.data(), a.size()));
    EXPECT_TRUE(fs::exists(folder_ / "1_Image_Data_Corrected.tmp"));
    EXPECT_FALSE(raw.HasPendingTemporary());
    ASSERT_TRUE(raw.AppendSecondPlate(b.data(), b.size()));
    EXPECT_FALSE(fs::exists(folder_ / "1_Image_Data_Corrected.tmp"));
    ASSERT_TRUE(raw.GiveFinalName(kUid));
    EXPECT_EQ(fs::file_size(folder_ / (kUid + ".dat")), 7914672u);
    auto both = raw.Read(kUid, 1674, 2364);
    ASSERT_TRUE(both);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), both->begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), both->begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST_F(RawDataFileTest, LimitedAccessKeepsTheTemporaryNameAndNextImageDoesNotTakeIt) {
    CRawDataFile raw(folder_);
    const auto plate = Ramp(64, 1);
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    raw.KeepTemporary();
    EXPECT_TRUE(fs::exists(Temp()));
    // The next image (a bypass scan, say) writes no raw data; its build at
    // full access must not give the old samples its UID.
    EXPECT_FALSE(raw.GiveFinalName(kUid));
    EXPECT_FALSE(fs::exists(folder_ / (kUid + ".dat")));
    raw.StartPlate();
    EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(RawDataFileTest, LeftoverFromAnEarlierRunIsNeverRenamed) {
    WriteFile(Temp(), "samples of another image");
    CRawDataFile raw(folder_);
    EXPECT_FALSE(raw.GiveFinalName(kUid));
    EXPECT_FALSE(fs::exists(folder_ / (kUid + ".dat")));
    // The first plate of this run starts by removing it.
    raw.StartPlate();
    EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(RawDataFileTest, ReplacedTemporaryIsNotRenamed) {
    CRawDataFile raw(folder_);
    const auto plate = Ramp(64, 1);
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    fs::remove(Temp());
    WriteFile(Temp(), "someone else's file");
    EXPECT_FALSE(raw.GiveFinalName(kUid));
    EXPECT_FALSE(fs::exists(folder_ / (kUid + ".dat")));
}

TEST_F(RawDataFileTest, SecondPlateWithoutFirstWritesNothing) {
    WriteFile(folder_ / "1_Image_Data_Corrected.tmp", "left from a dropped scan");
    CRawDataFile raw(folder_);
    const auto plate = Ramp(64, 1);
    EXPECT_FALSE(raw.AppendSecondPlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.HasPendingTemporary());
    EXPECT_FALSE(fs::exists(Temp()));
}

TEST_F(RawDataFileTest, ExistingFinalFileIsNotReplaced) {
    WriteFile(folder_ / (kUid + ".dat"), "earlier image");
    CRawDataFile raw(folder_);
    const auto plate = Ramp(64, 1);
    ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.GiveFinalName(kUid));
    EXPECT_EQ(fs::file_size(folder_ / (kUid + ".dat")), 13u);
    EXPECT_TRUE(fs::exists(Temp()));
}

TEST_F(RawDataFileTest, UidThatIsNotAUidNamesNoFile) {
    fs::create_directories(folder_ / "store");
    WriteFile(folder_ / "secret.dat", std::string(128, 'x'));
    CRawDataFile raw(folder_ / "store");
    const auto plate = Ramp(64, 1);
    for (const std::string& uid : std::vector<std::string>{"../secret", "..", "1.2/3", "1..2", "", std::string(65, '1'), "1.2.3 "}) {
        ASSERT_TRUE(raw.WriteSinglePlate(plate.data(), plate.size()));
        EXPECT_FALSE(raw.GiveFinalName(uid)) << uid;
        EXPECT_FALSE(raw.Read(uid, 8, 8)) << uid;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "store"), fs::directory_iterator{}), 1);
}

TEST_F(RawDataFileTest, ReadFailsOnMissingOrShortFiles) {
    CRawDataFile raw(folder_);
    EXPECT_FALSE(raw.Read(kUid, 4, 4));
    WriteFile(folder_ / (kUid + ".dat"), std::string(31, '\0'));
    EXPECT_FALSE(raw.Read(kUid, 4, 4));
    EXPECT_TRUE(raw.Read(kUid, 3, 5));
    EXPECT_FALSE(raw.Read(kUid, 0, 4));
    EXPECT_FALSE(raw.Read(kUid, -4, -4));
}

// Samples handed to the writer in a buffer of their own, kept alive by it.
rawdata::PlateSamples Owned(std::vector<std::uint16_t> samples) {
    auto owner = std::make_shared<std::vector<std::uint16_t>>(std::move(samples));
    return {owner, owner->data(), owner->size()};
}

// The writer keeps the order of the calls: each plate is written whole and
// named before the next one starts, the samples are let go once on disk, and
// a plate that cannot be written is told through the report.
TEST_F(RawDataFileTest, QueuedPlatesAreWrittenAndNamedInTheirOrder) {
    const std::string second = "1.2.826.0.1.3680043.10.99.2";
    std::vector<std::string> reports;
    std::weak_ptr<const void> released;
    {
        CRawDataFile raw(folder_);
        raw.SetReport([&](const std::string& text) { reports.push_back(text); });
        rawdata::PlateSamples single = Owned(Ramp(1000, 7));
        released = single.owner;
        raw.QueueSinglePlate(std::move(single));
        EXPECT_TRUE(raw.QueueFinalName(kUid));
        raw.StartPlate();
        raw.QueueFirstPlate(Owned(Ramp(500, 1)));
        raw.StartPlate(true);
        raw.QueueSecondPlate(Owned(Ramp(500, 501)));
        EXPECT_TRUE(raw.QueueFinalName(second));
        raw.Flush();
        EXPECT_TRUE(released.expired());
        EXPECT_EQ(raw.Read(kUid, 100, 10), Ramp(1000, 7));
        EXPECT_EQ(raw.Read(second, 100, 10), Ramp(1000, 1));
        EXPECT_FALSE(fs::exists(Temp()));
        EXPECT_TRUE(reports.empty());
        // Limited access: the file stays temporary, and no later name takes it.
        raw.StartPlate();
        raw.QueueSinglePlate(Owned(Ramp(10, 0)));
        raw.QueueKeepTemporary();
        EXPECT_FALSE(raw.QueueFinalName("1.2.826.0.1.3680043.10.99.3"));
        raw.Flush();
        EXPECT_TRUE(fs::exists(Temp()));
        EXPECT_FALSE(fs::exists(folder_ / "1.2.826.0.1.3680043.10.99.3.dat"));
        // What is still queued is written before the object goes.
        raw.StartPlate();
        raw.QueueSinglePlate(Owned(Ramp(10, 3)));
        raw.QueueFinalName("1.2.826.0.1.3680043.10.99.4");
    }
    EXPECT_EQ(fs::file_size(folder_ / "1.2.826.0.1.3680043.10.99.4.dat"), 20u);

    CRawDataFile missing(folder_ / "missing");
    missing.SetReport([&](const std::string& text) { reports.push_back(text); });
    missing.QueueSinglePlate(Owned(Ramp(10, 0)));
    missing.QueueFinalName(kUid);
    missing.Flush();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("could not be written"), std::string::npos) << reports[0];
}

// The process is killed at random moments while plates are written and
// named one after the other: every file under a final name is whole, so a
// reprocessing never reads a plate cut short.
TEST_F(RawDataFileTest, AKilledWriterLeavesNoPartialFileUnderAFinalName) {
    constexpr std::size_t kSamples = 1 << 21;  // 4 MB a plate
    std::mt19937 random(20261219);
    int named = 0;
    for (int run = 0; run < 12; ++run) {
        const fs::path folder = folder_ / std::to_string(run);
        fs::create_directories(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CRawDataFile raw(folder);
            for (std::uint16_t i = 1;; ++i) {
                raw.StartPlate();
                raw.QueueSinglePlate(Owned(Ramp(kSamples, i)));
                raw.QueueFinalName("1.2.3." + std::to_string(i));
            }
        }
        // Every other run lets the first plate reach its name, so that the
        // kill lands among later plates whatever the machine's load; the
        // others are killed at once or within the first plates.
        if (run % 2 == 1) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            const auto anyNamed = [&] {
                for (const auto& entry : fs::directory_iterator(folder))
                    if (entry.path().extension() == ".dat") return true;
                return false;
            };
            while (!anyNamed() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".dat") continue;
            ++named;
            const auto index = static_cast<std::uint16_t>(std::stoi(name.substr(6)));
            CRawDataFile reader(folder);
            EXPECT_EQ(reader.Read(name.substr(0, name.size() - 4), 1 << 11, 1 << 10), Ramp(kSamples, index)) << name;
            EXPECT_EQ(fs::file_size(entry.path()), kSamples * 2) << name;
        }
    }
    EXPECT_GT(named, 0) << "no run got as far as a named file";
}

TEST_F(RawDataFileTest, UnwritableFolderIsSkippedQuietly) {
    CRawDataFile raw(folder_ / "missing");
    const auto plate = Ramp(64, 1);
    EXPECT_FALSE(raw.WriteSinglePlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.WriteFirstPlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.GiveFinalName(kUid));
}

}  // namespace
