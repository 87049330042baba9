#include "rawdata/CRawDataFile.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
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

TEST_F(RawDataFileTest, UnwritableFolderIsSkippedQuietly) {
    CRawDataFile raw(folder_ / "missing");
    const auto plate = Ramp(64, 1);
    EXPECT_FALSE(raw.WriteSinglePlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.WriteFirstPlate(plate.data(), plate.size()));
    EXPECT_FALSE(raw.GiveFinalName(kUid));
}

}  // namespace
