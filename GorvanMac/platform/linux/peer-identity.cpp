#include "platform/peer-identity.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gorvan::platform {

// The rule: the kernel's SO_PEERCRED record names the process that connected,
// and /proc/<pid>/exe opens the file that process was started from; the peer
// passes when that file has the same bytes as our own executable.
//
// Its limits, which the parent PIN and its lockout on pause and unpair do not
// share (they are the real gate for those two):
// - It identifies the program image of the connecting process, not the code
//   that writes the request: a process of the same user can attach to a
//   running copy of our executable (ptrace), preload or inject a library into
//   it, or connect and then exec our executable while a forked child keeps the
//   socket.
// - The pid is the one recorded at connect time; if that process has ended and
//   the pid been reused by a copy of our executable, the check passes.
// - A replaced or updated executable on disk makes running copies fail until
//   they restart (the guard's own digest is taken once, at first use).

namespace {

// One version of one file. The change time is in the key because a user can
// set a file's modification time back after rewriting it, but not its change
// time.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::pair<time_t, long> modified;
    std::pair<time_t, long> changed;

    bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> versionOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileVersion{.device = st.st_dev, .inode = st.st_ino, .size = st.st_size,
        .modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, .changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

struct OwnExecutable {
    FileVersion version;
    Sha256Digest digest;
};

const std::optional<OwnExecutable>& ownExecutable()
{
    static const std::optional<OwnExecutable> own = []() -> std::optional<OwnExecutable> {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        const auto version = versionOf(fd);
        const auto digest = version ? sha256OfDescriptor(fd) : std::nullopt;
        ::close(fd);
        if (!digest)
            return std::nullopt;
        return OwnExecutable{*version, *digest};
    }();
    return own;
}

// Digests of executables other than our own file, newest last; a few are
// enough (copies of the app, a moved install) and the list stays bounded.
class DigestCache {
public:
    std::optional<Sha256Digest> find(const FileVersion& version)
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.first == version; });
        return found == m_entries.end() ? std::nullopt : std::optional(found->second);
    }

    void add(const FileVersion& version, const Sha256Digest& digest)
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.size() >= capacity)
            m_entries.pop_front();
        m_entries.emplace_back(version, digest);
    }

private:
    static constexpr size_t capacity = 32;
    std::mutex m_mutex;
    std::deque<std::pair<FileVersion, Sha256Digest>> m_entries;
};

DigestCache& digestCache()
{
    static DigestCache cache;
    return cache;
}

} // namespace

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
    const auto& own = ownExecutable();
    return own ? std::optional(own->digest) : std::nullopt;
}

std::optional<Sha256Digest> processExecutableDigest(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    return sha256OfFile("/proc/" + std::to_string(pid) + "/exe");
}

bool isOwnExecutable(int executableFd, std::optional<CheckDeadline> deadline)
{
    const auto& own = ownExecutable();
    if (!own)
        return false;
    const auto version = versionOf(executableFd);
    // A padded or sparse file of any other size costs nothing to refuse.
    if (!version || version->size != own->version.size)
        return false;
    if (*version == own->version)
        return true;
    if (const auto known = digestCache().find(*version))
        return *known == own->digest;

    if (::lseek(executableFd, 0, SEEK_SET) != 0)
        return false;
    const auto digest = sha256OfDescriptor(executableFd, [&] {
        return !deadline || std::chrono::steady_clock::now() < *deadline;
    });
    // A file that changed while it was read has no one digest to remember.
    if (!digest || versionOf(executableFd) != version)
        return false;
    digestCache().add(*version, *digest);
    return *digest == own->digest;
}

bool peerRunsOwnExecutable(int fd, std::optional<CheckDeadline> deadline)
{
    const auto peer = peerCredentials(fd);
    if (!peer)
        return false;
    const int executable = ::open(("/proc/" + std::to_string(peer->pid) + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
    if (executable < 0)
        return false;
    const bool ours = isOwnExecutable(executable, deadline);
    ::close(executable);
    return ours;
}

std::optional<std::string> codeDirectoryHash()
{
    const auto digest = ownExecutableDigest();
    if (!digest)
        return std::nullopt;
    return toHex(digest->data(), 20);
}

} // namespace gorvan::platform
