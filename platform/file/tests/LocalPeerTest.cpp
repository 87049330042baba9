// The peer check of a private socket: the user at the other end of a
// connected pair is this process's, never another uid, and a descriptor
// that is no socket passes nobody.
#include "platform/LocalPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

TEST(LocalPeer, OnlyThePeersOwnUserPassesAndNoSocketPassesNobody) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(platform::LocalPeerRunsAs(pair[0], ::geteuid()));
    EXPECT_TRUE(platform::LocalPeerRunsAs(pair[1], ::geteuid()));
    EXPECT_FALSE(platform::LocalPeerRunsAs(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(platform::LocalPeerRunsAs(-1, ::geteuid()));
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(platform::LocalPeerRunsAs(pipeFds[0], ::geteuid()));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
