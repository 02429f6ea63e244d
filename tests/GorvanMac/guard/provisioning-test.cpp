#include "guard/provisioning.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard/guard-ipc.h"
#include "platform/crypto.h"
#include "support/child-process.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;
namespace fs = std::filesystem;

namespace {

// State paths relative to the sandbox root; root.file() places them inside it.
const std::string stateDir = "/Library/Application Support/Gorvan/";
const std::string digestFile = stateDir + "pending-credentials.sha256";
const std::string credentialsFile = stateDir + "credentials.json";

// The credentials exactly as the app encodes them, and their digest.
const std::string sentBytes =
    R"({"childLabel":"Ala","deviceId":"device-1","deviceToken":"device-token-7f3a","pinHashHex":"ab","pinSaltHex":"cd"})";
// The digest is over these exact bytes, so any re-encoding of the same JSON no longer matches.
const std::string sentDigest = platform::toHex(platform::sha256(sentBytes));
// The same credentials as another writer would put them.
const std::string reorderedBytes =
    R"({"deviceId":"device-1","childLabel":"Ala","deviceToken":"device-token-7f3a","pinHashHex":"ab","pinSaltHex":"cd"})";

std::string base64(std::string_view bytes)
{
    return platform::base64Encode(platform::Bytes(bytes.begin(), bytes.end()));
}

std::string provisionRequest(std::string_view bytes)
{
    // Wraps raw credential bytes as the request the app sends over the socket.
    return json::dump(Json{{"op", "provision"}, {"creds", base64(bytes)}});
}

// The file's modification time set `secondsAgo` before now.
void backdate(const std::string& path, double secondsAgo)
{
    // Moves the file's modification time into the past, which sets how much of the provisioning
    // window is left when the guard starts.
    fs::last_write_time(path,
        fs::file_time_type::clock::now()
            - std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double>(secondsAgo)));
}

TEST(PendingDigest, ReadsSixtyFourHexDigitsWithTheFilesTime)
{
    TempDir root;
    const std::string path = root.file("digest");
    // The same 64 digits in both cases; upper-case input is returned lower-cased.
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    const std::string lower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    const struct {
        std::string text;
        std::optional<std::string> digest;
    } cases[] = {
        {lower, lower},
        {upper + "\n", lower},
        {" \t" + lower + "\r\n\n", lower},
        {lower.substr(1), std::nullopt},
        {lower + "0", std::nullopt},
        {lower.substr(1) + "g", std::nullopt},
        {lower.substr(0, 32) + " " + lower.substr(33), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        root.write("digest", c.text);
        const auto pending = readPendingDigest(path);
        EXPECT_EQ(pending ? std::optional(pending->digest) : std::nullopt, c.digest) << c.text;
    }

    root.write("digest", lower);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Floored to whole seconds to compare with stat's seconds field.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(readPendingDigest(path)->modified),
        timestampFromUnix(info.st_mtim.tv_sec));
    fs::remove(path);
    // A missing file gives no digest.
    EXPECT_FALSE(readPendingDigest(path));
}

TEST(ProvisionedCredentials, OnlyTheDigestedBytesWithAUsableToken)
{
    const auto accepted = validateProvisionedCredentials(sentBytes, sentDigest);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->deviceToken, "device-token-7f3a");
    EXPECT_EQ(accepted->pinSaltHex, "cd");
    std::string upper = sentDigest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The digest comparison ignores letter case.
    EXPECT_TRUE(validateProvisionedCredentials(sentBytes, upper));

    // The same credentials written again with other spacing or key order.
    const std::string reserialised = json::dump(*json::parse(sentBytes)) + " ";
    // Same content with different spacing or key order: refused, because only the digested bytes
    // count.
    EXPECT_FALSE(validateProvisionedCredentials(reserialised, sentDigest));
    EXPECT_FALSE(validateProvisionedCredentials(reorderedBytes, sentDigest));

    for (const std::string bytes : {R"({"deviceId":"d","deviceToken":"","childLabel":"A"})",
             R"({"deviceId":"d","deviceToken":"via-root-guard","childLabel":"A"})", R"({"deviceId":"d"})", "[]"})
        EXPECT_FALSE(validateProvisionedCredentials(bytes, platform::toHex(platform::sha256(bytes)))) << bytes;
}

