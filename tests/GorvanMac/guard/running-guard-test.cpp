// The running guard, through the developer's guard executable under a sandbox
// root: the product binary would change the real machine.

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GorvanMac/guard/guard-harness.h"
#include "guard/guard-ipc.h"
#include "guard/pin.h"
#include "support/child-process.h"
#include "support/coding.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// The exact pfctl invocation that flushes every rule in the guard's anchor; tests search the
// recorded tool calls for this whole argument vector, so a change to the anchor name or flags must
// be mirrored here.
const std::vector<std::string> pfFlush = {"/sbin/pfctl", "-a", "com.apple/250.GorvanGuard", "-F", "all"};

// A UDP socket on 127.0.0.1; port 0 picks a free one.
class UDPPort {
public:
    // Binding port 0 lets the kernel choose a free port, and getsockname reads the chosen number
    // back into m_port. If bind fails the socket stays unbound and getsockname reports port 0,
    // which the first test uses to show a port is already held.
    explicit UDPPort(std::uint16_t port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~UDPPort() { release(); }
    // Setting m_fd to -1 after closing makes release idempotent, so an early release followed by
    // the destructor closes the descriptor only once; m_port is kept, so the number stays readable
    // after the socket is gone.
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Each test gets a fresh temporary root holding var/run, the recorded system tools, two network
// services with their initial DNS servers and canned service replies; the guard binary is launched
// against that root through start.
class RunningGuard : public ::testing::Test {
protected:
    RunningGuard()
    {
        std::filesystem::create_directories(root.file("var/run"));
        // The tools are installed under root so every invocation the guard makes can later be read
        // back with toolCalls(root) instead of acting on the real machine.
        for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall"})
            installStandInTool(root, tool);
        networksetup.setServices({"Wi-Fi", "Ethernet"});
        // Wi-Fi starts with one server and Ethernet with none; the withdrawal checks at the end of
        // the first test expect exactly these values back.
        networksetup.setServers("Wi-Fi", {"192.168.1.1"});
        // Policy version 12 is what the first test later expects to find in policy-cache.json.
        service.on("GET", "/api/v1/device/policy", FakeReply::json(policyDocument(12)));
        service.on("GET", "/api/v1/device/rules", FakeReply::json({{"version", 4}}));
        service.on("POST", "/api/v1/device/status", FakeReply::json(Json::object()));
    }

    void writeCredentials(const std::string& token = "device-token-7f3a")
    {
        root.write(std::string(stateDir) + "credentials.json",
            json::dump(Json{{"deviceId", "device-1"}, {"deviceToken", token}, {"childLabel", "Ala"}}));
    }

    // The short maintenance and screen-time intervals (0.2 s) and retry delays of 1 to 2 s keep
    // the loops fast enough for eventually to observe several passes; extra arguments are appended
    // after these defaults.
    std::unique_ptr<ChildProcess> start(std::uint16_t dnsPort, const std::string& euid = "0",
        const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{"--root", root.path(), "--service-origin", service.origin(), "--dns-port",
            std::to_string(dnsPort), "--euid", euid, "--maintenance-seconds", "0.2", "--screen-time-seconds", "0.2",
            "--retry-first-seconds", "1", "--retry-longest-seconds", "2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(GORVAN_GUARD_DEV_BINARY, arguments, root.file("guard.log"));
    }

    std::size_t requestsTo(const std::string& method, const std::string& path) const
    {
        return service.requests(method, path).size();
    }

    static constexpr const char* stateDir = "Library/Application Support/Gorvan/";
    TempDir root;
    NetworkSetupStandIn networksetup{root};
    FakeService service;
};

TEST_F(RunningGuard, RunsItsLoopAgainstTheServiceAndWithdrawsOnSigterm)
{
    writeCredentials();
    // The port number is read and the socket then released, so the guard finds the port free while
    // the test still knows its number.
    UDPPort free;
    free.release();
    auto guard = start(free.port());
    ASSERT_TRUE(guard->started());

    // Two policy fetches rather than one show that the sync loop repeats instead of running once.
    ASSERT_TRUE(eventually([&] { return requestsTo("GET", "/api/v1/device/policy") >= 2; })) << guard->errorOutput();
    EXPECT_GE(requestsTo("GET", "/api/v1/device/rules"), 1u);
    EXPECT_EQ(service.requests("GET", "/api/v1/device/policy").front().header("Authorization"),
        "Bearer device-token-7f3a");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(root.file(std::string(stateDir) + "rules-cache.json")); }));
    EXPECT_EQ(decode<Policy>(root.read(std::string(stateDir) + "policy-cache.json")).version, 12);
    EXPECT_TRUE(std::filesystem::exists(root.file("var/run/pl.velocode.gorvan.guard.sock")));
    // A second bind to the guard's port fails, leaving the socket unbound, so its reported port is
    // 0.
    EXPECT_EQ(UDPPort(free.port()).port(), 0) << "the guard holds its DNS port alone";

