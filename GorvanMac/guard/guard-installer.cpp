/*
 * Installs and removes the guard service for the desktop app, and hands it its credentials.
 * installGuard first checks that the running executable sits under Contents/MacOS of the expected
 * Applications bundle and that the code-directory hash is 40 lower-case hex digits. It then builds
 * the install script, runs it with administrator privileges through osascript, and provisions the
 * credentials by polling the guard's socket. uninstallGuard builds and runs the removal script the
 * same way. Failures reach callers as MacError values carrying install codes; a cancelled prompt
 * keeps its error number but gets the cancel message.
 */
#include "guard/guard-installer.h"

#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "filtering/unicode-text.h"
#include "guard-network/system-hardening.h"
#include "guard/guard-ipc.h"
#include "platform/child-process.h"

namespace gorvan {

namespace fs = std::filesystem;

namespace {

// An Info.plist larger than this is not one we wrote.
constexpr std::size_t maxInfoPlistBytes = 1 << 20;

// A decimal integer with an optional sign and nothing else.
template <class Int>
std::optional<Int> decimalInteger(std::string_view text)
{
    // from_chars does not accept a leading '+', so it is stripped here; for example "+42" gives
    // 42.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // After an optional '-', the text must begin with a digit, so an empty text or a lone sign is
    // rejected before parsing.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Leftover characters (as in "42x") or a value that overflows Int give absent rather than a
    // partial number.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The bundle an executable belongs to, as the system finds it: the folder
// around Contents/MacOS/, else the executable's own folder.
fs::path mainBundlePath(const fs::path& executable)
{
    // Example: "/Applications/X.app/Contents/MacOS/X" gives "/Applications/X.app", and
    // "/usr/local/bin/tool" gives "/usr/local/bin".
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents")
        return contents.parent_path();
    return macOS;
}

std::optional<std::string> resolved(const fs::path& path)
{
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists, so a bundle reached
    // through a link compares by its real path; any error gives absent.
    const fs::path out = fs::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return out.string();
}

std::optional<std::string> readSmallFile(const fs::path& path)
{
    // An application bundle may well be reached through a link.
    return MacSystemHardening::readFileBytes(path, maxInfoPlistBytes, MacSystemHardening::LinkAtPath::follow);
}

// CFBundleVersion of an XML property list: the <string> that follows its key.
std::optional<std::string> bundleVersionText(std::string_view plist)
{
    // This is a text search, not a plist parser: only the first occurrence of the key counts, and
    // whitespace may sit between the key and its <string>. Example:
    // "<key>CFBundleVersion</key>\n\t<string>12</string>" gives "12"; any other element after the
    // key gives absent.
    constexpr std::string_view key = "<key>CFBundleVersion</key>";
    size_t at = plist.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    at = plist.find_first_not_of(" \t\r\n", at + key.size());
    constexpr std::string_view open = "<string>";
    if (at == std::string_view::npos || plist.substr(at, open.size()) != open)
        return std::nullopt;
    at += open.size();
    const size_t end = plist.find("</string>", at);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(plist.substr(at, end - at));
}

bool isOwnedOrWritable(const std::string& path)
{
    struct stat info{};
    // lstat judges a link at the path by its own owner, not by its target; otherwise access()
    // tests write permission with the real user and group ids.
    if (::lstat(path.c_str(), &info) == 0 && info.st_uid == ::getuid())
        return true;
    return ::access(path.c_str(), W_OK) == 0;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info{};
    // stat follows links, so a link to an executable regular file passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isLowerHex(std::string_view text, size_t length)
{
    // Only lower-case digits pass; upper-case hex is rejected.
    return text.size() == length
        && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

MacError moveToApplicationsError()
{
    // The text is the user-facing message shown with this code.
    return MacError(install::moveToApplicationsCode,
        "Przenieś YoPimo do folderu Aplikacje (/Applications) z konta administratora i uruchom aplikację stamtąd. "
        "Usługa ochrony instaluje się tylko z tego miejsca.");
}

MacError changedAppCopyError()
{
    return MacError(install::changedAppCopyCode,
        "Aplikacja YoPimo w folderze Aplikacje różni się od tej, która jest teraz uruchomiona (została zmieniona, "
        "podmieniona albo zaktualizowana w trakcie działania). Zamknij YoPimo, otwórz aplikację ponownie z folderu "
        "Aplikacje i spróbuj jeszcze raz.");
}

MacError provisioningTimeoutError()
{
    return MacError(install::provisioningTimeoutCode,
        "Usługa ochrony nie odebrała danych połączenia w ciągu 45 sekund. Kliknij „Włącz usługę ochrony”, aby "
        "spróbować ponownie.");
}

CancellationError::CancellationError()
    : std::runtime_error("cancelled")
{
}

std::string digestHex(const platform::Sha256Digest& digest) { return platform::toHex(digest); }

std::optional<int> administratorErrorNumber(std::string_view errorOutput)
{
    // The number must be the last parenthesised part of the trimmed text. Example: "execution
    // error: User canceled. (-128)" gives -128, while text not ending in ')' gives absent.
    const std::string_view text = unicode::trimWhiteSpace(errorOutput);
    if (!text.ends_with(')'))
        return std::nullopt;
    const size_t open = text.rfind('(', text.size() - 1);
    if (open == std::string_view::npos)
        return std::nullopt;
    return decimalInteger<int>(text.substr(open + 1, text.size() - open - 2));
}

void runAdministratorScript(const std::string& script, std::string_view failureMessage,
    const platform::RootPath& root)
{
    // The script becomes an AppleScript string literal.
    std::string escaped;
    // Backslashes and double quotes are escaped so that the whole script stays inside one
    // AppleScript string literal.
    for (char c : script) {
        if (c == '\\' || c == '"')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    const auto result = platform::runChildProcess(root.resolve("/usr/bin/osascript"),
        {"-e", "do shell script \"" + escaped + "\" with administrator privileges"},
        {std::string(install::administratorScriptEnvironment)});
    if (result.status == 0)
        return;

    // Standard error that is not well-formed UTF-8 is dropped, so the exit status then supplies
    // the error code.
    const std::string errorText = unicode::isWellFormed(result.standardError) ? result.standardError : std::string();
    const auto number = administratorErrorNumber(errorText);
    // Either the parsed number or the literal "(-128)" anywhere in the text marks the prompt as
    // cancelled.
    const bool cancelled =
        number == install::promptCancelledNumber || errorText.find("(-128)") != std::string::npos;
    // The code is the parsed number when there is one, else the process's exit status.
    throw MacError(number.value_or(result.status),
        std::string(cancelled ? install::promptCancelledMessage : failureMessage));
}

std::optional<std::string> resolvedApplicationsExecutable(const std::string& runningExecutable,
    const std::string& expectedBundle)
{
    if (runningExecutable.empty())
        return std::nullopt;
    const auto bundle = resolved(mainBundlePath(runningExecutable));
    const auto executable = resolved(runningExecutable);
    // The bundle must equal the expected path exactly, and the executable must lie under its
    // Contents/MacOS/. Both are compared after resolving links, and the resolved executable is
    // returned.
    if (!bundle || !executable || *bundle != expectedBundle
        || !executable->starts_with(expectedBundle + "/Contents/MacOS/"))
        return std::nullopt;
    return executable;
}

bool isAppBundleModifiable(const std::string& bundlePath)
{
    struct stat info{};
    // A bundle that cannot be stat'ed counts as not modifiable.
    if (::stat(bundlePath.c_str(), &info) != 0)
        return false;
    const std::string macOS = bundlePath + "/Contents/MacOS";
    // The bundle counts as modifiable when the real user owns or can write any of these four
    // paths, or any entry directly inside Contents/MacOS.
    for (const std::string& item : {bundlePath, bundlePath + "/Contents", macOS, bundlePath + "/Contents/Info.plist"}) {
        if (isOwnedOrWritable(item))
            return true;
    }
    std::error_code error;
    // A listing error ends the scan quietly, and the remaining entries are then left unchecked.
    for (fs::directory_iterator entries(macOS, error), end; !error && entries != end; entries.increment(error)) {
        if (isOwnedOrWritable(entries->path().string()))
            return true;
    }
    return false;
}

GuardInstaller::GuardInstaller()
    : GuardInstaller(Config{})
{
}

GuardInstaller::GuardInstaller(Config config)
    : m_config(std::move(config))
{
}

std::string GuardInstaller::applicationsBundlePath() const
{
    const std::string& prefix = m_config.root.root();
    // The prefix is resolved like the executable paths it is compared with; with an empty prefix
    // the install path is used as it stands.
    return (prefix.empty() ? std::string() : resolved(prefix).value_or(prefix)) + std::string(install::appBundlePath);
}

std::optional<std::string> GuardInstaller::applicationsExecutablePath() const
{
    const auto executable = m_config.runningExecutable();
    if (!executable)
        return std::nullopt;
    return resolvedApplicationsExecutable(*executable, applicationsBundlePath());
}

std::optional<std::string> GuardInstaller::ownCodeDirectoryHash() const
{
    auto hash = m_config.codeDirectoryHash();
    if (!hash || !isLowerHex(*hash, 40))
        return std::nullopt;
    return hash;
}

std::int64_t GuardInstaller::appBundleVersion() const
{
    const auto executable = m_config.runningExecutable();
    if (!executable)
        return 0;
    const fs::path bundle = mainBundlePath(*executable);
    // An executable outside a bundle has no Info.plist, so the version is 0.
    if (bundle == fs::path(*executable).parent_path())
        return 0; // not inside a bundle: no Info.plist
    const auto plist = readSmallFile(bundle / "Contents" / "Info.plist");
    const auto text = plist ? bundleVersionText(*plist) : std::nullopt;
    // A missing file, a missing key or a non-integer value each give version 0.
    return text ? decimalInteger<std::int64_t>(*text).value_or(0) : 0;
}

bool GuardInstaller::isAppBundleModifiable(std::string_view bundlePath) const
{
    return gorvan::isAppBundleModifiable(m_config.root.resolve(bundlePath));
}

void GuardInstaller::installGuard(const std::optional<MacChildCredentials>& credentials, std::stop_token stop) const
{
    const auto executable = applicationsExecutablePath();
    if (!executable)
        throw moveToApplicationsError();
    const auto hash = ownCodeDirectoryHash();
    if (!hash)
        throw changedAppCopyError();
    const std::string bundle = applicationsBundlePath();
    const std::int64_t version = appBundleVersion();
    const auto& root = m_config.root;
    // A first build without a digest runs before any credentials are serialised; if the script
    // cannot be built, the user is told to move the app.
    if (!guardInstallScript(bundle, *executable, std::nullopt, *hash, install::guardArchitecture, version, root))
        throw moveToApplicationsError();

    // The guard takes exactly the bytes whose digest the script leaves for it.
    std::optional<std::string> credentialsJson;
    std::optional<std::string> digest;
    if (credentials) {
        // The digest covers exactly this string, which provision later sends unchanged.
        credentialsJson = json::dump(JsonCoding<MacChildCredentials>::write(*credentials));
        digest = digestHex(platform::sha256(*credentialsJson));
    }
    const auto script = guardInstallScript(bundle, *executable, digest, *hash, install::guardArchitecture, version, root);
    if (!script)
        throw moveToApplicationsError();

    try {
        runAdministratorScript(*script, install::installFailedMessage, root);
    } catch (const MacError& error) {
        // The script's own changed-copy code is replaced by the full changed-copy message; any
        // other error is passed on as it is.
        if (error.code() == install::changedAppCopyCode)
            throw changedAppCopyError();
        throw;
    }
    // Provisioning runs only after the script succeeded and only when credentials were given.
    if (credentialsJson)
        provision(*credentialsJson, stop);
}

bool GuardInstaller::uninstallGuard() const
{
    const auto executable = applicationsExecutablePath();
    const std::string helper = m_config.root.resolve(install::helperToolPath);
    const auto script =
        guardRemovalScript(isExecutableFile(helper), executable, applicationsBundlePath(), helper, m_config.root);
    if (!script)
        throw moveToApplicationsError();
    try {
        runAdministratorScript(*script, install::removalFailedMessage, m_config.root);
    } catch (const MacError& error) {
        // A removal that kept the bundle reports false instead of throwing.
        if (error.code() == install::bundleKeptCode)
            return false;
        throw;
    }
    // Otherwise the result is true only when the running executable was inside the Applications
    // bundle.
    return executable.has_value();
}

void GuardInstaller::provision(const std::string& credentialsJson, std::stop_token stop) const
{
    using Clock = std::chrono::steady_clock;
    // The deadline is set once before the first attempt, so the time spent on requests counts
    // against the timeout.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(m_config.provisioningTimeout);
    const auto interval = std::chrono::duration_cast<Clock::duration>(m_config.provisioningInterval);
    const Json request{{"op", "provision"},
        {"creds", platform::base64Encode(platform::Bytes(credentialsJson.begin(), credentialsJson.end()))}};
    const std::string socketPath = m_config.root.resolve(ipc::guardSocketPath);

    std::mutex mutex;
    std::condition_variable_any wake;
    for (;;) {
        const auto reply = MacGuardIPC::sendRequest(request, socketPath);
        // Only a reply whose "ok" is true ends the loop; a missing reply or any other reply is
        // retried.
        if (reply && json::boolMember(*reply, "ok") == true)
            return;
        std::unique_lock lock(mutex);
        // The predicate is always false and nothing else notifies this local condition variable,
        // so the wait ends only when the interval passes or a stop is requested.
        wake.wait_for(lock, stop, interval, [] { return false; });
        // Cancellation is checked before the deadline, so a stop wins over a timeout. For example,
        // a 45-second timeout with a 1-second interval makes roughly 45 attempts.
        if (stop.stop_requested())
            throw CancellationError();
        if (Clock::now() >= deadline)
            throw provisioningTimeoutError();
    }
}

} // namespace gorvan