TEST(ProvisionRequest, AcceptsOnlyTheDigestedCredentialsAndStoresThemAsSent)
{
    TempDir root;
    root.write(digestFile, sentDigest + "\n");
    const PendingDigest pending{sentDigest, timestampFromUnix(0)};
    const std::string credentialsPath = root.file(credentialsFile);
    const std::string digestPath = root.file(digestFile);

    // Base64 with an inserted line break is refused rather than decoded leniently.
    std::string withLineBreak = base64(sentBytes);
    withLineBreak.insert(40, "\n");
    std::string unpadded = base64(sentBytes + "x");
    // The same encoding with trailing '=' padding stripped.
    while (unpadded.ends_with('='))
        unpadded.pop_back();
    const std::string markerBytes = R"({"deviceId":"d","deviceToken":"via-root-guard","childLabel":"A"})";
    // Malformed JSON, an op other than exactly "provision" or of the wrong type, missing or
    // non-string creds, non-canonical base64, re-serialised bytes and the marker token: each one
    // gets the same generic reply.
    const std::string refused[] = {
        "not json",
        "[]",
        R"({"op":"status"})",
        json::dump(Json{{"creds", base64(sentBytes)}}),
        json::dump(Json{{"op", 1}, {"creds", base64(sentBytes)}}),
        json::dump(Json{{"op", "PROVISION"}, {"creds", base64(sentBytes)}}),
        json::dump(Json{{"op", "provision"}}),
        json::dump(Json{{"op", "provision"}, {"creds", Json::object()}}),
        json::dump(Json{{"op", "provision"}, {"creds", withLineBreak}}),
        json::dump(Json{{"op", "provision"}, {"creds", unpadded}}),
        provisionRequest(json::dump(*json::parse(sentBytes)) + "\n"),
        provisionRequest(markerBytes),
    };
    for (const std::string& request : refused) {
        const IPCReply reply = handleProvisionRequest(request, pending, credentialsPath, digestPath);
        EXPECT_EQ(json::parse(reply.bytes), (Json{{"ok", false}, {"error", "rejected"}})) << request;
        // A refused request schedules nothing after its reply.
        EXPECT_FALSE(reply.afterReply) << request;
    }
    // Even when the marker's own digest was the one written.
    EXPECT_FALSE(handleProvisionRequest(provisionRequest(markerBytes),
        {platform::toHex(platform::sha256(markerBytes)), timestampFromUnix(0)}, credentialsPath, digestPath)
                     .afterReply);
    EXPECT_FALSE(fs::exists(credentialsPath));
    EXPECT_TRUE(fs::exists(digestPath));

    // A place where the credentials cannot be written: refused, still waiting.
    root.write("/blocked", "a file, not a directory");
    EXPECT_FALSE(handleProvisionRequest(provisionRequest(sentBytes), pending, root.file("/blocked/credentials.json"),
        digestPath)
                     .afterReply);
    // A failed write keeps the digest, so a later attempt can still be served.
    EXPECT_TRUE(fs::exists(digestPath));

    // The after-reply action ends the process: not run here.
    const IPCReply accepted = handleProvisionRequest(provisionRequest(sentBytes), pending, credentialsPath, digestPath);
    EXPECT_EQ(json::parse(accepted.bytes), (Json{{"ok", true}}));
    EXPECT_TRUE(accepted.afterReply);
    EXPECT_EQ(root.read(credentialsFile), sentBytes);
    struct stat info{};
    ASSERT_EQ(::stat(credentialsPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Stored byte for byte, with mode 0600, and the digest is removed so the same bytes cannot be
    // provisioned again.
    EXPECT_FALSE(fs::exists(digestPath));
}

// The developer's guard started without credentials under a sandbox root,
// as launchd starts a freshly installed guard.
class ProvisioningGuard : public ::testing::Test {
protected:
    ProvisioningGuard()
    {
        // The socket's folder must exist before the guard binds it.
        fs::create_directories(root.file("var/run"));
        for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall",
                 "/usr/sbin/networksetup"})
            installStandInTool(root, tool);
        // A hosts file holding the guard's block, so removal can be seen as the block being
        // stripped.
        root.write("/etc/hosts", "127.0.0.1 localhost\n\n# BEGIN GORVAN GUARD\n0.0.0.0 a\n# END GORVAN GUARD\n");
        root.write(stateDir + "policy-cache.json", "{}");
    }

    std::unique_ptr<ChildProcess> start(const std::string& window = "300")
    {
        // Runs as root in the sandbox, accepts any socket peer, and takes the window length in
        // seconds; stderr is captured in guard.log.
        return std::make_unique<ChildProcess>(GORVAN_GUARD_DEV_BINARY,
            std::vector<std::string>{"--root", root.path(), "--service-origin", service.origin(), "--euid", "0",
                "--ipc-peer-check", "any", "--provisioning-seconds", window},
            root.file("guard.log"));
    }

    std::optional<Json> send(const std::string& request)
    {
        // No reply, or an unparsable one, yields nullopt.
        const auto reply = MacGuardIPC::exchange(request, socket);
        return reply ? json::parse(*reply) : std::nullopt;
    }

    bool removedItself() const
    {
        const auto calls = toolCalls(root);
        // Self-removal means the last tool call boots the service out of launchd, the state folder
        // is gone, and hosts is back to its localhost line.
        return !calls.empty()
            && calls.back() == std::vector<std::string>{"/bin/launchctl", "bootout", "system/pl.velocode.gorvan.guard"}
            && !fs::exists(root.file(stateDir)) && root.read("/etc/hosts") == "127.0.0.1 localhost\n";
    }

    // The line the guard prints when it starts without credentials.
    const std::string waiting =
        "Gorvan guard: brak danych parowania - czekam na nowe parowanie albo przywracam DNS i wyłączam usługę.\n";
    TempDir root;
    FakeService service;
    const std::string socket = root.file("var/run/pl.velocode.gorvan.guard.sock");
};