    const auto onGuard = [&](const std::string& service) {
        const auto servers = networksetup.servers(service);
        return !servers.empty() && servers.front() == "127.0.0.1";
    };
    EXPECT_TRUE(eventually([&] { return onGuard("Wi-Fi") && onGuard("Ethernet"); })) << "the system DNS is taken over";
    networksetup.setServers("Wi-Fi", {"8.8.8.8"});
    EXPECT_TRUE(eventually([&] { return onGuard("Wi-Fi"); })) << "and taken over again by the maintenance passes";

    guard->signal(SIGTERM);
    EXPECT_EQ(guard->waitForExit(), 0);
    // The withdrawal runs on the way out.
    const auto calls = toolCalls(root);
    EXPECT_NE(std::find(calls.begin(), calls.end(), pfFlush), calls.end());
    // Both services get back the servers they had before the takeover, including Ethernet's empty
    // list.
    EXPECT_EQ(networksetup.servers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
    EXPECT_EQ(networksetup.servers("Ethernet"), std::vector<std::string>{});
    // No failure line may appear anywhere in the error output of a clean run and shutdown.
    EXPECT_EQ(guard->errorOutput().find("Gorvan guard: nie udało się"), std::string::npos) << guard->errorOutput();
}

TEST_F(RunningGuard, RetriesTheListenerWhileItsPortIsTaken)
{
    writeCredentials();
    // The cached policy version 7 is what the status report must carry, since no fetch happens
    // while the listener is down.
    root.write(std::string(stateDir) + "policy-cache.json", json::dump(policyDocument(7)));
    // Kept bound for the first half of the test so the guard's DNS listener cannot start.
    UDPPort taken;
    auto guard = start(taken.port());

    const std::string retry = "Gorvan guard: nie udało się uruchomić nasłuchu DNS na 127.0.0.1:" + std::to_string(taken.port())
        + ", ponowienie za ";
    ASSERT_TRUE(eventually([&] { return guard->errorOutput().find(retry + "2 s.\n") != std::string::npos; }))
        << guard->errorOutput();
    // Position 0 shows the first failure message opens the error output and names the delay from
    // --retry-first-seconds 1, while the awaited 2 s message shows later retries reach
    // --retry-longest-seconds 2.
    EXPECT_EQ(guard->errorOutput().find(retry + "1 s.\n"), 0u);
    EXPECT_EQ(requestsTo("GET", "/api/v1/device/policy"), 0u) << "no sync pass before the listener is up";
    const auto reports = service.requests("POST", "/api/v1/device/status");
    // Even with the listener down a status report is sent; it carries the cached version, reports
    // DNS as inactive and leaves out the screen minutes.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().json()["appliedVersion"], 7);
    EXPECT_EQ(reports.front().json()["dnsActive"], false);
    EXPECT_FALSE(reports.front().json().contains("screenMinutesToday"));
    const auto calls = toolCalls(root);
    EXPECT_NE(std::find(calls.begin(), calls.end(), pfFlush), calls.end()) << "handed back while nothing listens";

    // Releasing the port lets the next retry bind it, after which the sync loop begins and the
    // first policy fetch follows.
    taken.release();
    EXPECT_TRUE(eventually([&] { return requestsTo("GET", "/api/v1/device/policy") >= 1; })) << guard->errorOutput();
    guard->signal(SIGHUP);
    EXPECT_EQ(guard->waitForExit(), 0) << "a hang-up stops the guard";
}

TEST_F(RunningGuard, WithoutUsableCredentialsItWaitsForProvisioning)
{
    // Both an empty token and this marker value must count as no usable credentials; each pass
    // restarts the guard after removing guard.log, the file handed to ChildProcess, so the
    // comparison sees only that run's output.
    for (const std::string token : {"", "via-root-guard"}) {
        writeCredentials(token);
        std::filesystem::remove(root.file("guard.log"));
        UDPPort free;
        free.release();
        auto guard = start(free.port());
        EXPECT_TRUE(eventually([&] { return !guard->errorOutput().empty(); }));
        EXPECT_EQ(guard->errorOutput(),
            "Gorvan guard: brak danych parowania - czekam na nowe parowanie albo przywracam DNS i wyłączam usługę.\n")
            << token;
    }
    // Neither pass may send a single request to the service.
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(RunningGuard, AnAcceptedUnpairAnswersThenRemovesTheGuardFromTheMachine)
{
    const std::string salt = "00112233445566778899aabbccddeeff";
    // The credentials carry a PIN salt and the hash of "123456" made with pinHashLegacy, so the
    // IPC unpair can check a PIN against them.
    root.write(std::string(stateDir) + "credentials.json",
        json::dump(Json{{"deviceId", "device-1"}, {"deviceToken", "device-token-7f3a"}, {"childLabel", "Ala"},
            {"pinSaltHex", salt}, {"pinHashHex", pinHashLegacy("123456", salt)}}));
    // The hosts file has a marked block; after the unpair only the line before it must remain,
    // with the blank separator line gone as well.
    root.write("/etc/hosts", "127.0.0.1 localhost\n\n# BEGIN GORVAN GUARD\n0.0.0.0 mask.icloud.com\n# END GORVAN GUARD\n");
    root.write("/Applications/Gorvan.app/Contents/Info.plist", "<plist/>");
    service.on("DELETE", "/api/v1/device", FakeReply::empty());
    UDPPort free;
    free.release();
    auto guard = start(free.port(), "0", {"--ipc-peer-check", "any"});
    const std::string socket = root.file("var/run/pl.velocode.gorvan.guard.sock");
    // A status answer over the socket shows the IPC listener is ready before any unpair is sent.
    ASSERT_TRUE(eventually([&] { return MacGuardIPC::status(socket).has_value(); })) << guard->errorOutput();

    // A wrong PIN is refused while the guard keeps running, so the correct PIN can follow on the
    // same socket.
    EXPECT_EQ(MacGuardIPC::unpair("000000", socket), (MacGuardIPC::UnpairResult{MacGuardIPC::UnpairResult::Wrong{4}}));
    EXPECT_EQ(MacGuardIPC::unpair("123456", socket), (MacGuardIPC::UnpairResult{MacGuardIPC::UnpairResult::Ok{true}}));
    // An accepted unpair makes the guard exit by itself with status 0, so no signal is sent.
    EXPECT_EQ(guard->waitForExit(), 0);

    EXPECT_EQ(service.requests("DELETE", "/api/v1/device").size(), 1u);
    EXPECT_EQ(root.read("/etc/hosts"), "127.0.0.1 localhost\n");
    EXPECT_FALSE(std::filesystem::exists(root.file(stateDir)));
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_TRUE(std::filesystem::exists(root.file("/Applications/Gorvan.app"))) << "an unpair keeps the app";
    const auto calls = toolCalls(root);
    ASSERT_FALSE(calls.empty());
    // The launchctl bootout must be the very last recorded tool call, so removing the job from
    // launchd comes after every other tool the guard runs.
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"/bin/launchctl", "bootout", "system/pl.velocode.gorvan.guard"}));
}

TEST_F(RunningGuard, RefusesToRunWithoutRoot)
{
    writeCredentials();
    // An effective user id of 501 instead of 0 must make the guard exit with status 1 and print
    // exactly one error line.
    auto guard = start(UDPPort().port(), "501");
    EXPECT_EQ(guard->waitForExit(), 1);
    EXPECT_EQ(guard->errorOutput(), "Gorvan guard: usługa działa tylko jako root (launchd).\n");
}

} // namespace
