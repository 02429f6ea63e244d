#pragma once

// The two shell scripts that the app runs once each through the system's
// administrator prompt: the one that installs or updates the guard, and the
// one that removes it. Their text is built only from checked inputs: every
// path and value that stands in single quotes goes through shellQuote, and
// inputs that fail a check give no script at all.
//
// The machine paths in the scripts (tools, state directory, helper, job) are
// resolved under a root prefix: "/" in production gives the paths exactly as
// the system knows them; a test runs the same scripts inside a sandbox root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/root-path.h"

namespace gorvan {

namespace install {

inline constexpr std::string_view appBundlePath = "/Applications/Gorvan.app";
inline constexpr std::string_view guardStateDirectory = "/Library/Application Support/Gorvan";
inline constexpr std::string_view credentialsPath = "/Library/Application Support/Gorvan/credentials.json";
inline constexpr std::string_view credentialsDigestPath =
    "/Library/Application Support/Gorvan/pending-credentials.sha256";
inline constexpr std::string_view helperToolPath = "/Library/PrivilegedHelperTools/pl.velocode.gorvan.guard";
inline constexpr std::string_view launchdJobPath = "/Library/LaunchDaemons/pl.velocode.gorvan.guard.plist";
inline constexpr std::string_view launchdLabel = "pl.velocode.gorvan.guard";
inline constexpr std::string_view guardLogPath = "/var/log/gorvan-guard.log";
inline constexpr std::string_view temporaryCopyTemplate = "/private/var/root/gorvan-app.XXXXXX";

} // namespace install

// The text in single quotes, each single quote inside written as '\''.
std::string shellQuote(std::string_view text);

// The guard's launchd job as an XML property list, one line per element.
std::string guardLaunchdPlist(std::string_view helperPath, std::string_view logPath = install::guardLogPath);

// The shell text, in double quotes, of the executable inside the temporary
// copy of the bundle: "$T/Gorvan.app/Contents/MacOS/<exe>". Absent when the
// executable is not inside the bundle's Contents/MacOS/ or its name holds a
// character that is special inside double quotes (' " $ ` \).
std::optional<std::string> copiedExecutablePath(std::string_view bundlePath, std::string_view executablePath);

// The install-and-update script. `credentialsDigest` is the SHA-256 of the
// credentials the app will hand over (64 hex digits), absent for an update
// that keeps the guard's credentials. Absent when the code-directory hash is
// not 40 hex digits, the digest not 64, the architecture neither "arm64" nor
// "x86_64", the executable has no place in the copy, or the root prefix holds
// a character that would need quoting.
//
// Exit status 43: the copy of the bundle is not the app that is running; any
// other failure: the status of the failing command.
std::optional<std::string> guardInstallScript(std::string_view bundlePath, std::string_view executablePath,
    const std::optional<std::string>& credentialsDigest, std::string_view codeDirectoryHash,
    std::string_view architecture, std::int64_t minimumBundleVersion,
    const platform::RootPath& root = platform::RootPath{});

// The removal script: the guard's clean-up as root (the installed helper, or
// else a verified copy of the running app), then, when the app runs from the
// bundle, deletion of the bundle. Exit status 42: only the deletion failed.
std::optional<std::string> guardRemovalScript(bool helperExists, const std::optional<std::string>& executablePath,
    std::string_view bundlePath, std::string_view helperPath, const platform::RootPath& root = platform::RootPath{});

} // namespace gorvan
