#include "guard-network/system-hardening.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filtering/unicode-text.h"
#include "platform/crypto.h"

namespace gorvan::MacSystemHardening {

namespace {

// Creates every missing directory of `directory` with mode 0700; existing
// ones keep their mode and owner. Failures show up when the file is opened.
void createDirectories(const std::filesystem::path& directory)
{
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and reports whether the close succeeded.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool writeRootOnlyFile(std::string_view data, const std::string& path)
{
    const std::filesystem::path target(path);
    createDirectories(target.has_parent_path() ? target.parent_path() : ".");
    return replaceFileAtomically(data, path, 0600, ::geteuid() == 0 ? std::optional(FileOwner{0, 0}) : std::nullopt);
}

bool replaceFileAtomically(std::string_view data, const std::string& path, unsigned mode,
                           const std::optional<FileOwner>& owner)
{
    const std::filesystem::path target(path);
    const std::string name = target.filename();
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";

    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;

    // A fresh name that nobody can have prepared: O_EXCL refuses an existing
    // file and O_NOFOLLOW a planted link.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        const auto random = platform::secureRandomBytes(8);
        if (!random)
            return false;
        temporary = "." + name + "." + platform::toHex(*random);
        fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    Descriptor file(fd);

    // The mode after the owner: a change of owner may clear set-id bits.
    const bool written = (!owner || ::fchown(file.get(), owner->uid, owner->gid) == 0)
        && ::fchmod(file.get(), static_cast<mode_t>(mode & 07777)) == 0
        && writeAll(file.get(), data)
        && ::fsync(file.get()) == 0
        && file.close()
        && ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) == 0;
    if (!written) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return false;
    }
    return ::fsync(dir.get()) == 0;
}

std::optional<std::string> readFileBytes(const std::string& path, std::size_t maxBytes, LinkAtPath links)
{
    // O_NONBLOCK: a FIFO at the path must not hang the reader (it is refused
    // after fstat); it has no effect on a regular file.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkAtPath::refuse ? O_NOFOLLOW : 0);
    Descriptor file(::open(path.c_str(), flags));
    struct stat info{};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        // The file may grow while it is read: the bound holds all the same.
        if (static_cast<std::size_t>(got) > maxBytes - text.size())
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes, LinkAtPath links)
{
    std::optional<std::string> text = readFileBytes(path, maxBytes, links);
    if (text && !unicode::isWellFormed(*text))
        return std::nullopt;
    return text;
}

} // namespace gorvan::MacSystemHardening
