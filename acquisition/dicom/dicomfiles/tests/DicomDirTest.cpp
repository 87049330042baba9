#include "acq/dicomfiles/CLeadToolsUtil.h"

#include <gtest/gtest.h>

#include <fstream>

#include "dicom_peers/PeerProcess.h"
#include "fixtures/ScannedStudy.h"
#include "testing/TempFolder.h"

using namespace dicomfiles;

namespace {

// Scanned CR files copied into an export folder "<medium>/DICOM".
class DicomDir : public ::testing::Test {
protected:
    testing_support::TempFolder folder{"dicomdir"};
    std::filesystem::path medium = folder / "export";
    std::filesystem::path images = medium / "DICOM";
    DicomFileSettings settings;
    ScannedStudy fixture;

    void SetUp() override {
        settings.imageStoragePath = folder / "storage";
        settings.spoolerFolder = folder / "spool";
        std::filesystem::create_directories(settings.imageStoragePath);
        std::filesystem::create_directories(images);
    }
    CLeadToolsUtil Util() { return CLeadToolsUtil(settings, {}); }
    void Export(int n, const std::string& name) {
        ImageRecord& image = fixture.AddScan(ScannedStudy::Spec(n));
        ASSERT_EQ(Util().SaveImageAsDicom(image, false), 1);
        std::filesystem::copy_file(settings.imageStoragePath / image.fileName, images / name);
    }
    std::string Dump() {
        const auto dump = dicom_peers::RunTool({"dcmdump", (medium / "DICOMDIR").string()});
        EXPECT_EQ(dump.status, 0) << dump.output;
        return dump.output;
    }
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
};

}  // namespace

TEST_F(DicomDir, ListsTheImageFilesOfTheFolderInItsParent) {
    Export(1, "0000AB01");  // a media file ID
    Export(2, "0000AB02.DCM");  // the names of earlier exports
    Export(3, "0000AB03.dcm.bak");
    Export(4, "0000ab04");  // no media file ID
    std::ofstream(images / "0000AB01.pre") << "presentation state";
    // With or without the trailing separator, the parent is the medium.
    for (const std::filesystem::path& given : {images, images / ""}) {
        std::filesystem::remove(medium / "DICOMDIR");
        ASSERT_EQ(Util().CreateDicomDir(given), 1) << given;
        const std::string dump = Dump();
        EXPECT_EQ(Count(dump, "(0004,1430) CS [IMAGE]"), 2u) << dump;
        EXPECT_NE(dump.find("[DICOM\\0000AB01]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("[DICOM\\0000AB02.DCM]"), std::string::npos);
        EXPECT_EQ(dump.find("0000AB03"), std::string::npos);
        EXPECT_EQ(dump.find("0000ab04"), std::string::npos);
        EXPECT_EQ(dump.find(".pre"), std::string::npos);
        EXPECT_NE(dump.find("(0010,0020) LO [VET-0042]"), std::string::npos);
    }
}

TEST_F(DicomDir, AFileThatCannotGoInWritesNothing) {
    Export(1, "0000AB01.dcm");
    std::ofstream(images / "0000AB02.dcm") << "not DICOM";
    EXPECT_EQ(Util().CreateDicomDir(images), 0);
    EXPECT_FALSE(std::filesystem::exists(medium / "DICOMDIR"));
    // An empty folder still gets its (empty) directory; a missing one none.
    std::filesystem::remove_all(images);
    std::filesystem::create_directories(images);
    EXPECT_EQ(Util().CreateDicomDir(images), 1);
    EXPECT_EQ(Count(Dump(), "(0004,1430)"), 0u);
    EXPECT_EQ(Util().CreateDicomDir(medium / "NOWHERE"), 0);
}
