// The simulated reader, on a clock fifty times faster than real time.

#include "vanto/DeviceStatus.h"

#include "EngineFixture.h"

namespace vanto {
namespace {

using testing::kImageBuffer;
using testing::kScanProgress;
using testing::WaitUntil;

class SimulationTest : public testing::EngineTest {
protected:
    void SetUp() override { engine = std::make_unique<CReaderEngine>(kit, clock, true); }
};

TEST_F(SimulationTest, OpenReadsTheSimulatedSystemInformation) {
    ASSERT_EQ(engine->Open(&sink), 0);
    ASSERT_TRUE(WaitState(kReady));
    const SystemInfo info = engine->SysInfo();
    EXPECT_EQ(info.oemText, "nv stuff here");
    EXPECT_EQ(info.serialNumber, 12345);
    EXPECT_EQ(info.pmtCalibration, 650);
    EXPECT_EQ(info.usbVendor, 0x0C93);
    EXPECT_EQ(kit.InitCalls(), 0) << "the USB link is never opened";
    std::int32_t value = 0;
    EXPECT_EQ(engine->IORead(&sink, 1000, value), 0);
    EXPECT_EQ(value, 3141);
    EXPECT_EQ(engine->IORead(&sink, 100, value), 0);
    EXPECT_EQ(value, 314);
    std::string output;
    EXPECT_EQ(engine->IOCommand(&sink, 1, "17", output), 0);
    EXPECT_EQ(output, "117,3");
    EXPECT_EQ(engine->IOCommand(&sink, 4, "777", output), 0);
    EXPECT_EQ(engine->SysInfo().serialNumber, 777);
    EXPECT_EQ(engine->IOCommand(&sink, 42, "", output), status::kUnknownCommandType);
    EXPECT_EQ(engine->Close(), 0);
    ASSERT_TRUE(WaitState(kDisconnected));
}

TEST_F(SimulationTest, AStoredSpeedTableIsLoadedAtOnce) {
    std::string output;
    EXPECT_EQ(engine->IOCommand(&sink, 92, "226,251,270,312,339,360,751,121726224005", output),
              status::kSpeedTableTextInvalid);
    EXPECT_EQ(engine->SysInfoSCTable(), 0);
    ASSERT_EQ(engine->IOCommand(&sink, 92, "226,251,270,312,339,360,428,121726224005", output), 0);
    EXPECT_EQ(engine->SysInfoSCTable(), 1);
    EXPECT_EQ(engine->SpeedClassValues(), (std::array<std::int32_t, 7>{226, 251, 270, 312, 339, 360, 428}));
    EXPECT_EQ(kit.InitCalls(), 0);
}

// The detection waits 3000 ms for a type the simulation reports after
// 2350 ms: a milder speed-up keeps the timer's slack out of that margin.
// Detection waits 3000 ms for a type the simulated reader reports after 47
// cycles of 50 ms; on a loaded machine each cycle runs late, so this clock
// runs only twice as fast as real time (325 ms of real margin). A member, so
// that it outlives the engine whatever assertion ends the test.
class MildSimulationTest : public SimulationTest {
protected:
    void SetUp() override { engine = std::make_unique<CReaderEngine>(kit, mildClock, true); }
    void TearDown() override { engine.reset(); }
    ScaledClock mildClock{2.0};
};

TEST_F(MildSimulationTest, CarouselOnAFamilyOneEngineReports259) {
    ASSERT_EQ(engine->Open(&sink), 0);
    ASSERT_TRUE(WaitState(kReady));
    std::int32_t type = 0;
    ASSERT_EQ(engine->Carousel(type), 0);
    EXPECT_EQ(type, 259);
    EXPECT_TRUE(WaitUntil([&] { return sink.Has(testing::kCarouselType, 259); }));
    ASSERT_TRUE(WaitState(kReady));
}

TEST_F(SimulationTest, AScanOf300LinesArrivesAfter30CyclesAsARamp) {
    ASSERT_EQ(engine->Open(&sink), 0);
    ASSERT_TRUE(WaitState(kReady));
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitState(kSpinning));
    EXPECT_TRUE(WaitUntil([&] { return sink.Has(testing::kCarouselType, 259); }));
    ASSERT_EQ(engine->Scan(0, 0, 300, 507, 150), 0);  // 300 lines at 150 dpi
    ASSERT_TRUE(WaitUntil([&] { return !sink.Blocks().empty(); }));
    ASSERT_TRUE(WaitState(kSpinning));
    const auto progress = sink.Values(kScanProgress);
    EXPECT_EQ(progress.size(), 30u) << "ten lines per 50 ms cycle";
    EXPECT_EQ(progress.back(), 100);
    const ImageBlock* image = sink.Blocks()[0];
    ASSERT_EQ(image->height, 300u);
    for (std::uint32_t y = 0; y < image->height; ++y)
        for (std::uint32_t x = 0; x < image->width; ++x)
            ASSERT_EQ(image->pixels[y * image->width + x], x) << y;
    // Progress events all come before the image.
    const auto all = sink.All();
    EXPECT_EQ(std::find_if(all.begin(), all.end(), [](auto& f) { return f.dispid == kImageBuffer; }) - all.begin(),
              std::find_if(all.rbegin(), all.rend(), [](auto& f) { return f.dispid == kScanProgress; }).base() -
                  all.begin());
}

TEST_F(SimulationTest, EraseAndStop) {
    ASSERT_EQ(engine->Open(&sink), 0);
    ASSERT_TRUE(WaitState(kReady));
    ASSERT_EQ(engine->Spin(), 0);
    ASSERT_TRUE(WaitState(kSpinning));
    ASSERT_EQ(engine->SetEraseTime(60000), 0);
    ASSERT_EQ(engine->Erase(), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(testing::kEraseProgress, 100); }));
    ASSERT_TRUE(WaitState(kSpinning)) << "after the full 120000 ms countdown";
    ASSERT_EQ(engine->Stop(), 0);
    EXPECT_EQ(engine->State(), kStopping);
    ASSERT_TRUE(WaitState(kReady));
}

}  // namespace
}  // namespace vanto
