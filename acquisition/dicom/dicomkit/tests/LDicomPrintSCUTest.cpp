// The print client against DCMTK's dcmprscp.
#include "acq/dicomkit/LDicomPrintSCU.h"

#include <gtest/gtest.h>

#include "PrintFiles.h"
#include "dicom_peers/PrintScp.h"
#include "dicom_peers/QrScp.h"
#include "testing/TempFolder.h"

using namespace dicomkit;

namespace {

// Runs the print client through a whole job against a real print server process, then through a
// refused association, and last checks the reading of print event reports with no network. The
// fixture starts a fresh printer and writes one image file before each network test. RecordingScu
// appends each status callback to a list, so a test can compare the client's progress with an
// exact sequence. The printer's own stored files and log are read only after it has been stopped.
class RecordingScu : public LDicomPrintSCU {
public:
    std::vector<std::pair<int, bool>> events;

protected:
    void OnOperationStatus(int code, bool error) override { events.emplace_back(code, error); }
};

class PrintScuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once and the test body does not run, so machines without
        // the tool report a skip, not a failure.
        if (!dicom_peers::HaveTool("dcmprscp")) GTEST_SKIP() << "dcmprscp is not installed";
        ASSERT_TRUE(printer.Start(folder / "printer", "FILMER"));
        // 40 rows by 30 columns, a ramp from 0 in column 0 to 4095 in column 29.
        ASSERT_TRUE(printfiles::MakePrintFile(folder / "a.dcm", 40, 30, "1.2.826.0.1.3680043.2.1143.55.1"));
    }
    // Declared before the printer and so destroyed after it: the folder outlives the process
    // object that works in it.
    testing_support::TempFolder folder{"printscu"};
    dicom_peers::PrintScp printer;
};

}  // namespace

TEST_F(PrintScuTest, OneFilmGoesToThePrinterAndIsStored) {
    RecordingScu scu;
    scu.SetTimeout(10);
    ASSERT_EQ(scu.Associate("127.0.0.1", printer.Port(), "FILMER", "TESSARO", 1 | 32 | 64), kSuccess);
    EXPECT_TRUE(scu.IsClassSupported(printclass::kGrayscaleMeta));
    EXPECT_FALSE(scu.IsClassSupported(printclass::kColorMeta));
    ASSERT_EQ(scu.CreateFilmSession({2, "MED"}), kSuccess);
    EXPECT_EQ(scu.GetLastOperationStatus(), 0u);
    ASSERT_EQ(scu.CreateFilmBox({"STANDARD\\1,2", "PORTRAIT", "11INX14IN"}), kSuccess);
    // Indexes count from 0: the two-box format gives boxes 0 and 1, and index 2 yields an empty
    // UID.
    EXPECT_FALSE(scu.GetImageBoxInstanceUID(1).empty());
    EXPECT_TRUE(scu.GetImageBoxInstanceUID(2).empty());
    LDicomDS image;
    ASSERT_EQ(image.LoadDS(folder / "a.dcm"), kSuccess);
    ASSERT_EQ(scu.UpdateImageBox(scu.GetImageBoxInstanceUID(0), image, {1, "REVERSE", "CUBIC", 3.5, "CROP"}),
              kSuccess);
    EXPECT_EQ(scu.UpdateImageBox("", image, {}), kPrintNoImageBox);
    ASSERT_EQ(scu.PrintFilmSession(), kSuccess);
    scu.Release();
    EXPECT_FALSE(scu.IsAssociated());

    const std::vector<std::pair<int, bool>> expected = {
        {1, false},  {2, false},  {4, false},  {11, false}, {12, false}, {19, false}, {20, false},
        {27, false}, {28, false}, {15, false}, {16, false}, {5, false},  {7, false},  {6, false}};
    // Vector equality also checks order and count, so a missing, extra or swapped callback fails.
    EXPECT_EQ(scu.events, expected);
    printer.Stop();
    EXPECT_EQ(printer.StoredPrints().size(), 1u);
    // One image, though the film has two boxes, because only box 0 was filled.
    ASSERT_EQ(printer.HardcopyImages().size(), 1u);
    const std::string log = printer.Log();
    EXPECT_NE(log.find("11INX14IN"), std::string::npos);
    EXPECT_NE(log.find("REVERSE"), std::string::npos);
}

// dcmprscp answers whatever title it is called by; dcmqrscp refuses a
// called title it does not serve, as a printer would.
TEST_F(PrintScuTest, AWrongCalledTitleIsRejectedAndTheClientStaysFree) {
    dicom_peers::QrScp archive;
    ASSERT_TRUE(archive.Start(folder / "archive", "ARCHIVE"));
    RecordingScu scu;
    scu.SetTimeout(10);
    EXPECT_EQ(scu.Associate("127.0.0.1", archive.Port(), "NOBODY", "TESSARO", 97), kPrintRejected);
    EXPECT_FALSE(scu.IsAssociated());
    EXPECT_EQ(scu.CreateFilmSession({}), kErrorState);
    const std::vector<std::pair<int, bool>> expected = {{1, false}, {2, false}, {3, true}};
    EXPECT_EQ(scu.events, expected);
    // The same client associates afterwards.
    EXPECT_EQ(scu.Associate("127.0.0.1", printer.Port(), "FILMER", "TESSARO", 97), kSuccess);
    scu.Release();
    printer.Stop();  // its log is complete once it has ended
    // The rejected attempt went to the archive, so the printer counts just the second one.
    EXPECT_EQ(printer.AssociationCount(), 1);
}

TEST(PrintEventReport, ReadsThePrintJobAndPrinterValues) {
    LDicomDS info;
    // Both values go into one data set, so only the SOP class passed below decides which is read.
    info.SetStringValue(info.InsertElement(nullptr, Tag(0x2100, 0x0030), vr::CS), "NORMAL");
    info.SetStringValue(info.InsertElement(nullptr, Tag(0x2110, 0x0030), vr::LO), "Dry 1");
    const PrintEventReport job = ReadPrintEventReport(kPrintJobSopClass, "1.2.3", 3, &info);
    EXPECT_EQ(job.statusInfo, "NORMAL");
    EXPECT_EQ(job.eventType, 3u);
    const PrintEventReport printer = ReadPrintEventReport(kPrinterSopClass, kPrinterSopInstance, 2, &info);
    EXPECT_EQ(printer.statusInfo, "");  // the printer's status info is another element
    EXPECT_EQ(printer.printerName, "Dry 1");
    EXPECT_EQ(ReadPrintEventReport(kPrintJobSopClass, "1.2.3", 1, nullptr).statusInfo, "");
}