TEST_F(ProvisioningGuard, TakesTheDigestedCredentialsAndEndsAfterItsReply)
{
    root.write(digestFile, sentDigest + "\n");
    auto guard = start();
    const Json rejected{{"ok", false}, {"error", "rejected"}};
    // Polls until the socket answers; in this mode a status request is refused.
    ASSERT_TRUE(eventually([&] { return send(R"({"op":"status"})") == rejected; })) << guard->errorOutput();
    EXPECT_EQ(send(provisionRequest(reorderedBytes)), rejected) << "re-serialised";

    EXPECT_EQ(send(provisionRequest(sentBytes)), (Json{{"ok", true}}));
    EXPECT_EQ(guard->waitForExit(), 0);
    EXPECT_EQ(guard->errorOutput(), waiting);
    EXPECT_EQ(root.read(credentialsFile), sentBytes);
    EXPECT_FALSE(fs::exists(root.file(digestFile)));
    // No tool was called, so the guard did not remove itself and its service stays installed.
    EXPECT_TRUE(toolCalls(root).empty()) << "nothing removed: launchd starts it again, paired";
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(ProvisioningGuard, AtTheWindowsEndItRemovesItselfUnlessCredentialsCame)
{
    const std::string timedOut = "Gorvan guard: nie odebrano danych parowania w wyznaczonym czasie.\n";
    const std::string hostsWithBlock = root.read("/etc/hosts");
    enum class Arrival { nothing, overTheSocket, byOtherMeans };
    const struct {
        const char* what;
        // Window end = digest modification time + 300 s, so an age of 298 leaves about 2 s and 301
        // is already past.
        double digestAge; // seconds before the start; the window is 300
        Arrival arrival;
        bool paired;
    } cases[] = {
        {"nothing within the window", 298, Arrival::nothing, false},
        {"one second left: served", 299, Arrival::overTheSocket, true},
        {"the window closed a second ago: nothing served", 301, Arrival::overTheSocket, false},
        // Another writer's credentials: the guard ends and leaves them, and
        // everything else, in place.
        {"credentials written by other means", 297, Arrival::byOtherMeans, true},
    };
    for (const auto& c : cases) {
        // Each case restores what the previous case's self-removal deleted.
        root.write("/etc/hosts", hostsWithBlock);
        root.write(stateDir + "policy-cache.json", "{}");
        root.write(digestFile, sentDigest);
        fs::remove(root.file(credentialsFile));
        fs::remove(root.file(".stand-in-calls"));
        fs::remove(root.file("guard.log"));
        backdate(root.file(digestFile), c.digestAge);
        auto guard = start();

        std::optional<int> status;
        if (c.arrival == Arrival::overTheSocket) {
            // Offered until it is taken or the guard has ended.
            while (!(status = guard->waitForExit(std::chrono::milliseconds(10))))
                if (send(provisionRequest(sentBytes)) == Json{{"ok", true}})
                    break;
        } else if (c.arrival == Arrival::byOtherMeans) {
            // Waits until the socket is up, so the file appears while the guard is already
            // waiting.
            ASSERT_TRUE(eventually([&] { return send(R"({"op":"status"})").has_value(); })) << guard->errorOutput();
            root.write(credentialsFile, sentBytes);
        }
        // A case that did not already see the exit waits for it here.
        if (!status)
            status = guard->waitForExit();

        EXPECT_EQ(status, 0) << c.what;
        if (c.paired) {
            EXPECT_EQ(guard->errorOutput(), waiting) << c.what;
            EXPECT_EQ(root.read(credentialsFile), sentBytes) << c.what;
            EXPECT_TRUE(toolCalls(root).empty()) << c.what;
            EXPECT_EQ(root.read("/etc/hosts"), hostsWithBlock) << c.what;
            EXPECT_TRUE(fs::exists(root.file(stateDir + "policy-cache.json"))) << c.what;
        } else {
            // Only a guard that got no credentials adds the timed-out line.
            EXPECT_EQ(guard->errorOutput(), waiting + timedOut) << c.what;
            EXPECT_TRUE(removedItself()) << c.what << "\n" << guard->errorOutput();
            EXPECT_FALSE(fs::exists(root.file(credentialsFile))) << c.what;
        }
    }
}

TEST_F(ProvisioningGuard, WithoutAWellFormedDigestItRemovesItselfAtOnce)
{
    // No digest file at all, then a digest that is too short.
    for (const std::optional<std::string>& digest : {std::optional<std::string>(), std::optional<std::string>("abc")}) {
        if (digest)
            root.write(digestFile, *digest);
        auto guard = start();
        EXPECT_EQ(guard->waitForExit(), 0);
        EXPECT_EQ(guard->errorOutput(), waiting) << "no message of its own";
        EXPECT_TRUE(removedItself());
        // The guard exits before opening its socket.
        EXPECT_FALSE(fs::exists(socket)) << "no server was opened";
        fs::remove(root.file(".stand-in-calls"));
        fs::remove(root.file("guard.log"));
        // Restores the hosts block that self-removal stripped, ready for the next case.
        root.write("/etc/hosts", "127.0.0.1 localhost\n\n# BEGIN GORVAN GUARD\n0.0.0.0 a\n# END GORVAN GUARD\n");
    }
}

} // namespace
