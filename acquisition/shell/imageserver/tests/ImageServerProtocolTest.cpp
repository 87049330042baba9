// The socket's messages: what round-trips, what the readers refuse, and the
// socket's own guards (0600, the peer's user) on a real Unix-domain socket.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "acq/imageserver/Channel.h"
#include "acq/imageserver/Protocol.h"
#include "testing/TempFolder.h"

namespace imageserver {
namespace {

std::vector<Value> Sample() {
    std::vector<Value> values;
    values.emplace_back(std::int16_t{-2});
    values.emplace_back(std::int32_t{-70000});
    values.emplace_back(std::string("1.2.826.0.1.77.1.dat"));
    values.emplace_back(std::vector<std::uint8_t>(306, 0xA5));
    return values;
}

TEST(ImageServerProtocol, AMessageRoundTripsWithEveryType) {
    const Message sent{Kind::Request, 12, Sample()};
    const auto frame = Encode(sent);
    const auto back = Decode(frame);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, Kind::Request);
    EXPECT_EQ(back->number, 12);
    EXPECT_EQ(back->values, sent.values);
}

TEST(ImageServerProtocol, MalformedAndOversizedFramesAreRefused) {
    const auto good = Encode({Kind::Reply, 15, Sample()});
    auto with = [&good](auto change) {
        auto f = good;
        change(f);
        return f;
    };
    auto setLength = [](std::vector<std::uint8_t>& f, std::uint32_t n) { std::memcpy(f.data() + 4, &n, 4); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 11)},
        {"not our magic", with([](auto& f) { f[0] = 'X'; })},
        {"unknown kind", with([](auto& f) { f[8] = 4; })},
        {"reserved byte set", with([](auto& f) { f[9] = 1; })},
        {"body cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"bytes after the body", with([](auto& f) { f.push_back(0); })},
        {"announced beyond the bound", with([&](auto& f) { setLength(f, kMaxBody + 1); })},
        {"unknown value type", with([](auto& f) { f[kHeaderSize] = 9; })},
    };
    for (const Case& c : cases) EXPECT_FALSE(Decode(c.frame)) << c.what;
    // A header announcing more than the bound is refused before any body is read.
    auto huge = good;
    setLength(huge, kMaxBody + 1);
    EXPECT_FALSE(DecodeHeader(huge));
    // Values: a length beyond the body, a text past its bound or with a zero,
    // a 16-bit value cut off, more values than any method has.
    const std::vector<std::vector<std::uint8_t>> bodies = {
        {4, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2},
        {1, 0x01},
        {2, 1, 2, 3},
        {3, 2, 0, 0, 0, 'a', 0},
    };
    for (const auto& body : bodies) EXPECT_FALSE(DecodeValues(body));
    std::vector<std::uint8_t> longText = {3};
    const std::uint32_t n = kMaxText + 1;
    longText.insert(longText.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0});
    longText.resize(longText.size() + n, 'a');
    EXPECT_FALSE(DecodeValues(longText));
    std::vector<std::uint8_t> many;
    for (std::size_t i = 0; i <= kMaxValues; ++i) many.insert(many.end(), {1, 0, 0});
    EXPECT_FALSE(DecodeValues(many));
    EXPECT_TRUE(DecodeValues(std::span(many).first(3 * kMaxValues)));
}

class ImageServerSocket : public ::testing::Test {
protected:
    testing_support::TempFolder folder{"imageserver"};
    std::filesystem::path path = folder / "server";
};

TEST_F(ImageServerSocket, TheSocketIsTheUsersAloneAndAStaleOneIsReplaced) {
    {
        std::string why;
        auto first = Listener::Listen(path, why);
        ASSERT_TRUE(first) << why;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A second server on a live socket is refused, the first unharmed.
        EXPECT_FALSE(Listener::Listen(path, why));
        EXPECT_NE(why.find("already listens"), std::string::npos);
        EXPECT_TRUE(Channel::Connect(path, why)) << why;
    }
    // A socket file left by a server that crashed (here: a bound, closed one).
    {
        std::string why;
        auto again = Listener::Listen(path, why);
        ASSERT_TRUE(again) << why;
    }
}

TEST_F(ImageServerSocket, APeerOfAnotherUserIsRefusedOnBothSides) {
    std::string why;
    // The server expects another user: this process's connection is closed unanswered.
    auto strict = Listener::Listen(path, why, ::geteuid() + 1);
    ASSERT_TRUE(strict) << why;
    auto client = Channel::Connect(path, why);
    ASSERT_TRUE(client) << why;
    EXPECT_FALSE(strict->Accept(200, why));
    EXPECT_EQ(why, "A client of another user was refused");
    // The client expects another user than the server's.
    std::filesystem::path other = folder / "other";
    auto server = Listener::Listen(other, why);
    ASSERT_TRUE(server);
    EXPECT_FALSE(Channel::Connect(other, why, ::geteuid() + 1));
    EXPECT_NE(why.find("another user"), std::string::npos);
    EXPECT_FALSE(Channel::Connect(folder / "nobody", why));
    EXPECT_NE(why.find("not running"), std::string::npos);
}

TEST_F(ImageServerSocket, AReaderNeverWaitsPastItsTimeOrReadsPastTheBound) {
    std::string why;
    auto listener = Listener::Listen(path, why);
    ASSERT_TRUE(listener);
    auto client = Channel::Connect(path, why);
    ASSERT_TRUE(client);
    auto server = listener->Accept(1000, why);
    ASSERT_TRUE(server);
    Message got;
    // Half a header, then silence: a timeout, not a hang.
    const auto frame = Encode({Kind::Event, kOnStatus, Sample()});
    ASSERT_EQ(::write(server->Fd(), frame.data(), 6), 6);
    EXPECT_EQ(client->Receive(got, 100, why), Received::Timeout);
    // The rest then arrives in time on a fresh exchange.
    ASSERT_EQ(::write(server->Fd(), frame.data() + 6, frame.size() - 6), static_cast<ssize_t>(frame.size() - 6));
    // The channel's stream is now out of step: it is for the caller to close.
    client->Close();
    client = Channel::Connect(path, why);
    server = listener->Accept(1000, why);
    ASSERT_TRUE(client && server);
    ASSERT_TRUE(server->Send({Kind::Event, kOnNewImage, Sample()}, why));
    ASSERT_EQ(client->Receive(got, 1000, why), Received::Message);
    EXPECT_EQ(got.number, kOnNewImage);
    // An announced body beyond the bound is refused at its header.
    auto huge = Encode({Kind::Reply, 14, {}});
    const std::uint32_t n = kMaxBody + 1;
    std::memcpy(huge.data() + 4, &n, 4);
    ASSERT_EQ(::write(server->Fd(), huge.data(), huge.size()), static_cast<ssize_t>(huge.size()));
    EXPECT_EQ(client->Receive(got, 1000, why), Received::Malformed);
    // A peer that ends mid-message.
    client = Channel::Connect(path, why);
    server = listener->Accept(1000, why);
    ASSERT_TRUE(client && server);
    ASSERT_EQ(::write(server->Fd(), frame.data(), frame.size() - 3), static_cast<ssize_t>(frame.size() - 3));
    server->Close();
    EXPECT_EQ(client->Receive(got, 1000, why), Received::Closed);
    EXPECT_NE(why.find("mid-message"), std::string::npos);
}

}  // namespace
}  // namespace imageserver
