#pragma once
// Byte helpers for the PDU tests: fixtures from files, a capturing sink and
// a reader over bytes with the upper layer's byte order.

#include "ws/dicomdata/Buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes LoadFixture(const std::string& name) {
    std::ifstream in(std::string(WS_DICOM_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what is flushed to it.
class CaptureBuffer : public ws::Buffer {
public:
    CaptureBuffer() {
        SetInputByteOrder(ws::kBigEndian);
        SetOutputByteOrder(ws::kBigEndian);
    }
    long ReadBlock(std::uint8_t*, std::size_t) override { return -1; }
    int SendBlock(const std::uint8_t* block, std::size_t n) override {
        sent.insert(sent.end(), block, block + n);
        ++blocks;
        return 1;
    }
    Bytes sent;
    int blocks = 0;
};

// A reader over a copy of the bytes; any read past them fails.
inline std::unique_ptr<ws::MemoryBuffer> Reader(const Bytes& bytes) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    return std::make_unique<ws::MemoryBuffer>(copy, bytes.size(), true, ws::kBigEndian);
}

inline void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline std::uint32_t GetU32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
