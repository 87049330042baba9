// Scans through the controller made from the class registry: end to end
// against the emulated reader with a real SQLite acquisition database, and
// the command rules against a device the test drives.

#include "CReaderSession.h"
#include "ControllerFixture.h"
#include "TestImageBlock.h"

#include "acq/acqdata/CAcquisitionSchema.h"
#include "ado/CADORecordset.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "emulated_reader/EmulatedKit.h"
#include "testing/BuildPaths.h"
#include "testing/TestDatabase.h"
#include "vanto/IScannerKitSelect.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ksctrl::test {
namespace {

using com::SafeArray;
using com::Variant;

// The name is made of the first three fields of the line in WriteExamFile, joined by underscores;
// the two must change together.
constexpr char kExam[] = "Chest_PA_Adult";

// A missing tag reads as 0, so it fails a comparison with an expected value that is not zero,
// without an extra check for presence.
std::uint16_t AttributeUS(const std::vector<std::uint8_t>& block, std::uint32_t tag) {
    return dicomutil::FindAttributeUS(block, tag).value_or(0);
}

// Runs the real controller, its image thread, the emulated reader and a SQLite database together.
// The base class makes a controller first; SetUp replaces it once the registry settings for this
// fixture are in place.
class EndToEnd : public ControllerFixture {
protected:
    void SetUp() override {
        testing_db::UsePrivateOdbcInst();
        {
            // The inner scope ends this connection before the controller opens the same database.
            // The schema has to exist by then, or the scan could not be recorded.
            ado::CADOConnection connection;
            connection.Open(database.ConnectionString(), 10);
            acqdata::CreateSchema(connection);
        }
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        // The folder variable must be set before the hive is opened, so that the data source
        // entries land in the test's own folder.
        auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Server", "(local)");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Driver", "SQLite3");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Database", database.Name());
        ControllerFixture::SetUp();
        // The device control reads the simulation switch when it is made:
        // a controller made with it off talks to the emulated reader.
        reg::Registry::Open(reg::Hive::CurrentUser).SetBinary("Software\\NORVIK\\VantorSTUB", "boolSTUB", {0, 0, 0, 0});
        // The controller from the base SetUp was made before the switch was written, so it has to
        // go. Its event connection is ended first, then the references are dropped. Create must
        // fill host again, since the next line uses it.
        point->Unadvise(cookie);
        point.Reset();
        host.Reset();
        ctrl.Reset();
        ctrl = Create();
        host->UseClock(nullptr);  // the emulated reader initialises in real time
        std::filesystem::create_directories(folder / "storage");
        std::filesystem::create_directories(folder / "exams");
        WriteExamFile();
        emulated_reader::ReaderConfig config;
        config.carouselCode = 1;  // carousel type 257
        config.oemText = emulated_reader::OemTextWithSpeedTable();
        kit.Plug(std::make_shared<emulated_reader::EmulatedReader>(config), emulated_reader::kReaderSecondVendorId);
        com::ComPtr<vanto::IScanner> device;
        com::ComPtr<vanto::IScannerKitSelect> select;
        ASSERT_EQ(host->GetDevice(device.Put()), com::S_OK);
        ASSERT_EQ(device.As(vanto::IID_IScannerKitSelect, select), com::S_OK);
        // The kit is handed over before any test connects, so that Connect finds the emulated
        // reader already plugged in.
        ASSERT_EQ(select->UseKit(&kit), com::S_OK);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no controller. Disconnecting
        // comes before the base class takes the fixture apart, while kit and database still exist.
        if (ctrl) ctrl->DisconnectFromReader();
        ControllerFixture::TearDown();
    }
    void WriteExamFile() {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program below reads it. The 3 in the fifth field is the speed class that the scan
        // test expects back in the attributes.
        std::ofstream(folder / "exams.csv") << "Chest,PA,Adult,1,3,10,2,2,0.1,3.2,1\n";
        const std::string command = testing_support::Program("exam-file") + " '" + (folder / "exams.csv").string() + "' '" +
                                    (folder / "exams/Tessaro.exm").string() + "' > /dev/null";
        // ASSERT leaves only this helper, not SetUp. The failure is still recorded as fatal, so
        // the test body does not run.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Opens a new connection for each call, so that polling sees rows the image thread has written
    // in the meantime. Naming the columns also makes the query fail if one of them is absent.
    int ScansRows() {
        auto connection = std::make_shared<ado::CADOConnection>();
        connection->Open(database.ConnectionString(), 10);
        ado::CADORecordset rs;
        EXPECT_TRUE(rs.Open(connection, "SELECT Exposure_Index, Resolution, Body_Part_View_Position FROM Scans",
                            ado::CADORecordset::openQuery));
        int rows = 0;
        for (; !rs.IsEOF(); rs.MoveNext()) ++rows;
        return rows;
    }

    testing_db::TestDatabase database{testing_db::Engine::SQLite};
    emulated_reader::EmulatedKit kit;
};

TEST_F(EndToEnd, ScanAt150DpiGivesTheProcessedImageAndOneScansRow) {
    ASSERT_EQ(Unlock(), rtn::kSuccess);
    ctrl->put_StorageFolder(Bstr((folder / "storage").string()));
    ctrl->put_ExamsFolder(Bstr((folder / "exams").string()));
    Variant exams;
    // Starts at 1 so that a call that never writes the result cannot pass as success.
    std::int32_t rc = 1;
    ctrl->GetExamTypes(&exams, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(exams.Type(), com::VT_ARRAY | com::VT_BSTR);
    const auto* names = exams.If<com::SafeArray<Bstr>>();
    ASSERT_EQ(names->LowerBound(), 0);
    EXPECT_NE(std::find(names->Data().begin(), names->Data().end(), Bstr(kExam)), names->Data().end());
    ASSERT_EQ(Connect(), rtn::kSuccess);
    std::vector<ClientEvent> seen;
    // A successful Connect does not mean the reader can scan yet. The emulated reader initialises
    // in real time, and the Ready notification marks its end.
    ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnNotify && e.text == "Ready"; }, seen));
    ASSERT_EQ(ctrl->SetScanParam(Bstr("tester"), Bstr(kExam), 150, 0, 0), com::S_OK);
    Variant attributes, pixels;
    EXPECT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::E_HANDLE);  // nothing scanned yet
    ASSERT_EQ(ctrl->Scan(), com::S_OK);
    seen.clear();
    // Room for a whole scan under a sanitizer.
    ASSERT_TRUE(PumpUntil([](const ClientEvent& e) { return e.dispid == kDispidOnScan && e.state >= SCAN_FINISHED; }, seen,
                          std::chrono::minutes(2)))
        << ::testing::PrintToString(seen);

    std::vector<ClientEvent> scanEvents;
    for (const ClientEvent& e : seen) {
        // The image is processed on another thread, but the client must receive its events on the
        // thread that pumps.
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        if (e.dispid == kDispidOnScan) scanEvents.push_back(e);
    }
    // Start, at least one progress event and finish. With fewer, the loop below would have nothing
    // to check.
    ASSERT_GE(scanEvents.size(), 3u);
    EXPECT_EQ(scanEvents.front().state, SCAN_STARTING);
    // The start event carries the carousel type as decimal text, here the 257 set up through
    // carouselCode.
    EXPECT_EQ(scanEvents.front().text, "257");
    EXPECT_EQ(scanEvents.back().state, SCAN_FINISHED);
    EXPECT_EQ(scanEvents.back().percentage, 100);
    int last = 0;
    // The bounds leave out the first and the last event, checked above. Everything between must be
    // progress that never goes back, and it must reach 100 before the finish event.
    for (std::size_t i = 1; i + 1 < scanEvents.size(); ++i) {
        EXPECT_EQ(scanEvents[i].state, SCAN_IN_PROGRESS);
        EXPECT_GE(scanEvents[i].percentage, last);
        last = scanEvents[i].percentage;
    }
    EXPECT_EQ(last, 100);

    ASSERT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::S_OK);
    const auto* block = attributes.If<SafeArray<std::uint8_t>>();
    const auto* bytes = pixels.If<SafeArray<std::uint8_t>>();
    ASSERT_TRUE(block && bytes);
    const std::vector<std::uint8_t> a(block->Data().begin(), block->Data().end());
    // 257 at 150 dpi: 421.5 mm × 200 mm of the carousel.
    EXPECT_EQ(AttributeUS(a, 0x00280011), 2490);
    EXPECT_EQ(AttributeUS(a, 0x00280010), 1182);
    EXPECT_EQ(AttributeUS(a, 0x00186000), 3);  // the exam's speed class
    ASSERT_EQ(bytes->Count(), 2u * 2490u * 1182u);
    std::vector<std::uint16_t> samples(bytes->Count() / 2);
    // The pixels arrive as an array of bytes, two for each sample. Copying them avoids reading the
    // byte array through a pointer of another type.
    std::memcpy(samples.data(), bytes->Data().data(), bytes->Count());
    EXPECT_LE(*std::max_element(samples.begin(), samples.end()), 4095);
    // The upper limit of 4095 alone would also accept an image that is entirely black.
    EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 0);
    // A second call hands out the same image.
    Variant again;
    // The attributes are optional: a null pointer for them still yields the pixels.
    ASSERT_EQ(ctrl->GetScannedData(nullptr, &again), com::S_OK);
    EXPECT_EQ(*again.If<SafeArray<std::uint8_t>>(), *bytes);

    Pump(200);  // the image thread records the scan after the attribute block
    // The finish event can come before the row is written, so this polls up to 600 times, with 50
    // ms of pumping each, about 30 seconds. Pumping instead of sleeping keeps events flowing to
    // the client meanwhile.
    for (int i = 0; i < 600 && ScansRows() == 0; ++i) Pump(50);
    EXPECT_EQ(ScansRows(), 1);
    auto connection = std::make_shared<ado::CADOConnection>();
    connection->Open(database.ConnectionString(), 10);
    ado::CADORecordset rs;
    ASSERT_TRUE(rs.Open(connection, "SELECT Exposure_Index, Resolution FROM Scans", ado::CADORecordset::openQuery));
    int ei = 0, resolution = 0;
    rs.GetFieldValueByIndex(0, ei);
    rs.GetFieldValueByIndex(1, resolution);
    EXPECT_GT(ei, 0);
    // The column holds pixels per millimetre, not dpi: 150 dpi is stored as 6.
    EXPECT_EQ(resolution, 6);
}

