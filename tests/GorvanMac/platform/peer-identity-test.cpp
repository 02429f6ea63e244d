/*
 * Exercises the peer-identity helpers: the credentials of the process at the other end of a Unix
 * socket, whether that peer runs this same executable, executable digests, and how much work
 * isOwnExecutable may spend. The socketpair makes this process its own peer, so pid and uid must
 * equal its own, while a pipe and -1 stand for descriptors with no socket peer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/peer-identity.h"
#include "support/temp-dir.h"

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
    // The parent process must yield a digest just above, while pid 0 must give none.
    EXPECT_FALSE(platform::processExecutableDigest(0));
}

TEST(PeerIdentity, CodeDirectoryHashIsTheDigestPrefix)
{
    const auto digest = platform::sha256OfFile("/proc/self/exe");
    ASSERT_TRUE(digest);
    // The expected hash is the first 20 bytes of the SHA-256 of the running executable in hex, and
    // 20 bytes make the 40 characters checked next.
    EXPECT_EQ(platform::codeDirectoryHash(), platform::toHex(digest->data(), 20));
    EXPECT_EQ(platform::codeDirectoryHash()->size(), 40u);
}

TEST(PeerIdentity, OwnExecutableCheckCostsABoundedAmount)
{
    using namespace std::chrono_literals;
    gorvan::testing::TempDir dir;
    const std::string copy = dir.file("copy");
    std::filesystem::copy_file("/proc/self/exe", copy);
    const off_t ownSize = static_cast<off_t>(std::filesystem::file_size(copy));

    // Opens the file and asks isOwnExecutable about it; timeToHash puts the deadline ten minutes
    // ahead, or one second in the past so that no hashing fits.
    const auto check = [](const std::string& path, bool timeToHash) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        const auto now = std::chrono::steady_clock::now();
        const bool ours = platform::isOwnExecutable(fd, timeToHash ? now + 10min : now - 1s);
        ::close(fd);
        return ours;
    };
    // Sizes an empty file with ftruncate, so it reads as zeros without writing its bytes.
    const auto sparse = [&](const char* name, off_t size) {
        const std::string path = dir.file(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    };

    // Our own file needs no hash, so no time to hash.
    EXPECT_TRUE(check("/proc/self/exe", false));
    // A copy is hashed once, then known.
    EXPECT_FALSE(check(copy, false));
    // With time to hash, the copy matches, and the next call without time still passes, so the
    // earlier answer is kept.
    EXPECT_TRUE(check(copy, true));
    EXPECT_TRUE(check(copy, false));
    // Far larger, or of our size with other bytes: refused.
    EXPECT_FALSE(check(sparse("huge", ownSize + (off_t(32) << 30)), true));
    EXPECT_FALSE(check(sparse("zeros", ownSize), true));

    // The copy rewritten in place is another version: hashed again.
    {
        const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
        unsigned char byte = 0;
        ASSERT_EQ(::pread(fd, &byte, 1, ownSize / 2), 1);
        byte = static_cast<unsigned char>(~byte);
        ASSERT_EQ(::pwrite(fd, &byte, 1, ownSize / 2), 1);
        // The timestamps are set back after one middle byte is flipped, and the rewritten file
        // must still be hashed again and refused rather than answered from the earlier result.
        const timespec past[2] = {{.tv_sec = 1000000000, .tv_nsec = 0}, {.tv_sec = 1000000000, .tv_nsec = 0}};
        ASSERT_EQ(::futimens(fd, past), 0);
        ::close(fd);
    }
    EXPECT_FALSE(check(copy, true));
}
