// The gain and speed class calculator: the area of interest, the gain
// exponent, the speed-class voltages, the checks and their log lines, and
// the texts of the result codes.

#include "calibration/CCalibratePMT.h"

#include <gtest/gtest.h>

#include <vector>

namespace calibration {
namespace {

// Larger than the area of interest on both sides, leaving margins of 100 columns and 44 rows.
constexpr int kWidth = 600;
constexpr int kHeight = 200;

// A scan whose area of interest (400 × 112, centred) has the given mean:
// `base` everywhere, and `raised` samples of the area one count higher.
std::vector<std::uint16_t> Scan(std::uint16_t base, int raised = 0, int width = kWidth, int height = kHeight) {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height, base);
    const int left = (width - 400) / 2, top = (height - 112) / 2;
    // Fills the area row by row: sample 401 falls in its second row, second column. `raised` must
    // not exceed the area's 44800 samples, or the writes leave it.
    for (int i = 0; i < raised; ++i) samples[static_cast<std::size_t>(top + i / 400) * width + left + i % 400] += 1;
    return samples;
}

// Collects the calculator's log lines beside its results. The callback captures `this`, so a
// Calculator must stay where it was built; `log` is declared before `pmt` so that it exists first
// and is destroyed last.
struct Calculator {
    std::vector<std::string> log;
    CCalibratePMT pmt{[this](const std::string& line) { log.push_back(line); }};
    SpeedClassTable table{};