// ---- command rules against a device the test drives ----

class Commands : public ControllerFixture {
protected:
    // Puts the fake device in place before connecting and lets it open as ready. The events and
    // commands of the connection are then thrown away, so that a test sees only what it causes
    // itself.
    void SetUp() override {
        ControllerFixture::SetUp();
        ASSERT_EQ(host->UseDevice(&fake), com::S_OK);
        fake.openState = reader::kReady;
        Unlock();
        ASSERT_EQ(Connect(), rtn::kSuccess);
        Pump();
        sink.Take();
        fake.ClearCommands();
    }
    // Keeps the commands that begin with the 13 characters of the prefix and returns what follows,
    // so "IOCommand 91 512" becomes "512". The order of sending is kept.
    std::vector<std::string> LaserCommands() {
        std::vector<std::string> found;
        for (const std::string& c : fake.Commands())
            if (c.rfind("IOCommand 91 ", 0) == 0) found.push_back(c.substr(13));
        return found;
    }
};

TEST_F(Commands, SetLaserSendsTheClampedTenBitValue) {
    for (std::int32_t percent : {50, -5, 150}) ASSERT_EQ(ctrl->SetLaser(percent), com::S_OK);
    EXPECT_EQ(LaserCommands(), (std::vector<std::string>{"512", "0", "1023"}));
}

