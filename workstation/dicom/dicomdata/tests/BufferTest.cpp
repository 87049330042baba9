/*
 * Tests the buffer classes through a scripted source and sink and through memory, file and linked
 * buffers. Reads are checked for byte order, for order across piece boundaries and for failure at
 * the end of input; writes for queuing, partial flushing and reported errors. ScriptedBuffer
 * records the calls it receives, so tests can also assert how often and with what sizes the base
 * class reached the source or sink.
 */
#include "ws/dicomdata/Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ws;

namespace {

// A source of fixed bytes that hands them out in pieces, and a sink that
// keeps what it is sent or refuses.
class ScriptedBuffer : public Buffer {
public:
    std::vector<std::uint8_t> source;
    std::size_t sourceAt = 0;
    // Upper limit on what one ReadBlock call returns, to force short reads.
    std::size_t piece = 7;
    int readCalls = 0;
    std::size_t largestAsk = 0;
    std::vector<std::uint8_t> sink;
    bool refuse = false;
    int sendCalls = 0;

    // Gives the least of the bytes asked for, the piece size and what is left, and -1 once the
    // source is used up.
    long ReadBlock(std::uint8_t* block, std::size_t n) override {
        ++readCalls;
        largestAsk = std::max(largestAsk, n);
        if (sourceAt >= source.size()) return -1;
        std::size_t take = std::min({n, piece, source.size() - sourceAt});
        std::memcpy(block, source.data() + sourceAt, take);
        sourceAt += take;
        return static_cast<long>(take);
    }
    // Refused calls are counted as well, but leave nothing in the sink.
    int SendBlock(const std::uint8_t* block, std::size_t n) override {
        ++sendCalls;
        if (refuse) return 0;
        sink.insert(sink.end(), block, block + n);
        return 1;
    }
};

// Returns a malloc block that the calling test hands on to a MemoryBuffer and does not free
// itself.
std::uint8_t* Copy(const std::vector<std::uint8_t>& bytes) {
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

}  // namespace

// The source is empty, so reaching it would return -1; a read of 0 bytes has to succeed without
// asking.
TEST(Buffer, ReadOfNothingLeavesTheSourceAlone) {
    ScriptedBuffer b;
    char c;
    EXPECT_EQ(b.Read(&c, 0), 1);
    EXPECT_EQ(b.readCalls, 0);
}

// With the default piece of 7, the 100 bytes arrive as 14 full pieces and one of 2. The read after
// them finds the end and marks the input as failed.
TEST(Buffer, ReadsAcrossSourcePieces) {
    ScriptedBuffer b;
    for (int i = 0; i < 100; ++i) b.source.push_back(static_cast<std::uint8_t>(i));
    std::uint8_t out[100];
    ASSERT_EQ(b.Read(out, 100), 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], i);
    EXPECT_EQ(b.Read(out, 1), 0);
    EXPECT_TRUE(b.InputFailed());
}

// Every byte in order whatever the read piece, the source's pieces and the
// reads' sizes (small ones from queued blocks, large ones straight into the
// target).
TEST(Buffer, ReadPieceKeepsEveryByteInOrder) {
    struct Case {
        std::size_t readPiece;  // 0: the default
        std::size_t sourcePiece;
    };
    const Case cases[] = {{0, 7}, {0, 5000}, {0, 100000}, {32600, 7},  {32600, 150},
                          {16384, 9000}, {32600, 100000}, {10, 100000}, {1, 3}};
    // Sizes just around 4096, single bytes and reads far above the piece sizes alternate, so
    // queued bytes are often left over when a large read begins.
    const std::size_t reads[] = {1, 6, 144, 8832, 3, 4096, 4095, 20000, 2, 70000, 5, 1, 12000};
    std::size_t total = 0;
    for (std::size_t n : reads) total += n;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read piece " << c.readPiece << ", source piece " << c.sourcePiece);
        ScriptedBuffer b;
        if (c.readPiece) b.SetReadPiece(c.readPiece);
        b.piece = c.sourcePiece;
        // The i / 251 term breaks the 256-byte period of i * 131, so data displaced by 256 bytes
        // does not compare equal.
        for (std::size_t i = 0; i < total; ++i) b.source.push_back(static_cast<std::uint8_t>(i * 131 + i / 251));
        std::size_t at = 0;
        for (std::size_t n : reads) {
            std::vector<std::uint8_t> out(n);
            ASSERT_EQ(b.Read(out.data(), n), 1);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), b.source.begin() + static_cast<std::ptrdiff_t>(at)));
            at += n;
        }
        // The reads add up to exactly the source's size, so nothing may remain queued and one more
        // byte must fail.
        EXPECT_EQ(b.BytesIn(), 0u);
        std::uint8_t extra = 0;
        EXPECT_EQ(b.Read(&extra, 1), 0);
    }
}

// A large piece takes what a source holds in one call: a whole message
// arrives in one fill, not in pieces of the default size.
TEST(Buffer, LargeReadPieceTakesASmallMessageAtOnce) {
    ScriptedBuffer b;
    b.SetReadPiece(16 * 1024);
    // Larger than the message, so the source itself does not split it. The one call asks for 16384
    // bytes and gets 9000; 8994 stay queued after the header.
    b.piece = 100000;
    for (int i = 0; i < 9000; ++i) b.source.push_back(static_cast<std::uint8_t>(i));
    std::uint8_t header[6];
    ASSERT_EQ(b.Read(header, sizeof header), 1);
    EXPECT_EQ(b.BytesIn(), 9000u - sizeof header);
    std::vector<std::uint8_t> rest(9000 - sizeof header);
    ASSERT_EQ(b.Read(rest.data(), rest.size()), 1);
    EXPECT_EQ(b.readCalls, 1);
    EXPECT_EQ(b.largestAsk, 16u * 1024);
    EXPECT_EQ(rest.back(), static_cast<std::uint8_t>(8999));
}

