#include "ws/dicomnet/PDataTF.h"

#include "PDUTestSupport.h"

#include <gtest/gtest.h>

using namespace ws;

namespace {

struct Fragment {
    std::uint32_t dataBytes;
    std::uint8_t context, control;
};

// Splits written P-DATA-TF PDUs into their fragments.
std::vector<Fragment> Fragments(const Bytes& wire, Bytes* joined = nullptr) {
    std::vector<Fragment> out;
    for (std::size_t at = 0; at + 12 <= wire.size();) {
        EXPECT_EQ(wire[at], 0x04);
        std::uint32_t pduLength = GetU32(wire, at + 2);
        std::uint32_t pdvLength = GetU32(wire, at + 6);
        EXPECT_EQ(pduLength, pdvLength + 4);
        out.push_back({pdvLength - 2, wire[at + 10], wire[at + 11]});
        if (joined) joined->insert(joined->end(), wire.begin() + at + 12, wire.begin() + at + 6 + pduLength);
        at += 6 + pduLength;
    }
    return out;
}

Bytes Message(std::size_t n, std::uint8_t seed) {
    Bytes m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(seed + i * 31);
    return m;
}

Bytes Send(const Bytes& message, std::uint8_t context, std::uint8_t control, std::uint32_t peerMax) {
    PDataTF p;
    p.messageContextID = context;
    p.messageControl = control;
    p.data.Write(message.data(), message.size());
    CaptureBuffer out;
    EXPECT_EQ(p.Write(out, peerMax), 1);
    return out.sent;
}

// Reads messages as the association does: type byte, then PDataTF::Read
// until a message is complete.
Bytes Receive(MemoryBuffer& in, PDataTF& p) {
    do {
        if (p.remainingLength == 0) {
            std::uint8_t type = 0;
            in.ReadByte(type);
            EXPECT_EQ(type, PDataTF::kPDUType);
        }
        EXPECT_TRUE(p.Read(in));
    } while (!p.complete && !in.InputFailed());
    Bytes got(p.data.BytesIn());
    p.data.Read(got.data(), got.size());
    return got;
}

}  // namespace

TEST(PDataTF, TenThousandBytesLeaveInThreeFragments) {
    Bytes message = Message(10000, 1);
    Bytes joined;
    auto fragments = Fragments(Send(message, 5, PDataTF::kCommandBit, 0), &joined);
    ASSERT_EQ(fragments.size(), 3u);
    EXPECT_EQ(fragments[0].dataBytes, 4096u);
    EXPECT_EQ(fragments[1].dataBytes, 4096u);
    EXPECT_EQ(fragments[2].dataBytes, 1808u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fragments[i].context, 5);
        EXPECT_EQ(fragments[i].control, i == 2 ? 0x03 : 0x01);
    }
    EXPECT_EQ(joined, message);
}

TEST(PDataTF, FragmentsHonourThePeersMaximumLength) {
    struct Case {
        std::uint32_t peerMax, fragment;
    } cases[] = {{0, 4096}, {16384, 4096}, {4102, 4096}, {1000, 994}, {7, 1}, {3, 1}};
    for (const auto& c : cases) EXPECT_EQ(PDataTF::FragmentSize(c.peerMax), c.fragment) << c.peerMax;
    auto fragments = Fragments(Send(Message(10000, 2), 1, 0, 1000));
    ASSERT_EQ(fragments.size(), 11u);
    for (const auto& f : fragments) EXPECT_LE(f.dataBytes + 6, 1000u);
    EXPECT_EQ(fragments.back().control, 0x02);
}

TEST(PDataTF, EmptyMessageSendsNothing) {
    PDataTF p;
    CaptureBuffer out;
    EXPECT_EQ(p.Write(out, 0), 1);
    EXPECT_TRUE(out.sent.empty());
}

TEST(PDataTF, MessagesSpanningAndSharingPDUsAreDelivered) {
    Bytes big = Message(10000, 3);
    Bytes wire = Send(big, 3, 0, 0);
    // Two small messages in one PDU: two PDVs, each a last fragment.
    Bytes shared = {0x04, 0, 0, 0, 0, 18, 0, 0, 0, 6, 7, 0x03, 'a', 'b', 'c', 'd',
                    0, 0, 0, 4, 9, 0x02, 'x', 'y'};
    wire.insert(wire.end(), shared.begin(), shared.end());
    auto in = Reader(wire);
    PDataTF p;
    EXPECT_EQ(Receive(*in, p), big);
    EXPECT_EQ(p.messageContextID, 3);
    Bytes first = Receive(*in, p);
    EXPECT_EQ(first, (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(p.messageContextID, 7);
    EXPECT_NE(p.remainingLength, 0u);  // the PDU still holds the second message
    EXPECT_EQ(Receive(*in, p), (Bytes{'x', 'y'}));
    EXPECT_EQ(p.messageContextID, 9);
    EXPECT_EQ(p.remainingLength, 0u);
}

// Hostile and cut-off PDUs: a PDV longer than its PDU, lengths near 2^32, a
// PDV length below its own header, a stream that ends. None may read past
// the PDU or the stream, or allocate by a claimed length.
TEST(PDataTF, MalformedAndTruncatedPDUsFailCleanly) {
    const Bytes cases[] = {
        {0, 0, 0, 0, 10, 0, 0, 0, 20, 1, 2, 'a', 'b', 'c', 'd'},        // PDV past its PDU
        {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 'a'},  // lengths near 2^32
        {0, 0, 0, 0, 6, 0, 0, 0, 1, 1, 2},                               // PDV length 1
        {0, 0, 0, 0, 3, 1, 2, 3},                                        // too short for a PDV
        {0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 1, 2, 'a'},                    // stream ends early
        {0, 0},                                                          // header cut off
    };
    for (const Bytes& body : cases) {
        auto in = Reader(body);
        PDataTF p;
        EXPECT_FALSE(p.Read(*in));
        EXPECT_EQ(p.complete, 0);
        EXPECT_EQ(p.data.Linked(), nullptr);
    }
}
