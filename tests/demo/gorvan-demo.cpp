// The guard's main job on a machine it must not touch: the real guard (the
// developer's executable) under a throw-away sandbox root, synced with a
// stand-in family service holding a sample family, forwarding what its rules
// let through to a stand-in upstream resolver (this machine may have no
// network), answering DNS on a loopback port until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include <pthread.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/child-process.h"
#include "support/dns-client.h"
#include "support/dns-messages.h"
#include "support/fake-resolver.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// The port users paste most easily; another free one when it is taken.
std::uint16_t demoPort()
{
    constexpr std::uint16_t preferred = 5300;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(preferred);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free ? preferred : freeDNSPort();
}

// What dig printed; every argument is this program's own text.
std::string digShort(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string statusOf(const std::string& digOutput)
{
    const auto at = digOutput.find("status: ");
    if (at == std::string::npos)
        return "no answer";
    return digOutput.substr(at + 8, digOutput.find(',', at) - at - 8);
}

} // namespace

int main()
{
    // Stop signals are taken by this thread alone, after everything started.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    TempDir root;
    std::filesystem::create_directories(root.file("var/run"));
    for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall"})
        installStandInTool(root, tool);
    NetworkSetupStandIn networksetup{root};
    networksetup.setServices({"Wi-Fi"});
    networksetup.setServers("Wi-Fi", {"192.168.1.1"});
    root.write("Library/Application Support/Gorvan/credentials.json",
        json::dump(Json{{"deviceId", "demo-device"}, {"deviceToken", "demo-device-token"}, {"childLabel", "Ala"}}));

    // A child whose parent blocked one site; search engines pinned to their
    // safe-search addresses, and the built-in categories in force.
    FakeService service;
    service.on("GET", "/api/v1/device/policy",
        FakeReply::json(policyDocument(3,
            {{"web", {{"filter", "auto"}, {"blockedDomains", {"tiktok.com"}}, {"allowedDomains", Json::array()}}},
                {"protection", {{"safeSearch", true}, {"youtubeMode", "strict"}, {"blockBypass", true}}}})));
    service.on("GET", "/api/v1/device/rules", FakeReply::json({{"version", 1}}));
    service.on("POST", "/api/v1/device/status", FakeReply::json(Json::object()));
    service.on("POST", "/api/v1/device/activity", FakeReply::json(Json::object()));

    FakeResolver upstream(FakeResolver::answerAll());

    const std::uint16_t port = demoPort();
    ChildProcess guard(GORVAN_GUARD_DEV_BINARY,
        {"--root", root.path(), "--service-origin", service.origin(), "--dns-port", std::to_string(port), "--euid",
            "0", "--clean-resolver", upstream.address(), "--clean-resolver-port", std::to_string(upstream.port())},
        root.file("guard.log"));
    const bool serving = guard.started() && eventually([&] {
        return std::filesystem::exists(root.file("Library/Application Support/Gorvan/rules-cache.json"))
            && askUDP("127.0.0.1", port, makeQuery("example.org"), std::chrono::seconds(1));
    });
    if (!serving) {
        std::cerr << "gorvan-demo: the guard did not start:\n" << guard.errorOutput();
        return 1;
    }

    const std::string dig = "dig @127.0.0.1 -p " + std::to_string(port) + " ";
    std::cout << "Gorvan guard answers DNS on 127.0.0.1:" << port << " (UDP and TCP)\n"
              << "  family service (stand-in): " << service.origin() << "\n"
              << "  upstream resolver (stand-in, answers every name with 192.0.2.1): " << upstream.address() << ":"
              << upstream.port() << "\n"
              << "  sandbox root: " << root.path() << "\n\n";
    const auto show = [&](const std::string& what, const std::string& arguments, const std::string& answer) {
        std::cout << "  " << what << ":\n    " << dig << arguments << "\n    -> " << answer << "\n";
    };
    show("blocked by the parent's list (NXDOMAIN)", "www.tiktok.com A",
        statusOf(digShort(dig + "+time=5 +tries=1 www.tiktok.com A")));
    show("blocked by a built-in category (NXDOMAIN)", "pornhub.com A",
        statusOf(digShort(dig + "+time=5 +tries=1 pornhub.com A")));
    show("search engine pinned to its safe-search address", "+short www.google.com A",
        digShort(dig + "+time=5 +tries=1 +short www.google.com A"));
    show("forwarded to the upstream resolver", "+short example.org A",
        digShort(dig + "+time=5 +tries=1 +short example.org A"));
    show("the same over TCP", "+tcp +short example.org A",
        digShort(dig + "+time=5 +tries=1 +tcp +short example.org A"));
    std::cout << "\nThe machine's own DNS settings are untouched. Ctrl-C stops everything.\n" << std::flush;

    int received = 0;
    sigwait(&stops, &received);
    guard.signal(SIGTERM);
    const auto status = guard.waitForExit();
    std::cout << "\nGorvan guard stopped" << (status == 0 ? "" : " (not cleanly)") << ".\n";
    return status == 0 ? 0 : 1;
}
