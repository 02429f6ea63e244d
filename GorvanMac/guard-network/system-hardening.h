#pragma once

// The guard's routines for changing the machine outside its own process.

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

// The bytes of the regular file at `path`; absent when it is missing or
// cannot be read.
std::optional<std::string> readFileBytes(const std::string& path);

// The text of the regular file at `path`; absent when it is missing, cannot
// be read or is not well-formed UTF-8.
std::optional<std::string> readTextFile(const std::string& path);

} // namespace gorvan::MacSystemHardening