    // Three uniform scans with these means and an exposure of `mr`; returns
    // the result of Compute, then Verify, as the controller runs them.
    int Run(std::uint16_t m400, std::uint16_t m475, std::uint16_t m550, double mr = 1.0) {
        return Run(Scan(m400), Scan(m475), Scan(m550), mr);
    }
    int Run(const std::vector<std::uint16_t>& s400, const std::vector<std::uint16_t>& s475,
            const std::vector<std::uint16_t>& s550, double mr = 1.0) {
        pmt.SetExposure(mr);
        EXPECT_EQ(pmt.AddImage(s400, kWidth, kHeight, kImage400V), 0);
        EXPECT_EQ(pmt.AddImage(s475, kWidth, kHeight, kImage475V), 0);
        EXPECT_EQ(pmt.AddImage(s550, kWidth, kHeight, kImage550V), 0);
        // A nonzero code from Compute ends the run, so Verify sees only a table that Compute
        // reported as filled.
        if (const int rc = pmt.Compute(table)) return rc;
        return pmt.Verify(table);
    }
};

// The 550 V mean is four times the 400 V mean while the voltage ratio is 1.375, which fixes the
// exponent. For the last class the base is 3165.56 × 4 / 20000 = 0.633; raised to 0.2297 it gives
// 0.900, and 475 × 0.900 is about 428.
TEST(CalibratePMT, GainExponentAndSpeedClassVoltages) {
    Calculator c;
    ASSERT_EQ(c.Run(10000, 20000, 40000), kNoError);
    // log10(4) / (8 × log10(1.375))
    EXPECT_NEAR(c.pmt.GainExponent(), 0.544151, 1e-6);
    // 475 × (3165.56 × {0.25 … 4} × 1 mR / 20000) ^ (1 / (8 α)), rounded
    const std::array<int, kSpeedClassCount> volts{226, 248, 265, 311, 341, 365, 428};
    for (int k = 0; k < kSpeedClassCount; ++k) {
        EXPECT_EQ(c.table[k].speedClass, k);
        EXPECT_EQ(c.table[k].voltage, volts[k]) << k;
        EXPECT_EQ(c.table[k].unused, 0);
    }
    // A run that passes writes nothing to the log.
    EXPECT_TRUE(c.log.empty());
}

TEST(CalibratePMT, VerifyCases) {
    struct Case {
        const char* name;
        std::uint16_t m400, m475, m550;
        double mr;
        int code;
    };
    // The means must rise strictly, so equal ones fail like swapped ones. With 500, 1000 and 2000
    // the exponent is the same as in the test above, but the 475 V mean is 20 times smaller; that
    // multiplies 427.65 V by 20 ^ 0.2297, about 1.99, and gives 851 V. The 60001 case lies one
    // count above the threshold.
    const Case cases[] = {
        {"rising means pass", 20000, 25000, 26000, 1.0, kNoError},
        {"last two swapped", 20000, 26000, 25000, 1.0, kNotEquivalentError},
        {"two equal means", 20000, 20000, 26000, 1.0, kNotEquivalentError},
        {"speed class 800 needs 851 V", 500, 1000, 2000, 1.0, kExposureTooLowError},
        {"no counts at 400 V", 0, 1000, 2000, 1.0, kExposureTooLowError},
        {"550 V mean of 60001", 20000, 40000, 60001, 1.0, kExposureTooHighError},
        {"550 V saturated", 20000, 40000, 65535, 1.0, kExposureTooHighError},
    };
    for (const Case& c : cases) {
        // A fresh calculator for each case, so that no scan or exposure carries over.
        Calculator calc;
        EXPECT_EQ(calc.Run(c.m400, c.m475, c.m550, c.mr), c.code) << c.name;
    }
}

TEST(CalibratePMT, MeanOf550VScanIsRoundedBeforeTheThreshold) {
    // 17920 / 44800 adds 0.4 to the mean and 22400 / 44800 adds 0.5, so the two runs fall on
    // either side of the rounding point.
    Calculator pass, fail;
    // 17920 and 22400 of the 44800 samples one count higher: 60000.4 and 60000.5.
    EXPECT_EQ(pass.Run(Scan(20000), Scan(40000), Scan(60000, 17920)), kNoError);
    // Mean returns the unrounded value; the rounding belongs to the check.
    EXPECT_DOUBLE_EQ(pass.pmt.Mean(kImage550V), 60000.4);
    EXPECT_EQ(fail.Run(Scan(20000), Scan(40000), Scan(60000, 22400)), kExposureTooHighError);
    EXPECT_EQ(fail.log, (std::vector<std::string>{
                            "Gain and speed class calibration error (152): exposure too high",
                            "\t550V image: mean exposure of 60001 in AOI for PMT exceeds threshold of 60000"}));
}

// Each failure logs one headline with the code, then its details indented by a tab. The comparison
// covers the whole log, so an extra line or another order fails too.
TEST(CalibratePMT, LogLinesOfTheChecks) {
    Calculator swapped;
    swapped.Run(20000, 26000, 25000);
    EXPECT_EQ(swapped.log, (std::vector<std::string>{
                               "Gain and speed class calibration error (150): exposures not equivalent",
                               "\tMean exposure counts of the three images are not monotonic with Voltage",
                               "\t400V image: 20000 counts", "\t475V image: 26000 counts",
                               "\t550V image: 25000 counts"}));
    Calculator low;
    low.Run(500, 1000, 2000);
    EXPECT_EQ(low.log, (std::vector<std::string>{
                           "Gain and speed class calibration error (151): exposure too low",
                           "\tPMT voltage of 851.0V at speed class 800 is greater than limit of 750"}));
    // Saturation does not replace the threshold message: both details follow a single headline.
    Calculator saturated;
    saturated.Run(20000, 40000, 65535);
    EXPECT_EQ(saturated.log, (std::vector<std::string>{
                                 "Gain and speed class calibration error (152): exposure too high",
                                 "\t550V image: AOI for PMT is saturated",
                                 "\t550V image: mean exposure of 65535 in AOI for PMT exceeds threshold of 60000"}));
}

TEST(CalibratePMT, OnlyTheCentredAreaOfInterestCounts) {
    // Odd margins: the area starts at column (w − 400) / 2 and row (h − 112) / 2.
    const int width = 403, height = 115;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * height, 65535);
    // Integer division gives (403 − 400) / 2 = 1 and (115 − 112) / 2 = 1, so the area covers
    // columns 1 to 400 and rows 1 to 112. One border sample counted in place of an inner one would
    // raise the mean by about 1.4.
    for (int row = 1; row < 113; ++row)
        for (int col = 1; col < 401; ++col) samples[static_cast<std::size_t>(row) * width + col] = 1000;
    CCalibratePMT pmt;
    ASSERT_EQ(pmt.AddImage(samples, width, height, kImage550V), 0);
    EXPECT_DOUBLE_EQ(pmt.Mean(kImage550V), 1000.0);
    SpeedClassTable table{};
    // By the formula above, 1 mR would need about 1689 V for the top class here; 0.05 mR needs
    // about 427 V.
    pmt.SetExposure(0.05);  // keeps speed class 800 below 750 V with these low means
    // The 550 V image was added first: the images may arrive in any order.
    pmt.AddImage(Scan(500), kWidth, kHeight, kImage400V);
    pmt.AddImage(Scan(800), kWidth, kHeight, kImage475V);
    ASSERT_EQ(pmt.Compute(table), 0);
    EXPECT_EQ(pmt.Verify(table), kNoError);  // the saturated border lies outside the area
}