TEST_F(Commands, ScanWhileInitialisingIsRefusedWithoutSpinning) {
    // The state change itself may raise events and commands. They are cleared before Scan so that
    // the last event below belongs to the refusal.
    fake.FireLong(vanto::kDispidStateChange, reader::kInitializing);
    Pump();
    sink.Take();
    fake.ClearCommands();
    // The refusal does not show in the return value: Scan gives S_OK and the error follows as a
    // notification.
    ASSERT_EQ(ctrl->Scan(), com::S_OK);
    Pump();
    const auto events = sink.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().dispid, kDispidOnNotify);
    EXPECT_EQ(events.back().state, STATUS_ERROR);
    EXPECT_EQ(events.back().text, "Reader error number = -1004");
    for (const std::string& c : fake.Commands()) EXPECT_NE(c, "Spin");
}

// A two-plate scan needs a two-plate carousel: on 261 the reader is stopped
// and no plate is scanned.
TEST_F(Commands, ScanAreaFollowsCarouselAndCombinationType) {
    struct Case {
        std::int32_t carousel, combination, stitch;
        // The last case differs from a plain scan only by stitch = 1: carousel 261 has a scan area
        // of its own, but not for two plates.
        bool scans;
    } cases[] = {{273, 1, 0, true}, {273, 3, 0, false}, {257, 0, 0, true}, {258, 0, 0, false}, {261, 0, 1, false}};
    for (const Case& c : cases) {
        ctrl->SetScanParam(Bstr("u"), Bstr(kExam), 150, c.combination, c.stitch);
        fake.ClearCommands();
        ASSERT_EQ(ctrl->Scan(), com::S_OK);
        fake.FireLong(vanto::kDispidStateChange, reader::kStarting);
        fake.FireLong(vanto::kDispidCarouselType, c.carousel);
        fake.FireLong(vanto::kDispidStateChange, reader::kSpinning);
        // Read without pumping first, so the choice between ScanSC and Stop must already have been
        // made while the spinning state was being reported.
        const auto commands = fake.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "ScanSC"), c.scans ? 1 : 0) << c.carousel;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "Stop"), c.scans ? 0 : 1) << c.carousel;
        // Takes the reader back to ready, after a scan as well as after a refusal. Otherwise the
        // next case would start from a reader that is still busy.
        fake.FireLong(vanto::kDispidStateChange, reader::kStopping);
        fake.FireLong(vanto::kDispidStateChange, reader::kReady);
        Pump();
    }
}

