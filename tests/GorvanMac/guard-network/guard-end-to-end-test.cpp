// The whole guard as a DNS server: the developer's guard under a sandbox
// root, synced with the fake family service, forwarding to a fake upstream
// resolver, asked by the real clients dig and kdig over UDP and TCP, and
// giving the machine its DNS back when it stops.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/child-process.h"
#include "support/dns-client.h"
#include "support/fake-resolver.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// What a command printed on its standard output and error. Every argument is
// the test's own text: nothing needs quoting.
std::string outputOf(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

bool hasQueryFor(const FakeResolver& upstream, const std::string& name, bool overTCP)
{
    for (const auto& received : upstream.received()) {
        const auto parsed = DNSPacket::parseQuery(received.query);
        if (parsed && parsed->qname == name && received.overTCP == overTCP)
            return true;
    }
    return false;
}

TEST(GuardEndToEnd, AnswersRealClientsOverUDPAndTCPAndStopsCleanly)
{
    TempDir root;
    std::filesystem::create_directories(root.file("var/run"));
    for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall"})
        installStandInTool(root, tool);
    NetworkSetupStandIn networksetup(root);
    networksetup.setServices({"Wi-Fi"});
    networksetup.setServers("Wi-Fi", {"192.168.1.1"});
    root.write("Library/Application Support/Gorvan/credentials.json",
        json::dump(Json{{"deviceId", "device-1"}, {"deviceToken", "device-token-7f3a"}, {"childLabel", "Ala"}}));

    FakeService service;
    service.on("GET", "/api/v1/device/policy",
        FakeReply::json(policyDocument(12, {{"web", {{"filter", "auto"}, {"blockedDomains", {"blocked.example"}},
                                                        {"allowedDomains", Json::array()}}}})));
    service.on("GET", "/api/v1/device/rules",
        FakeReply::json({{"version", 4}, {"safeSearchIPs", {{"googleSafeIPv4", "10.9.8.7"}}}}));
    service.on("POST", "/api/v1/device/status", FakeReply::json(Json::object()));

    // Every name resolves; one answer is too large for UDP and comes whole
    // only over TCP.
    FakeResolver upstream([](const Bytes& query, bool overTCP) {
        if (DNSPacket::parseQuery(query)->qname != "big.example")
            return std::vector<Bytes>{makeReply(query)};
        return std::vector<Bytes>{overTCP ? makeLargeReply(query, 3000) : makeReply(query, {}, 0, true)};
    });

    const std::uint16_t port = freeDNSPort();
    ChildProcess guard(GORVAN_GUARD_DEV_BINARY,
        {"--root", root.path(), "--service-origin", service.origin(), "--dns-port", std::to_string(port), "--euid",
            "0", "--clean-resolver", upstream.address(), "--clean-resolver-port", std::to_string(upstream.port()),
            "--maintenance-seconds", "0.2"},
        root.file("guard.log"));
    ASSERT_TRUE(guard.started());
    // Serving, with the service's policy and rule set in force and the
    // machine pointed at the guard.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(root.file("Library/Application Support/Gorvan/rules-cache.json"))
            && askUDP("127.0.0.1", port, makeQuery("use-application-dns.net"), std::chrono::seconds(1))
            && !networksetup.servers("Wi-Fi").empty() && networksetup.servers("Wi-Fi").front() == "127.0.0.1";
    })) << guard.errorOutput();

    const std::string dig = "dig @127.0.0.1 -p " + std::to_string(port) + " +time=5 +tries=1 ";
    const std::string kdig = "kdig @127.0.0.1 -p " + std::to_string(port) + " +timeout=5 +retry=0 ";

    for (const std::string& client : {dig, dig + "+tcp ", kdig, kdig + "+tcp "}) {
        const std::string blocked = outputOf(client + "www.blocked.example A");
        EXPECT_NE(blocked.find("status: NXDOMAIN"), std::string::npos) << client << "\n" << blocked;
        EXPECT_EQ(outputOf(client + "+short www.google.com A"), "10.9.8.7\n") << client << ": safe search";
        EXPECT_EQ(outputOf(client + "+short forwarded.example A"), "192.0.2.1\n") << client;
    }
    EXPECT_TRUE(hasQueryFor(upstream, "forwarded.example", false));
    EXPECT_FALSE(hasQueryFor(upstream, "www.blocked.example", false) || hasQueryFor(upstream, "www.google.com", false));

    // Truncated over UDP, the client asks again over TCP, and the guard then
    // asks the clean resolver over TCP for the whole answer.
    const std::string answers = std::to_string(countAt(makeLargeReply(makeQuery("big.example"), 3000), 6));
    const std::string big = outputOf(dig + "big.example A");
    EXPECT_NE(big.find("Truncated, retrying in TCP mode"), std::string::npos) << big;
    EXPECT_NE(big.find("ANSWER: " + answers + ","), std::string::npos) << big;
    EXPECT_TRUE(hasQueryFor(upstream, "big.example", true));
    const std::string bigByKdig = outputOf(kdig + "+tcp big.example A");
    EXPECT_NE(bigByKdig.find("ANSWER: " + answers + ";"), std::string::npos) << bigByKdig;

    // Stopping gives the network its own DNS servers back.
    guard.signal(SIGTERM);
    EXPECT_EQ(guard.waitForExit(), 0) << guard.errorOutput();
    EXPECT_EQ(networksetup.servers("Wi-Fi"), std::vector<std::string>{"192.168.1.1"});
}

} // namespace
