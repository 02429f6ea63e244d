#pragma once

// The guard's routines for changing the machine outside its own process.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gorvan::MacSystemHardening {

// Writes a state file that only root may read: the parent directory is created
// (mode 0700) when missing; the bytes go to a new temporary file beside the
// target, created 0600 and, when running as root, owned by root before any
// byte is written; it is flushed to disk and renamed over the target, and the
// directory is flushed too. Readers see the old file or the whole new one.
// `path` is a file-system path: callers resolve the original platform's
// absolute paths under their root prefix first. True only when every step
// succeeded. A failure before the rename leaves the target untouched and no
// temporary file behind. A failure of the last step, the directory flush,
// comes after the rename: the target already holds the new bytes, but the
// rename may not survive a power loss.
bool writeRootOnlyFile(std::string_view data, const std::string& path);

struct FileOwner {
    unsigned uid = 0;
    unsigned gid = 0;
};

// Replaces the file at `path` in one step, as writeRootOnlyFile does, with
// the given permission bits (whatever the umask) and, when given, owner; the
// directory must exist. True only when every step succeeded; on failure the
// target is untouched and no temporary file stays.
bool replaceFileAtomically(std::string_view data, const std::string& path, unsigned mode,
                           const std::optional<FileOwner>& owner);

// Size bounds of the files the guard reads. Its own small files (credentials,
// counters, pause, lockout, backups, manifests, tokens) stay far below the
// first; a larger one is damaged or planted and is not worth the memory.
inline constexpr std::size_t maxStateFileBytes = std::size_t{1} << 20;
// System files the guard edits ("/etc/hosts"), which other programs may fill
// with long block lists of their own. (The cached policy and rule set are
// bounded by what the service client takes in one answer.)
inline constexpr std::size_t maxSystemFileBytes = std::size_t{32} << 20;

// What a reader does with a symbolic link at the path itself. The guard's own
// files are only ever replaced by rename and are never links: one there was
// planted. System files such as "/etc/hosts" may well be links.
enum class LinkAtPath { refuse, follow };

// Every file the guard reads goes through this one reader. The bytes of the
// regular file at `path`; absent (the "cannot be read" case) when it is
// missing, is no regular file (a FIFO, a socket, a device, a directory, or a
// link where links are refused), holds more than `maxBytes` bytes, or a read
// fails. It never waits for a writer and never takes more than the bound.
std::optional<std::string> readFileBytes(const std::string& path, std::size_t maxBytes,
                                         LinkAtPath links = LinkAtPath::refuse);

// The same, and absent as well when the bytes are not well-formed UTF-8.
std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes,
                                        LinkAtPath links = LinkAtPath::refuse);

} // namespace gorvan::MacSystemHardening
