/*
 * Assigns Huffman codes from counts per length and derives from them the tables used to write and
 * read a scan. A HuffmanSpec comes from fixed counts or from symbol statistics through
 * OptimalTable. HuffmanEncoder::Build and HuffmanDecoder::Build both number its codes with
 * GenerateCodes, so equal specs give both sides the same codes. A refused spec leaves the encoder
 * or decoder tables as they were.
 */
#include "HuffmanTable.h"

#include <algorithm>

namespace ws::jpeg {

namespace {

// The values are 0 to count - 1 in code order, so small values get the short codes; count must
// equal the sum of bits or GenerateCodes refuses the spec.
HuffmanSpec MakeSpec(const std::array<std::uint8_t, 16>& bits, int count) {
    HuffmanSpec spec;
    for (int i = 0; i < 16; ++i) spec.bits[i + 1] = bits[i];
    for (int v = 0; v < count; ++v) spec.values[v] = static_cast<std::uint8_t>(v);
    spec.count = count;
    return spec;
}

// The codes of a table in order (T.81 Figures C.1 and C.2); false when a
// code does not fit its length or the counts exceed 256.
bool GenerateCodes(const HuffmanSpec& spec, std::array<std::uint16_t, 256>& codes, std::array<std::uint8_t, 256>& sizes,
                   int& count) {
    count = 0;
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec.bits[length]; ++i) {
            if (count >= 256 || code >= (1u << length)) return false;
            codes[count] = static_cast<std::uint16_t>(code);
            sizes[count] = static_cast<std::uint8_t>(length);
            ++count;
            ++code;
        }
        // Going one bit longer appends a 0 to the next free code. With the luminance counts,
        // length 2 takes 00, length 3 takes 010 to 110, and 7 then doubles to 1110 for length 4.
        code <<= 1;
    }
    return count == spec.count;
}

}  // namespace

HuffmanSpec DefaultLuminanceTable() { return MakeSpec({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 12); }
HuffmanSpec DefaultChrominanceTable() { return MakeSpec({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 12); }

bool OptimalTable(const std::uint32_t (&counts)[256], HuffmanSpec& table) {
    // Symbol 256 is reserved with a count of 1 so that no code is all ones.
    std::uint64_t frequency[257];
    int codeSize[257] = {};
    int others[257];
    for (int i = 0; i < 256; ++i) frequency[i] = counts[i];
    frequency[256] = 1;
    std::fill(std::begin(others), std::end(others), -1);
    for (;;) {
        // The two least frequent; on equal counts the higher symbol.
        int c1 = -1, c2 = -1;
        std::uint64_t v = UINT64_MAX;
        for (int i = 0; i <= 256; ++i)
            if (frequency[i] && frequency[i] <= v) v = frequency[i], c1 = i;
        v = UINT64_MAX;
        for (int i = 0; i <= 256; ++i)
            if (frequency[i] && frequency[i] <= v && i != c1) v = frequency[i], c2 = i;
        if (c2 < 0) break;
        frequency[c1] += frequency[c2];
        frequency[c2] = 0;
        // A merge puts both subtrees one level deeper, so each symbol on either chain gains a bit;
        // others links the symbols of a subtree, and c2's chain is hung on the end of c1's.
        ++codeSize[c1];
        while (others[c1] >= 0) c1 = others[c1], ++codeSize[c1];
        others[c1] = c2;
        ++codeSize[c2];
        while (others[c2] >= 0) c2 = others[c2], ++codeSize[c2];
    }
    int bits[33] = {};
    int used = 0;
    for (int i = 0; i <= 256; ++i) {
        if (!codeSize[i]) continue;
        if (codeSize[i] > 32) return false;  // cannot happen with 257 symbols
        ++bits[codeSize[i]];
        if (i < 256) ++used;
    }
    if (used == 0) return false;
    // Lengths above 16 brought down (T.81 Figure K.3).
    for (int i = 32; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            // Two codes of length i share a prefix: one shortens to it, the other pairs with a
            // code of length j, both becoming j + 1. The number of codes and the code space used
            // stay the same.
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    // The reserved symbol's code goes from the longest length.
    int longest = 16;
    while (bits[longest] == 0) --longest;
    --bits[longest];
    table = HuffmanSpec();
    for (int i = 1; i <= 16; ++i) table.bits[i] = static_cast<std::uint8_t>(bits[i]);
    // Sorted by the lengths before limiting, hence up to 32; the limited counts in bits then deal
    // out the lengths in this order.
    for (int length = 1; length <= 32; ++length)
        for (int s = 0; s < 256; ++s)
            if (codeSize[s] == length) table.values[table.count++] = static_cast<std::uint8_t>(s);
    return true;
}

bool HuffmanEncoder::Build(const HuffmanSpec& spec) {
    std::array<std::uint16_t, 256> codes{};
    std::array<std::uint8_t, 256> sizes{};
    int count = 0;
    if (!GenerateCodes(spec, codes, sizes, count)) return false;
    length.fill(0);
    for (int i = 0; i < count; ++i) {
        code[spec.values[i]] = codes[i];
        length[spec.values[i]] = sizes[i];
    }
    return true;
}

bool HuffmanDecoder::Build(const HuffmanSpec& spec) {
    std::array<std::uint16_t, 256> codes{};
    std::array<std::uint8_t, 256> sizes{};
    int count = 0;
    if (!GenerateCodes(spec, codes, sizes, count)) return false;
    values = spec.values;
    fast.fill(0);
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        if (spec.bits[length] == 0) {
            // Every code exceeds -1, so the decoder's search passes on to the next length.
            maxCode[length] = -1;
            valueIndex[length] = 0;
            continue;
        }
        // For the luminance table, length 3 starts at index 1 with code 2, giving -1; code 4 then
        // finds values[3].
        valueIndex[length] = index - codes[index];
        index += spec.bits[length];
        maxCode[length] = codes[index - 1];
    }
    for (int i = 0; i < count; ++i) {
        if (sizes[i] > kLookahead) break;
        const int spare = kLookahead - sizes[i];
        const std::uint32_t first = static_cast<std::uint32_t>(codes[i]) << spare;
        // Every lookahead that begins with the code gets its entry: 010 leaves 7 spare bits and
        // fills 256 to 383.
        for (std::uint32_t k = 0; k < (1u << spare); ++k)
            fast[first + k] = static_cast<std::uint16_t>(sizes[i] << 8 | spec.values[i]);
    }
    return true;
}

}  // namespace ws::jpeg
