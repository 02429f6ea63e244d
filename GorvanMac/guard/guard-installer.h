#pragma once

// The app's side of installing, updating and removing the guard: each runs
// one script through the system's administrator prompt; a fresh install then
// hands the pairing credentials to the new guard over its socket.
//
// This machine has no app bundles of its own, so the installer keeps the
// bundle's layout as the system knows it: the app runs as
// "/Applications/Gorvan.app/Contents/MacOS/<exe>" under the root prefix, and
// its version is "CFBundleVersion" of the "Contents/Info.plist" beside it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api-error.h"
#include "api/api-models.h"
#include "guard/install-scripts.h"
#include "platform/crypto.h"
#include "platform/peer-identity.h"
#include "platform/root-path.h"

namespace gorvan {

namespace install {

inline constexpr int moveToApplicationsCode = -11;
inline constexpr int provisioningTimeoutCode = -12;
inline constexpr int changedAppCopyCode = 43;
// The removal script's status when the guard is gone but the bundle stays.
inline constexpr int bundleKeptCode = 42;
inline constexpr int promptCancelledNumber = -128;

inline constexpr std::string_view installFailedMessage = "Nie udało się włączyć ochrony na tym Macu.";
inline constexpr std::string_view removalFailedMessage =
    "Nie udało się odinstalować YoPimo. Aplikacja zostaje na tym Macu - spróbuj ponownie.";
inline constexpr std::string_view promptCancelledMessage = "Anulowano potwierdzenie administratora systemu macOS.";

// The whole environment of the administrator prompt.
inline constexpr std::string_view administratorScriptEnvironment = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
// The processor the guard is built for; the signature check pins it.
inline constexpr std::string_view guardArchitecture = "x86_64";

} // namespace install

// -11: the app does not run from the Applications folder (or no script fits).
MacError moveToApplicationsError();
// 43: the bundle in the Applications folder is not the app that is running.
MacError changedAppCopyError();
// -12: the new guard did not take the credentials in time.
MacError provisioningTimeoutError();

// A wait ended by a stop request.
class CancellationError : public std::runtime_error {
public:
    CancellationError();
};

// A SHA-256 digest as 64 lower-case hex digits.
std::string digestHex(const platform::Sha256Digest& digest);

// The number in the last parentheses that end the prompt's error output
// ("... execution error: User canceled. (-128)"), after trimming white space;
// absent when there is none or it is not a decimal integer.
std::optional<int> administratorErrorNumber(std::string_view errorOutput);

// Runs the script as root through the administrator prompt
// ("/usr/bin/osascript" under the root prefix). Returns on success; otherwise
// throws MacError with the prompt's error number (else its exit status) and
// the cancellation message for -128, else `failureMessage`. A prompt that
// cannot be started throws std::system_error.
void runAdministratorScript(const std::string& script, std::string_view failureMessage,
    const platform::RootPath& root = platform::RootPath{});

// The running executable, links resolved, when its bundle resolves to exactly
// `expectedBundle` and it lies in the bundle's Contents/MacOS/; else absent.
std::optional<std::string> resolvedApplicationsExecutable(const std::string& runningExecutable,
    const std::string& expectedBundle);

// Whether the current user owns or may write the bundle directory, its
// Contents, Contents/MacOS, Contents/Info.plist or any entry of Contents/MacOS
// (a path on this machine). False when nothing is at the path.
bool isAppBundleModifiable(const std::string& bundlePath);

class GuardInstaller {
public:
    struct Config {
        platform::RootPath root{std::string("/")};
        // The file the app runs from (production: /proc/self/exe resolved).
        std::function<std::optional<std::string>()> runningExecutable = platform::ownExecutablePath;
        // The running program's code-directory hash, as the platform layer defines it.
        std::function<std::optional<std::string>()> codeDirectoryHash = platform::codeDirectoryHash;
        std::chrono::duration<double> provisioningInterval{0.5};
        std::chrono::duration<double> provisioningTimeout{45.0};
    };

    GuardInstaller();
    explicit GuardInstaller(Config config);

    // Installs or updates the guard. With credentials the guard's old ones go,
    // and the new ones are handed over once the guard runs: offered every
    // provisioningInterval until the guard accepts them, for at most
    // provisioningTimeout after the script ended (then -12). Blocks; a stop
    // request during a wait throws CancellationError. Errors: -11, 43, the
    // prompt's errors, std::system_error when the prompt cannot be started.
    void installGuard(const std::optional<MacChildCredentials>& credentials, std::stop_token stop = {}) const;

    // Removes the guard (its clean-up as root) and, when the app runs from the
    // Applications folder, the bundle. True when the bundle was deleted; false
    // when the app runs from elsewhere or only the deletion failed.
    bool uninstallGuard() const;

    std::optional<std::string> applicationsExecutablePath() const;
    // 40 lower-case hex digits, or absent.
    std::optional<std::string> ownCodeDirectoryHash() const;
    // The running app's CFBundleVersion; 0 when missing or not a decimal integer.
    std::int64_t appBundleVersion() const;
    // The bundle path as written ("/Applications/Gorvan.app"), under the root prefix.
    bool isAppBundleModifiable(std::string_view bundlePath) const;

    // "/Applications/Gorvan.app" under the root prefix, the prefix's links resolved.
    std::string applicationsBundlePath() const;

private:
    void provision(const std::string& credentialsJson, std::stop_token stop) const;

    Config m_config;
};

} // namespace gorvan
