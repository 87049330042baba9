/*
 * Checks which names and paths stored images may have. A file name comes only from a well-formed
 * UID, and a path counts as inside a folder only when it leads to something below it. The last
 * case covers image records made with and without a factory.
 */
#include "acq/records/CImageRecord.h"
#include "acq/records/StoredFiles.h"
#include "platform/InsideFolder.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace records;

namespace {

TEST(StoredFilesTest, OnlyCheckedUidsNameFiles) {
    EXPECT_EQ(StoredFileName("1.2.840.10008.5"), "1.2.840.10008.5.dcm");
    // Covers empty text, path separators, empty components, a letter and a UID over DICOM's 64
    // characters.
    for (const char* bad : {"", "../1.2", "1.2/3", "1..2", ".1.2", "1.2.", "1.2\\3", "1.2.3a",
                            "1.2345678901234567890123456789012345678901234567890123456789012345"})
        EXPECT_EQ(StoredFileName(bad), "") << bad;
}

TEST(StoredFilesTest, PathsMustStayInsideTheirFolder) {
    testing_support::TempFolder folder("stored");
    testing_support::TempFolder outside("outside");
    EXPECT_TRUE(platform::IsInsideFolder(folder.Path(), folder / "1.2.dcm"));
    // A trailing separator on the folder must not change the answer.
    EXPECT_TRUE(platform::IsInsideFolder(folder.Path() / "", folder / "sub/1.2.dcm"));
    // The folder itself does not count as inside.
    EXPECT_FALSE(platform::IsInsideFolder(folder.Path(), folder.Path()));
    EXPECT_FALSE(platform::IsInsideFolder(folder.Path(), folder / "../1.2.dcm"));
    EXPECT_FALSE(platform::IsInsideFolder(folder.Path(), outside / "1.2.dcm"));
    // The path looks inside by its text alone, but the link leads elsewhere, so links must be
    // resolved.
    std::filesystem::create_directory_symlink(outside.Path(), folder / "link");
    EXPECT_FALSE(platform::IsInsideFolder(folder.Path(), folder / "link/1.2.dcm"));
    EXPECT_FALSE(platform::IsInsideFolder("", folder / "1.2.dcm"));
}

TEST(StoredFilesTest, WithoutAFactoryTheDataLayerMakesRecordsThatNameNoFileOnDisk) {
    std::unique_ptr<CImageRecord> image = MakeImage("1.2.dcm");
    EXPECT_EQ(image->GetFileName(), "1.2.dcm");
    EXPECT_TRUE(image->GetFilePath().empty());
    EXPECT_EQ(image->DeleteFiles(), 0u);
    SetImageFactory([](const std::string& name) { return std::make_unique<CImageRecord>(name, "/images/" + name); });
    EXPECT_EQ(MakeImage("1.3.dcm")->GetFilePath(), "/images/1.3.dcm");
    // The factory outlives the test, so it is taken out again for those that follow.
    SetImageFactory(nullptr);
}

} // namespace