TEST(CalibratePMT, MisuseGivesTheInternalError) {
    std::vector<std::string> log;
    CCalibratePMT pmt([&](const std::string& line) { log.push_back(line); });
    SpeedClassTable table{};
    const auto scan = Scan(1000);
    // Valid image numbers are 0 to 2; a wrong number is refused without a log line.
    EXPECT_EQ(pmt.AddImage(scan, kWidth, kHeight, 3), kInternalError);
    EXPECT_EQ(pmt.AddImage(scan, kWidth, kHeight, -1), kInternalError);
    // One column narrower than the area of interest. The next call passes 100 samples for a scan
    // of 600 × 200.
    EXPECT_EQ(pmt.AddImage(Scan(1000, 0, 399, 112), 399, 112, kImage400V), kInternalError);
    EXPECT_EQ(pmt.AddImage(std::span(scan).first(100), kWidth, kHeight, kImage400V), kInternalError);
    EXPECT_EQ(log.size(), 2u);  // the two unusable scans are logged
    EXPECT_EQ(pmt.AddImage(scan, kWidth, kHeight, kImage400V), 0);
    EXPECT_EQ(pmt.AddImage(scan, kWidth, kHeight, kImage475V), 0);
    EXPECT_EQ(pmt.AddImage(scan, kWidth, kHeight, kImage550V), 0);
    EXPECT_EQ(pmt.Compute(table), kInternalError);  // no exposure yet
    pmt.SetExposure(1.0);
    // The images survive the failed attempt, so setting the exposure is enough. Three equal means
    // still pass Compute; judging their order is left to Verify.
    EXPECT_EQ(pmt.Compute(table), 0);
}

TEST(CalibratePMT, ErrorTexts) {
    const CCalibratePMT pmt;
    const std::pair<int, const char*> texts[] = {
        {0, "No error."},
        {114, "Could not allocate buffer for uniformity analysis"},
        {115, "Calibrated image is not uniform in intensity"},
        {150, "exposures not equivalent"},
        {151, "exposure too low in one or more images"},
        {152, "exposure too high in one or more images"},
        {153, "internal error in gain and speed class calibration"},
        {65535, "Non-specific failure!"},
        {7, "Unknown error! [7]"},
        {-2, "Unknown error! [-2]"},
    };
    // Codes without a text of their own, negative ones included, show their number in brackets,
    // while 65535 has a fixed text.
    for (const auto& [code, text] : texts) EXPECT_EQ(pmt.GetCalibrationErrorText(code), text) << code;
    // Five bytes hold four characters and the terminating zero, so the text is cut to fit and
    // still terminated.
    char buffer[5] = "xxxx";
    pmt.GetCalibrationErrorText(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "No e");
}

TEST(CalibratePMT, TextsComeFromTheControllersStringTable) {
    // Id 344 serves code 150 and id 343 serves unknown codes. In the latter the code replaces %d
    // as plain text, so the stray %s comes through unchanged.
    const CCalibratePMT pmt({}, [](int id) {
        if (id == 343) return std::string("Fehler %d %s");  // a translation is never used as a format
        if (id == 344) return std::string("Belichtungen nicht gleichwertig");
        return std::string();
    });
    EXPECT_EQ(pmt.GetCalibrationErrorText(150), "Belichtungen nicht gleichwertig");
    EXPECT_EQ(pmt.GetCalibrationErrorText(9), "Fehler 9 %s");
    EXPECT_EQ(pmt.GetCalibrationErrorText(0), "No error.");  // missing: the built-in text
}

}  // namespace
}  // namespace calibration
