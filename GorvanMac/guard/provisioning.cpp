/*
 * Carries a guard without credentials through provisioning. It reads and validates the digest
 * file, then opens the socket for a window bounded both by the file's age and by the configured
 * length. Through the server, handleProvisionRequest accepts only the credential bytes whose
 * SHA-256 matches the digest. A good request writes them, deletes the digest file and ends the
 * process after replying. When the window closes instead, readable credentials end the process;
 * otherwise the wait logs, removes the digest file and runs the failed-provisioning clean-up.
 */
#include "guard/provisioning.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "filtering/unicode-text.h"
#include "guard-network/system-hardening.h"
#include "guard-network/system-tools.h"
#include "guard/clean-up.h"
#include "guard/guard-daemon.h"
#include "guard/ipc-handler.h"
#include "model/json-read.h"
#include "platform/crypto.h"

namespace gorvan {

namespace {

bool isSpaceOrLineEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isHexDigit(char c)
{
    // Upper case is not accepted here because readPendingDigest lower-cases the text before
    // testing it.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void removeFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

IPCReply rejected()
{
    // The reply carries no follow-up action, and every rejection reads the same to the client,
    // whatever its cause.
    return {encodeIPCReply(Json{{"ok", false}, {"error", "rejected"}}), {}};
}

void writeLogLine(const MacGuardDaemon::Settings& settings, std::string_view line)
{
    if (settings.log) {
        settings.log(line);
        return;
    }
    // Without a log setting, the line goes to stderr. An interrupted write is retried and a
    // partial write continues with the rest; any other error or a zero-byte write drops the
    // remainder.
    while (!line.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        line.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

std::optional<PendingDigest> readPendingDigest(const std::string& path)
{
    const auto text = MacSystemHardening::readFileBytes(path, MacSystemHardening::maxStateFileBytes);
    // Text that is not well-formed UTF-8 is refused before trimming. stat is called separately
    // only to get the modification time, and its failure also yields no digest.
    if (!text || !unicode::isWellFormed(*text))
        return std::nullopt;
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;

    std::string_view trimmed = *text;
    while (!trimmed.empty() && isSpaceOrLineEnd(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && isSpaceOrLineEnd(trimmed.back()))
        trimmed.remove_suffix(1);
    std::string digest(trimmed);
    // ASCII-only lower-casing that does not depend on the locale, so the check that follows sees
    // only 0-9 and a-f.
    std::transform(digest.begin(), digest.end(), digest.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), isHexDigit))
        return std::nullopt;

    // Example: tv_sec 1000 and tv_nsec 2,500,999 give 1000 s plus 2500 µs; anything below a
    // microsecond is dropped.
    const Timestamp modified = timestampFromUnix(info.st_mtim.tv_sec)
        + std::chrono::microseconds(info.st_mtim.tv_nsec / 1000);
    return PendingDigest{std::move(digest), modified};
}

std::optional<MacChildCredentials> validateProvisionedCredentials(std::string_view bytes,
    std::string_view expectedDigest)
{
    std::string expected(expectedDigest);
    // Lower-cased so that an upper-case expected digest still matches the lower-case hex of the
    // computed one; a length mismatch rejects before the constant-time compare.
    std::transform(expected.begin(), expected.end(), expected.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const std::string actual = platform::toHex(platform::sha256(bytes));
    if (actual.size() != expected.size() || !platform::constantTimeEqual(actual, expected))
        return std::nullopt;
    // Refuses an empty token and the relay marker, which would send the
    // guard's own calls back to itself.
    return decodeGuardCredentials(bytes);
}

IPCReply handleProvisionRequest(const std::string& request, const PendingDigest& pending,
    const std::string& credentialsPath, const std::string& digestPath)
{
    const auto parsed = json::parse(request);
    if (!parsed || !parsed->is_object())
        return rejected();
    if (json::stringMember(*parsed, "op") != "provision")
        return rejected();
    const Json* creds = json::find(*parsed, "creds");
    if (!creds || !creds->is_string())
        return rejected();
    // Strict base64: padding required, no white space or foreign characters.
    const auto bytes = platform::base64Decode(creds->get_ref<const std::string&>());
    if (!bytes)
        return rejected();
    // A view over the decoded buffer. The digest is checked over exactly these bytes, and the same
    // bytes are written.
    const std::string_view credentialBytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!validateProvisionedCredentials(credentialBytes, pending.digest))
        return rejected();
    // Stored exactly as received: the bytes whose digest the script wrote.
    if (!MacSystemHardening::writeRootOnlyFile(credentialBytes, credentialsPath))
        return rejected();
    removeFile(digestPath);
    // launchd starts the guard again, now with its credentials.
    return {encodeIPCReply(Json{{"ok", true}}), [] { endGuardProcess(0); }};
}

void MacGuardDaemon::waitForProvisioning(const Settings& settings)
{
    const platform::RootPath& root = settings.root;
    // effectiveUserId and now can be injected; they default to geteuid and nowTimestamp. asRoot is
    // handed to the clean-up calls.
    const bool asRoot = (settings.effectiveUserId ? settings.effectiveUserId() : ::geteuid()) == 0;
    const auto now = [&settings] { return settings.now ? settings.now() : nowTimestamp(); };
    const std::string digestPath = root.resolve(pendingDigestFile);
    const std::string credentialsPath = root.resolve(credentialsFile);

    const auto pending = readPendingDigest(digestPath);
    if (!pending) {
        removeFile(digestPath);
        failedProvisioningCleanup(root, asRoot);
    }

    const auto window = std::chrono::duration_cast<Timestamp::duration>(settings.timing.provisioningWindow);
    const Timestamp start = now();
    // A digest file dated ahead of the clock opens no longer window than
    // a fresh one.
    const Timestamp deadline = std::min(pending->modified + window, start + window);
    if (deadline > start) {
        const std::string socketPath = settings.ipcSocketPath.value_or(root.resolve(ipc::guardSocketPath));
        if (const auto listener = openUnixListener(socketPath)) {
            IPCServer::Config config = IPCServer::provisioningConfig(
                [pending = *pending, credentialsPath, digestPath](const std::string& request) {
                    return handleProvisionRequest(request, pending, credentialsPath, digestPath);
                });
            if (settings.ipcPeerCheck)
                config.peerCheck = settings.ipcPeerCheck;
            IPCServer server(*listener, std::move(config));
            // Measured on the steady clock from here: setting the wall clock
            // neither shortens nor stretches the window.
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + (deadline - start));
            // The socket takes nothing more; a request in hand still finishes.
            server.stop();
        }
    }

    // Credentials that read back from disk end the process with status 0, just as a successful
    // request does.
    if (readGuardCredentials(root))
        endGuardProcess(0);
    writeLogLine(settings, "Gorvan guard: nie odebrano danych parowania w wyznaczonym czasie.\n");
    removeFile(digestPath);
    failedProvisioningCleanup(root, asRoot);
}

} // namespace gorvan
