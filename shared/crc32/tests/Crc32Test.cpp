/*
 * Checks the CRC routine against published values and shows that an offset or a split into pieces
 * does not change the result.
 */
#include "crc32/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Crc32, CheckValueOfTheStandard) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32::Crc32(Bytes(text), 0, text.size()), 0xCBF43926u);
}

TEST(Crc32, KnownValues) {
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    // No bytes leave the initial value untouched, and the complement of 0xFFFFFFFF is 0.
    for (const Case& c : {Case{"", 0x00000000u}, Case{"a", 0xE8B7BE43u},
                          Case{"The quick brown fox jumps over the lazy dog", 0x414FA339u}}) {
        EXPECT_EQ(crc32::Crc32(Bytes(c.text), 0, c.text.size()), c.crc) << c.text;
    }
}

TEST(Crc32, OffsetSelectsTheRange) {
    const std::string text = "xx123456789yy";
    EXPECT_EQ(crc32::Crc32(Bytes(text), 2, 9), 0xCBF43926u);
}

TEST(Crc32, UpdateCarriesOverPieces) {
    const std::string text = "123456789";
    // Crc32Update returns the running value without the final complement, so it can be passed
    // straight into the next call; the complement is taken once, after the last piece.
    std::uint32_t value = crc32::Crc32Update(crc32::kInitial, Bytes(text), 4);
    value = crc32::Crc32Update(value, Bytes(text) + 4, 5);
    EXPECT_EQ(~value, 0xCBF43926u);
}

}  // namespace
