// The guard's surroundings for the DNS benchmark against its peers: a family
// service whose policy blocks every name of a list, a guard sandbox root with
// credentials and stand-in system tools, and one upstream resolver that
// answers every name (the guard and the peers all forward to it).
//
//   gorvan-bench-peers-fixture --blocked-names FILE
//
// Prints "root DIR", "service ORIGIN" and "upstream ADDRESS PORT", then serves
// until SIGINT or SIGTERM, and removes the sandbox root on the way out.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/fake-resolver.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "--blocked-names") {
        std::fputs("usage: gorvan-bench-peers-fixture --blocked-names FILE\n", stderr);
        return 2;
    }
    const std::string namesFile = argv[2];
    std::ifstream names(namesFile);
    if (!names) {
        std::fprintf(stderr, "gorvan-bench-peers-fixture: cannot read %s\n", namesFile.c_str());
        return 1;
    }
    Json blocked = Json::array();
    for (std::string line; std::getline(names, line);)
        if (!line.empty())
            blocked.push_back(line);

    // Taken before any thread starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The guard's machine, as the end-to-end test builds it.
    const TempDir root;
    std::filesystem::create_directories(root.file("var/run"));
    for (const char* tool : {"/sbin/pfctl", "/bin/launchctl", "/usr/bin/dscacheutil", "/usr/bin/killall"})
        installStandInTool(root, tool);
    NetworkSetupStandIn networksetup(root);
    networksetup.setServices({"Wi-Fi"});
    networksetup.setServers("Wi-Fi", {"192.168.1.1"});
    root.write("Library/Application Support/Gorvan/credentials.json",
        json::dump(Json{{"deviceId", "device-1"}, {"deviceToken", "device-token-bench"}, {"childLabel", "Ala"}}));

    FakeService service;
    service.on("GET", "/api/v1/device/policy",
        FakeReply::json(policyDocument(1, {{"web", {{"filter", "auto"}, {"blockedDomains", blocked},
                                                       {"allowedDomains", Json::array()}}}})));
    service.on("GET", "/api/v1/device/rules", FakeReply::json({{"version", 1}}));
    service.on("POST", "/api/v1/device/status", FakeReply::json(Json::object()));
    service.on("POST", "/api/v1/device/events", FakeReply::json(Json::object()));

    FakeResolver upstream(FakeResolver::answerAll());

    std::printf("root %s\nservice %s\nupstream %s %u\n", root.path().c_str(), service.origin().c_str(), upstream.address().c_str(),
        static_cast<unsigned>(upstream.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