// The reader reports an error while it scans: the client hears SCAN_FAILED,
// and the image the reader still delivers is never processed.
TEST_F(Commands, AReaderErrorDuringAScanFailsTheScan) {
    ctrl->SetScanParam(Bstr("u"), Bstr(kExam), 150, 0, 0);
    ASSERT_EQ(ctrl->Scan(), com::S_OK);
    fake.FireLong(vanto::kDispidStateChange, reader::kStarting);
    fake.FireLong(vanto::kDispidCarouselType, 257);
    fake.FireLong(vanto::kDispidStateChange, reader::kSpinning);
    fake.FireLong(vanto::kDispidStateChange, reader::kScanning);
    // The error comes after scanning has begun, so the delivery of the image below meets a scan
    // that has already failed.
    fake.FireLong(vanto::kDispidError, 4111);
    vanto::ImageBlock* block = UniformImageBlock(64, 48, 1000);
    // The event carries the address of the block as a 64-bit integer, not the samples themselves.
    fake.Fire(vanto::kDispidImageBuffer, com::Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(block))));
    // Leaves time for a finish event that should not come; without the wait, finished == 0 would
    // prove little.
    Pump(100);
    int failed = 0, finished = 0;
    bool notified = false;
    for (const ClientEvent& e : sink.Take()) {
        failed += e.dispid == kDispidOnScan && e.state == SCAN_FAILED;
        finished += e.dispid == kDispidOnScan && e.state == SCAN_FINISHED;
        notified |= e.dispid == kDispidOnNotify && e.state == STATUS_ERROR && e.text == "Reader error number = 4111";
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(notified);
    Variant attributes, pixels;
    // The failed scan must leave no image to fetch, the same answer as before any scan.
    EXPECT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::E_HANDLE);
}

TEST_F(Commands, EraseWithEraseTimeZeroNeverSpins) {
    ctrl->DisconnectFromReader();
    // The fixture is already connected, so the setting is written between disconnecting and
    // connecting again. The temporary stream closes at once, which completes the file before
    // Connect.
    std::ofstream(folder / "module/KSController.ini") << "[K-Series]\nEraseTime=0\n";
    ASSERT_EQ(Connect(), rtn::kSuccess);
    Pump();
    sink.Take();
    fake.ClearCommands();
    ASSERT_EQ(ctrl->Erase(), com::S_OK);
    Pump();
    const auto events = sink.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().dispid, kDispidOnErase);
    // Erase returns S_OK here too; the client learns of the failure from this event, and the
    // reader gets no Spin.
    EXPECT_EQ(events.back().state, ERASE_FAILED);
    EXPECT_EQ(events.back().text, "Unable to erase because erase time is set to 0.");
    for (const std::string& c : fake.Commands()) EXPECT_NE(c, "Spin");
}

