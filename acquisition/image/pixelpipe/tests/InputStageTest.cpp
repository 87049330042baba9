// Input buffer (bit extraction, value range, extremes) and modality stage.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PipelineTestSupport.h"
#include "acq/pixelpipe/DiInputPixelTemplate.h"
#include "acq/pixelpipe/DiMonoInputPixelTemplate.h"

namespace pixelpipe {
namespace {

using test::MakeInput;
using test::SamplesOf;

// Runs only the extraction and copies the samples out before the input stage is destroyed on
// return.
template <typename T>
std::vector<T> Extracted(std::vector<T> samples, int allocated, int stored, int highBit) {
    auto input = MakeInput(samples, allocated, stored, highBit);
    input->ExtractStoredBits();
    const T* p = static_cast<const T*>(input->GetSamples());
    return {p, p + samples.size()};
}

// Signed samples are extended from their top stored bit: 0x0FFF has bit 11 set and becomes 4095 −
// 4096 = −1, while 0xF001 loses its upper four bits and becomes 1.
TEST(InputStage, ExtractsStoredBits) {
    // 12 bits in 16 with high bit 11 keep the low 12 bits; with high bit 15
    // they are shifted down by 4 first.
    EXPECT_EQ(Extracted<std::uint16_t>({0xF123, 0x0FFF, 0xABCD}, 16, 12, 11),
              (std::vector<std::uint16_t>{0x0123, 0x0FFF, 0x0BCD}));
    EXPECT_EQ(Extracted<std::uint16_t>({0xF123, 0x0FFF, 0xABCD}, 16, 12, 15),
              (std::vector<std::uint16_t>{0x0F12, 0x00FF, 0x0ABC}));
    // Signed 12-bit: bit 11 set makes the value negative.
    EXPECT_EQ(Extracted<std::int16_t>({0x0800, 0x0FFF, 0x07FF, static_cast<std::int16_t>(0xF001)}, 16, 12, 11),
              (std::vector<std::int16_t>{-2048, -1, 2047, 1}));
    // All bits stored: nothing changes.
    EXPECT_EQ(Extracted<std::uint16_t>({0xF123, 0xFFFF}, 16, 16, 15), (std::vector<std::uint16_t>{0xF123, 0xFFFF}));
    EXPECT_EQ(Extracted<std::int8_t>({-5, 100}, 8, 8, 7), (std::vector<std::int8_t>{-5, 100}));
    // A high bit below bits stored − 1 is read as no shift.
    EXPECT_EQ(Extracted<std::uint16_t>({0xF123}, 16, 12, 4), (std::vector<std::uint16_t>{0x0123}));
}

// Unsigned n-bit samples range from 0 to 2ⁿ − 1, signed ones from −2ⁿ⁻¹ to 2ⁿ⁻¹ − 1; 12 bits give
// 4095, or −2048 to 2047.
TEST(InputStage, RangeFollowsBitsStored) {
    struct Case {
        bool isSigned;
        int stored;
        double low, high;
    };
    for (const Case& c : {Case{false, 12, 0, 4095}, Case{false, 16, 0, 65535}, Case{true, 12, -2048, 2047},
                          Case{true, 16, -32768, 32767}, Case{false, 8, 0, 255}}) {
        // No sample is written and nothing is extracted: the range must follow from the
        // construction parameters alone, not from the buffer's content.
        std::unique_ptr<DiInputPixel> input =
            CreateInputStage(c.isSigned ? kSigned16 : kUnsigned16, 16, c.stored, c.stored - 1, 4);
        EXPECT_EQ(input->GetRangeLow(), c.low) << c.stored;
        EXPECT_EQ(input->GetRangeHigh(), c.high) << c.stored;
    }
}

TEST(InputStage, TableAndComparingPassFindTheSameExtremes) {
    // 200 × 200 12-bit samples use the presence table, 100 × 100 16-bit ones
    // the comparing pass.
    for (int stored : {12, 16}) {
        const std::size_t count = stored == 12 ? 40000 : 10000;
        // The noise keeps clear of both planted values, so 5 and the top value are the only
        // possible extremes. They sit near the start and the end, where a scan that drops its
        // edges would miss them.
        auto samples = test::Noise<std::uint16_t>(count, 300, stored == 12 ? 3900 : 60000);
        samples[17] = 5;
        samples[count - 3] = stored == 12 ? 4000 : 64000;
        auto input = MakeInput(samples, 16, stored, stored - 1);
        input->ExtractStoredBits();
        ASSERT_EQ(input->ComputeSampleRange(), 1);
        EXPECT_EQ(input->LowestSample(), 5);
        EXPECT_EQ(input->HighestSample(), stored == 12 ? 4000 : 64000);
    }
    // Signed 12-bit: the table is indexed with sample + 2048.
    auto signedSamples = test::Noise<std::int16_t>(40000, -2000, 2000);
    // With the offset these two land on entries 0 and 4095, the first and last of the table.
    signedSamples[5] = -2048;
    signedSamples[6] = 2047;
    auto input = MakeInput(signedSamples, 16, 12, 11);
    input->ExtractStoredBits();
    input->ComputeSampleRange();
    EXPECT_EQ(input->LowestSample(), -2048);
    EXPECT_EQ(input->HighestSample(), 2047);
}

TEST(InputStage, SamplesOutsideTheRangeNeverReachPastTheTable) {
    // Stored bits not extracted: values above 4095 in a 12-bit image.
    std::vector<std::uint16_t> samples(40000, 100);
    // A 12-bit table has 4096 entries, so this sample has none of its own. It must still be
    // reported as the highest, not dropped or cut to 4095.
    samples[3] = 65535;
    auto input = MakeInput(samples, 16, 12, 11);
    input->ComputeSampleRange();
    EXPECT_EQ(input->LowestSample(), 100);
    EXPECT_EQ(input->HighestSample(), 65535);
}

// An empty buffer is no error: the range pass reports 0 instead of 1, extraction has to accept
// missing samples, and the modality stage exists but holds none.
TEST(InputStage, EmptyBufferHasNoSamples) {
    auto input = CreateInputStage(kUnsigned16, 16, 12, 11, 0);
    EXPECT_EQ(input->GetSamples(), nullptr);
    EXPECT_EQ(input->ComputeSampleRange(), 0);
    input->ExtractStoredBits();
    EXPECT_EQ(CreateModalityStage(input.get())->GetSamples(), nullptr);
}

TEST(ModalityStage, CopiesTheExtractedSamplesWithTheirExtremes) {
    std::vector<std::uint16_t> samples = test::Noise<std::uint16_t>(20000, 10, 4000);
    // 0xF00A keeps its low 12 bits, 0x00A, which is 10. Together with the 4000 below it fixes the
    // extremes whatever the noise holds.
    samples[0] = 0xF00A;  // bits above the stored ones are dropped
    samples[1] = 4000;
    auto input = MakeInput(samples, 16, 12, 11);
    input->ExtractStoredBits();
    // Copied now, because the input is gone by the time of the comparison.
    const std::vector<std::uint16_t> extracted(static_cast<std::uint16_t*>(input->GetSamples()),
                                               static_cast<std::uint16_t*>(input->GetSamples()) + samples.size());
    std::unique_ptr<DiMonoPixel> stage = CreateModalityStage(input.get());
    // Released before the stage is read, to show that the stage does not lean on the input's
    // memory.
    input.reset();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->RepresentationCode(), kUnsigned16);
    EXPECT_EQ(SamplesOf<std::uint16_t>(*stage), extracted);
    double low = 0, high = 0;
    stage->GetMinMax(low, high);
    // The extremes are those of the samples present, 10 to 4000, while the range below comes from
    // the 12 stored bits. ComputeSampleRange was not called here, so building the stage has to be
    // enough to obtain them.
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 4000);
    EXPECT_EQ(stage->GetRangeLow(), 0);
    EXPECT_EQ(stage->GetRangeHigh(), 4095);
    EXPECT_FALSE(stage->HasNegativeRange());
}

// As 16 bits −1024 is 0xFC00; extraction keeps 0xC00, whose bit 11 is set, so sign extension must
// bring −1024 back.
TEST(ModalityStage, SignedSamplesStayNegative) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::int16_t>({-1024, -3, 0, 900}, 12, 16);
    EXPECT_EQ(SamplesOf<std::int16_t>(*stage), (std::vector<std::int16_t>{-1024, -3, 0, 900}));
    EXPECT_TRUE(stage->HasNegativeRange());
    double low = 0, high = 0;
    stage->GetMinMax(low, high);
    EXPECT_EQ(low, -1024);
    EXPECT_EQ(high, 900);
}

TEST(ModalityStage, AllZeroInputKeepsZeroExtremes) {
    std::unique_ptr<DiMonoPixel> stage = test::MakeStage<std::uint8_t>({0, 0, 0}, 8);
    // Started at 1, so that the zeros must come from GetMinMax and not from the initial values.
    double low = 1, high = 1;
    stage->GetMinMax(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
}

}  // namespace
}  // namespace pixelpipe
