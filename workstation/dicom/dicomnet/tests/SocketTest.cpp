#include "ws/dicomnet/Socket.h"
#include "ws/foundation/XML.h"

#include "SocketPair.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace ws;

TEST(Socket, ReceiveWithoutDataPollsOrTimesOut) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    char c;
    pair.server.SetTimeout(0);
    EXPECT_EQ(pair.server.Receive(&c, 1), 0);
    pair.server.SetTimeout(1);
    EXPECT_EQ(pair.server.Receive(&c, 1), -1);
    Socket idle;
    EXPECT_EQ(idle.Receive(&c, 1), 0);
    EXPECT_EQ(idle.Send("x", 1), 0);
}

// A receive that filled its buffer takes the next bytes without waiting
// first; when none are there yet it still waits for them, polls with no
// time-out, times out, or sees the peer's close, as any receive does.
TEST(Socket, ReceiveAfterAFullOneStillWaitsPollsAndTimesOut) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    pair.server.SetTimeout(10);
    char buffer[4];
    const auto fill = [&] {
        ASSERT_EQ(pair.client.Send("abcd", 4), 1);
        ASSERT_EQ(pair.server.Receive(buffer, sizeof buffer), 4);
    };
    fill();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pair.client.Send("ef", 2);
    });
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), 2);
    late.join();
    EXPECT_EQ(std::string(buffer, 2), "ef");
    fill();
    pair.server.SetTimeout(0);
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), 0);
    fill();
    pair.server.SetTimeout(1);
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), -1);
    pair.server.SetTimeout(10);
    fill();
    pair.client.Close();
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), -1);
}

TEST(Socket, OpenFailsForBadHostsAndClosedPorts) {
    Socket s;
    EXPECT_EQ(s.Open("not a host", 104), 0);
    EXPECT_EQ(s.Open("999.1.1.1", 104), 0);
    Socket probe;
    ASSERT_TRUE(probe.Listen("0", "127.0.0.1"));
    int port = probe.LocalPort();
    probe.Close();
    EXPECT_EQ(s.Open("127.0.0.1", port), 0);  // refused, reported at once
    EXPECT_FALSE(s.IsConnected());
}

TEST(Socket, FramedMessageLimits) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    std::string body(Socket::kMaxMessageBody + 1, 'a');
    EXPECT_FALSE(pair.client.SendMessage(body.data(), body.size()));
    EXPECT_FALSE(pair.client.SendMessage(nullptr, 4));
    body.pop_back();
    std::thread sender([&] { EXPECT_TRUE(pair.client.SendMessage(body.data(), body.size())); });
    std::uint8_t header[3];
    ASSERT_EQ(pair.server.ReceiveExactly(header, 3), 1);
    EXPECT_EQ(header[0], 0xFF);
    EXPECT_EQ(header[1], 0xFF);
    EXPECT_EQ(header[2], 0xFF);
    std::vector<char> rest(body.size());
    EXPECT_EQ(pair.server.ReceiveExactly(rest.data(), rest.size()), 1);
    sender.join();
}

TEST(Socket, ReceiveMessageRefusesEmptyAndOversizedBodies) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    char buffer[8];
    const std::uint8_t empty[3] = {0, 0, 0};
    pair.client.Send(empty, 3);
    EXPECT_EQ(pair.server.ReceiveMessage(buffer, sizeof buffer), -1);
    EXPECT_TRUE(pair.client.SendMessage("12345678", 8));  // one byte over size - 1
    EXPECT_EQ(pair.server.ReceiveMessage(buffer, sizeof buffer), -1);
    char body[8] = {};
    EXPECT_EQ(pair.server.ReceiveExactly(body, 8), 1);  // the body was left unread
    EXPECT_EQ(std::string(body, 8), "12345678");
    EXPECT_TRUE(pair.client.SendMessage("1234567", 0));
    EXPECT_EQ(pair.server.ReceiveMessage(buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "1234567");
}

// A message split into many TCP segments must be gathered, not cut at the
// first short read.
TEST(Socket, FourMegabyteMessageInOneByteWritesArrivesWhole) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    const std::size_t size = 4u << 20;
    std::vector<char> body(size);
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('A' + i % 23);
    std::thread sender([&] {
        const std::uint8_t header[3] = {size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF};
        for (std::uint8_t b : header) pair.client.Send(&b, 1);
        for (char c : body) {
            if (!pair.client.Send(&c, 1)) break;
        }
    });
    std::vector<char> received(size + 1);
    long n = pair.server.ReceiveMessage(received.data(), received.size());
    sender.join();
    ASSERT_EQ(n, static_cast<long>(size));
    EXPECT_EQ(std::memcmp(received.data(), body.data(), size), 0);
    EXPECT_EQ(received[size], 0);
}

