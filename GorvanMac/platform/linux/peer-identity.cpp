#include "platform/peer-identity.h"

#include <filesystem>

#include <sys/socket.h>

namespace gorvan::platform {

// The rule: the kernel's SO_PEERCRED record names the process that connected,
// and /proc/<pid>/exe opens the file that process was started from; the peer
// passes when that file hashes to the same SHA-256 as our own executable.
//
// Its limits, which the parent PIN on pause and unpair does not share:
// - It identifies the program image of the connecting process, not the code
//   that writes the request: a process of the same user can attach to a
//   running copy of our executable (ptrace), preload a library into it, or
//   connect and then exec our executable while a forked child keeps the
//   socket.
// - The pid is the one recorded at connect time; if that process has ended and
//   the pid been reused by a copy of our executable, the check passes.
// - A replaced or updated executable on disk makes running copies fail until
//   they restart (the guard's own digest is taken once, at first use).
std::optional<PeerCredentials> peerCredentials(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred || cred.pid <= 0)
        return std::nullopt;
    return PeerCredentials{.pid = cred.pid, .uid = cred.uid, .gid = cred.gid};
}

std::optional<std::string> ownExecutablePath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !std::filesystem::exists(path, error))
        return std::nullopt;
    return path.string();
}

std::optional<Sha256Digest> ownExecutableDigest()
{
    static const std::optional<Sha256Digest> digest = sha256OfFile("/proc/self/exe");
    return digest;
}

std::optional<Sha256Digest> processExecutableDigest(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    return sha256OfFile("/proc/" + std::to_string(pid) + "/exe");
}

bool peerRunsOwnExecutable(int fd)
{
    const auto peer = peerCredentials(fd);
    if (!peer)
        return false;
    const auto own = ownExecutableDigest();
    if (!own)
        return false;
    const auto theirs = processExecutableDigest(peer->pid);
    return theirs && *theirs == *own;
}

std::optional<std::string> codeDirectoryHash()
{
    const auto digest = ownExecutableDigest();
    if (!digest)
        return std::nullopt;
    return toHex(digest->data(), 20);
}

} // namespace gorvan::platform
