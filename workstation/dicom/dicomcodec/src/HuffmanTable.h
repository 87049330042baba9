#pragma once
// Huffman tables of ITU-T T.81: the table as a stream carries it (counts of
// codes per length and the values in code order), the decoder's lookup
// tables, the encoder's code table, and optimal tables from symbol counts
// (Annex K.2).

#include <array>
#include <cstdint>

namespace ws::jpeg {

struct HuffmanSpec {
    std::array<std::uint8_t, 17> bits{};  // bits[1..16]: number of codes of each length
    std::array<std::uint8_t, 256> values{};
    int count = 0;  // number of values
};

// T.81 Table K.3 (luminance DC differences, categories 0 to 11).
HuffmanSpec DefaultLuminanceTable();
// T.81 Table K.4 (chrominance DC differences).
HuffmanSpec DefaultChrominanceTable();

// An optimal table for the counts of symbols 0..255 (Annex K.2, lengths
// limited to 16); false when the counts are all zero.
bool OptimalTable(const std::uint32_t (&counts)[256], HuffmanSpec& table);

struct HuffmanEncoder {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};  // 0: the value has no code
    bool Build(const HuffmanSpec& spec);
};

struct HuffmanDecoder {
    // Codes of up to kLookahead bits are found by one lookup of the next
    // kLookahead bits: (length << 8) | value, 0 for a longer code.
    static constexpr int kLookahead = 10;
    std::array<std::uint16_t, 1u << kLookahead> fast{};
    std::array<std::int32_t, 17> maxCode{};    // largest code of each length, -1 when none
    std::array<std::int32_t, 17> valueIndex{};  // index of the first value of each length, minus its code
    std::array<std::uint8_t, 256> values{};
    // False for a table whose codes do not fit their lengths.
    bool Build(const HuffmanSpec& spec);
};

}  // namespace ws::jpeg