TEST(Socket, PeerClosingMidMessageGivesAnError) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    pair.server.SetTimeout(30);  // must not be waited out
    const std::uint8_t header[3] = {100, 0, 0};
    pair.client.Send(header, 3);
    pair.client.Send("only part", 9);
    pair.client.Close();
    char buffer[200];
    EXPECT_EQ(pair.server.ReceiveMessage(buffer, sizeof buffer), -1);
}

TEST(Socket, StalledPeerTimesOut) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    pair.server.SetTimeout(1);
    const std::uint8_t header[3] = {100, 0, 0};
    pair.client.Send(header, 3);
    char buffer[200];
    EXPECT_EQ(pair.server.ReceiveMessage(buffer, sizeof buffer), -1);
}

TEST(Socket, SendToAGonePeerFailsWithoutSignal) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    pair.server.Close();
    std::vector<char> block(1 << 16, 'x');
    int result = 1;
    for (int i = 0; i < 100 && result; ++i) result = pair.client.Send(block.data(), block.size());
    EXPECT_EQ(result, 0);  // and the process is still here: no SIGPIPE
}

// Running out of descriptors must not end the listener: the connection is
// taken once one is free again.
TEST(Socket, AcceptSurvivesAFullDescriptorTable) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    Socket client;
    ASSERT_EQ(client.Open("127.0.0.1", listener.LocalPort()), 1);
    // The accepting thread exists before the table is made full.
    std::atomic<bool> go{false};
    int accepted = -1;
    std::thread accepter([&] {
        while (!go) std::this_thread::yield();
        accepted = listener.Accept();
    });
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(listener.IsListening());
    ::setrlimit(RLIMIT_NOFILE, &saved);
    accepter.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(listener.IsListening());
}

// A burst of peers is queued by the kernel while the server has not taken
// them yet, as many as the system allows, not five: strangers holding
// connections open must not make it refuse the next peer.
TEST(Socket, ListenerQueuesABurstOfConnections) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.LocalPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> peers;
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        peers.push_back({fd, POLLOUT, 0});
    }
    // A connection the queue had no room for waits for its SYN to be sent
    // again, a second later.
    int connected = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (connected < 64 && std::chrono::steady_clock::now() < end) {
        ::poll(peers.data(), peers.size(), 50);
        connected = 0;
        for (pollfd& p : peers) {
            int error = -1;
            socklen_t size = sizeof error;
            if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++connected;
        }
    }
    for (pollfd& p : peers) ::close(p.fd);
    EXPECT_EQ(connected, 64);
}

TEST(Socket, StopListeningEndsABlockedAccept) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    int accepted = -1;
    std::thread accepter([&] { accepted = listener.Accept(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.StopListening();
    accepter.join();
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(listener.IsListening());
}

TEST(Socket, SendTextToHost) {
    EXPECT_TRUE(SendTextToHost("127.0.0.1", 1, "", true));  // nothing to send, no connection
    EXPECT_FALSE(SendTextToHost(nullptr, 1, "x", false));
    Socket listener;
    ASSERT_TRUE(listener.Listen("0", "127.0.0.1"));
    int port = listener.LocalPort();
    std::thread echo([&] {
        if (!listener.Accept()) return;
        char text[64] = {};
        std::size_t got = 0;
        while (got < 6) {
            long n = listener.Receive(text + got, sizeof text - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Echo in two pieces: the sender must gather them.
        listener.Send(text, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        listener.Send(text + 2, got - 2);
    });
    EXPECT_TRUE(SendTextToHost("127.0.0.1", port, "HELLO", true));
    echo.join();
    listener.Close();
    EXPECT_FALSE(SendTextToHost("127.0.0.1", port, "HELLO", false));  // nobody listens
}

TEST(Socket, CarriesXMLMessages) {
    SocketPair pair;
    ASSERT_TRUE(pair.Connect());
    XML out;
    out.SetValue("Patient", "DOE^JANE");
    ASSERT_TRUE(out.Send(pair.client));
    XML in;
    ASSERT_TRUE(in.Receive(pair.server));
    ASSERT_NE(in.GetValue("Patient"), nullptr);
    EXPECT_STREQ(in.GetValue("Patient"), "DOE^JANE");
}
