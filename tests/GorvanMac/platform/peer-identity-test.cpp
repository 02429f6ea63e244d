#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/peer-identity.h"

using namespace gorvan;

TEST(PeerIdentity, OwnProcessPassesAndNonSocketsFail)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto cred = platform::peerCredentials(pair[0]);
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->pid, ::getpid());
    EXPECT_EQ(cred->uid, ::getuid());
    EXPECT_TRUE(platform::peerRunsOwnExecutable(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(platform::peerCredentials(pipeFds[0]));
    EXPECT_FALSE(platform::peerRunsOwnExecutable(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_FALSE(platform::peerRunsOwnExecutable(-1));

    // The foreign case (another executable) runs over a real socket in the IPC tests.
    EXPECT_NE(platform::processExecutableDigest(::getppid()), std::nullopt);
    EXPECT_FALSE(platform::processExecutableDigest(0));
}

TEST(PeerIdentity, CodeDirectoryHashIsTheDigestPrefix)
{
    const auto digest = platform::sha256OfFile("/proc/self/exe");
    ASSERT_TRUE(digest);
    EXPECT_EQ(platform::codeDirectoryHash(), platform::toHex(digest->data(), 20));
    EXPECT_EQ(platform::codeDirectoryHash()->size(), 40u);
}