TEST_F(Commands, NoImageMeansEHandleAndReprocessingOfABadUidTouchesNothing) {
    Variant attributes, pixels;
    EXPECT_EQ(ctrl->GetScannedData(&attributes, &pixels), com::E_HANDLE);
    EXPECT_EQ(attributes.Type(), com::VT_EMPTY);
    Variant out;
    // An identifier with path parts in it gives S_OK like a success, so a caller has to look at
    // the output, which stays empty.
    EXPECT_EQ(ctrl->ReprocessImage(Bstr(kExam), Bstr("../../etc/x"), 10, 10, 0, 0, 5, 5, &out), com::S_OK);
    EXPECT_EQ(out.Type(), com::VT_EMPTY);
    EXPECT_EQ(ctrl->DoMaintenance(), com::S_FALSE);
}

// The command rules with the usage records in a SQLite acquisition database.
class CommandsWithUsage : public Commands {
protected:
    // The database and its registry entries must be ready before Commands::SetUp, because that
    // connects and the usage records are needed from then on.
    void SetUp() override {
        testing_db::UsePrivateOdbcInst();
        {
            ado::CADOConnection connection;
            connection.Open(database.ConnectionString(), 10);
            acqdata::CreateSchema(connection);
        }
        ::setenv(reg::kLocalMachineFolderVariable, (folder / "machine").c_str(), 1);
        auto machine = reg::Registry::Open(reg::Hive::LocalMachine);
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Server", "(local)");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Driver", "SQLite3");
        machine.SetString("Software\\ODBC\\ODBC.INI\\Tessaro Database", "Database", database.Name());
        Commands::SetUp();
    }
    // Returns -1 when the reader has no row, which keeps a missing row apart from a reader with no
    // erases. The test checks for this before it compares counts.
    int ReaderErases() {
        auto connection = std::make_shared<ado::CADOConnection>();
        connection->Open(database.ConnectionString(), 10);
        ado::CADORecordset rs;
        EXPECT_TRUE(rs.Open(connection, "SELECT Erases FROM Scanners WHERE Scanner_ID = '34567'",
                            ado::CADORecordset::openQuery));
        int erases = -1;
        if (!rs.IsEOF()) rs.GetFieldValueByIndex(0, erases);
        return erases;
    }
    testing_db::TestDatabase database{testing_db::Engine::SQLite};
};

// A manual erase ends with two ERASE_FINISHED events and is counted once.
TEST_F(CommandsWithUsage, AManualEraseEndsTwiceAndIsCountedOnce) {
    const int before = ReaderErases();
    ASSERT_GE(before, 0);
    ASSERT_EQ(ctrl->Erase(), com::S_OK);
    fake.FireLong(vanto::kDispidStateChange, reader::kStarting);
    fake.FireLong(vanto::kDispidCarouselType, 257);
    // Spinning is reported twice. The first time leads to the Erase command, the second, after
    // erasing, to Stop. The count of one Erase below shows that the second does not start the
    // erase again.
    fake.FireLong(vanto::kDispidStateChange, reader::kSpinning);
    fake.FireLong(vanto::kDispidStateChange, reader::kErasing);
    fake.FireLong(vanto::kDispidEraseProgress, 50);
    fake.FireLong(vanto::kDispidStateChange, reader::kSpinning);
    fake.FireLong(vanto::kDispidStateChange, reader::kStopping);
    fake.FireLong(vanto::kDispidStateChange, reader::kReady);
    Pump(100);
    std::vector<std::int32_t> eraseStates;
    for (const ClientEvent& e : sink.Take())
        if (e.dispid == kDispidOnErase) eraseStates.push_back(e.state);
    EXPECT_EQ(std::count(eraseStates.begin(), eraseStates.end(), ERASE_STARTING), 1);
    EXPECT_EQ(std::count(eraseStates.begin(), eraseStates.end(), ERASE_FINISHED), 2);
    const auto commands = fake.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Erase"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Stop"), 1);
    // Compared with the count from before, since connecting may already have left a value in the
    // row. Two finish events must still add only one erase.
    EXPECT_EQ(ReaderErases(), before + 1);
}

}  // namespace
}  // namespace ksctrl::test
