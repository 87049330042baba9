// Writes deterministic test pixels for the corpus: a gradient with noise,
// so that compressed frames span several kilobytes and so several fragments.
//   ws_dicom_corpus_pixels OUT WIDTH HEIGHT FRAMES BITS_ALLOCATED BITS_STORED

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT FRAMES BITS_ALLOCATED BITS_STORED\n", argv[0]);
        return 2;
    }
    const long width = std::atol(argv[2]), height = std::atol(argv[3]), frames = std::atol(argv[4]);
    const int allocated = std::atoi(argv[5]), stored = std::atoi(argv[6]);
    const std::uint32_t mask = (1u << stored) - 1u;
    std::vector<std::uint8_t> bytes;
    std::uint32_t state = 12345;
    for (long f = 0; f < frames; ++f) {
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                state = state * 1103515245u + 12345u;  // fixed LCG: the same pixels every build
                std::uint32_t v = (static_cast<std::uint32_t>(x * 37 + y * 11 + f * 501) + (state >> 20)) & mask;
                bytes.push_back(static_cast<std::uint8_t>(v));
                if (allocated > 8) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