TEST(Buffer, MemoryBufferEndsAtItsLength) {
    MemoryBuffer m(Copy({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10, true, kLittleEndian);
    std::uint8_t out[10];
    EXPECT_EQ(m.Read(out, 10), 1);
    std::uint8_t extra = 0xAA;
    m.ReadByte(extra);
    EXPECT_EQ(extra, 0xAA);  // unchanged
    EXPECT_TRUE(m.InputFailed());
}

// The same six bytes are read as numbers and then written back from those numbers, so each order
// is checked in both directions. For instance 12 34 is 0x3412 in little endian and 0x1234 in big
// endian.
TEST(Buffer, ByteOrders) {
    struct Case {
        int order;
        std::uint16_t u16;
        std::uint32_t u32;
    } cases[] = {{kLittleEndian, 0x3412, 0x78563412}, {kBigEndian, 0x1234, 0x12345678}};
    for (const auto& c : cases) {
        std::uint8_t bytes[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78};
        MemoryBuffer m(bytes, sizeof bytes, false, c.order);
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        m.ReadUInt16(u16).ReadUInt32(u32);
        EXPECT_EQ(u16, c.u16);
        EXPECT_EQ(u32, c.u32);

        ScriptedBuffer w;
        w.SetOutputByteOrder(c.order);
        w.WriteUInt16(c.u16).WriteUInt32(c.u32);
        EXPECT_EQ(w.Flush(), 1);
        EXPECT_EQ(w.sink, std::vector<std::uint8_t>(bytes, bytes + 6));
    }
}

TEST(Buffer, WritesSpanBlocksAndTakeOutputJoinsThem) {
    ScriptedBuffer b;
    // Two full blocks and 17 bytes, so the joined output has to cross block borders and end in a
    // partly filled one.
    std::vector<std::uint8_t> big(Buffer::kBlockSize * 2 + 17);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(b.Write(big.data(), big.size()), 1);
    EXPECT_EQ(b.BytesOut(), big.size());
    std::uint8_t* out = nullptr;
    ASSERT_EQ(b.TakeOutput(&out), static_cast<long>(big.size()));
    EXPECT_EQ(std::memcmp(out, big.data(), big.size()), 0);
    // TakeOutput hands the joined block to the caller, who releases it with std::free. The queue
    // is empty afterwards, so a second call gives 0.
    std::free(out);
    EXPECT_EQ(b.BytesOut(), 0u);
    EXPECT_EQ(b.TakeOutput(&out), 0);
}

TEST(Buffer, FlushPartSendsThePrefixAndKeepsTheRest) {
    ScriptedBuffer b;
    b.Write("abcdef", 6);
    EXPECT_EQ(b.FlushPart(2), 1);
    EXPECT_EQ(std::string(b.sink.begin(), b.sink.end()), "ab");
    EXPECT_EQ(b.BytesOut(), 4u);
    EXPECT_EQ(b.FlushPart(4), 1);  // exactly what is queued
    EXPECT_EQ(std::string(b.sink.begin(), b.sink.end()), "abcdef");
    EXPECT_EQ(b.BytesOut(), 0u);
    EXPECT_EQ(b.Flush(), 1);
    // One send for each FlushPart call; the Flush on an empty queue succeeds without reaching the
    // sink.
    EXPECT_EQ(b.sendCalls, 2);
}

// A sink that refuses must be reported, not taken for sent.
TEST(Buffer, FlushReportsARefusingSink) {
    ScriptedBuffer b;
    b.refuse = true;
    b.Write("x", 1);
    EXPECT_EQ(b.Flush(), 0);
    EXPECT_TRUE(b.OutputFailed());
    // Refused bytes are dropped and not kept for another try, so the next write starts with an
    // empty queue.
    EXPECT_EQ(b.BytesOut(), 0u);
    b.Write("abc", 3);
    EXPECT_EQ(b.FlushPart(1), 0);
}

TEST(Buffer, FileBufferReportsAFailedWrite) {
    // Linux fails writes to this device as if the disk were full, which gives a real write error
    // without filling one.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without stdio buffering the error shows in the write itself and not only in a later fflush
    // or fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    FileBuffer b(full);
    b.Write("data", 4);
    EXPECT_EQ(b.Flush(), 0);
    std::fclose(full);
}

// Prefetch moves bytes from the source's queue to the linked one: 9000 of 10000 leave 1000, so
// asking for 1001 more must fail. The bytes fetched before that stay readable from the first one
// on.
TEST(Buffer, PrefetchThroughALinkedBuffer) {
    std::uint8_t bytes[10000];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    MemoryBuffer source(bytes, sizeof bytes, false, kBigEndian);
    LinkedBuffer linked(&source);
    EXPECT_EQ(linked.Prefetch(9000), 1);
    EXPECT_EQ(linked.BytesIn(), 9000u);
    EXPECT_EQ(source.BytesIn(), 1000u);
    EXPECT_EQ(linked.Prefetch(1001), 0);  // the linked buffer ends early
    std::uint8_t first = 0;
    linked.ReadByte(first);
    EXPECT_EQ(first, 0);
}

// A length field in a damaged stream can claim almost 4 GiB. With 16 bytes present, the skip has
// to end in a failure.
TEST(Buffer, SkippingAHugeLengthFailsWithoutAllocatingIt) {
    std::uint8_t bytes[16] = {};
    MemoryBuffer m(bytes, sizeof bytes, false, kBigEndian);
    EXPECT_EQ(m.Skip(0xFFFFFFF0u), 0);
    EXPECT_TRUE(m.InputFailed());
}
