#pragma once

// Who is at the other end of a local socket, and whether it runs our own
// executable. This stands in for a code-signing check of the peer: one binary
// plays every role of the product, so "signed by us" becomes "the very same
// executable file as this process".

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

#include "platform/crypto.h"

namespace gorvan::platform {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

using CheckDeadline = std::chrono::steady_clock::time_point;

// The credentials the kernel recorded when the peer connected; absent when
// the descriptor is not a connected unix socket.
std::optional<PeerCredentials> peerCredentials(int fd);

// The file this process was started from, symbolic links resolved; absent
// when it cannot be read (or no longer exists under that name).
std::optional<std::string> ownExecutablePath();

// SHA-256 of this process's executable file, read once; absent when unreadable.
std::optional<Sha256Digest> ownExecutableDigest();

// SHA-256 of the executable of a running process; absent when unreadable.
std::optional<Sha256Digest> processExecutableDigest(pid_t pid);

// Whether the open regular file holds the same bytes as our own executable,
// at a bounded cost: a file of another size is refused without reading it;
// our own file (same device, inode, size and times) passes on one fstat; any
// other file of our size is hashed once per version (digests are kept by
// device, inode, size, modification and change time). A hash not finished by
// the deadline answers false.
bool isOwnExecutable(int executableFd, std::optional<CheckDeadline> deadline = std::nullopt);

// True only when the peer's credentials can be read and its executable is
// ours by isOwnExecutable. Any failure, or the deadline, answers false.
bool peerRunsOwnExecutable(int fd, std::optional<CheckDeadline> deadline = std::nullopt);

// The running program's code-directory hash: the first 20 bytes of the SHA-256
// of its executable file as 40 lower-case hex digits; absent when unreadable.
std::optional<std::string> codeDirectoryHash();

} // namespace gorvan::platform
