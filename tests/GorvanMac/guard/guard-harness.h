#pragma once

// A guard under a sandbox root with clocks, log and system flush that tests
// drive, talking to a fake family service.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guard/guard-daemon.h"
#include "support/fake-service.h"
#include "support/temp-dir.h"

namespace gorvan::testing {

inline bool eventually(const std::function<bool()>& condition,
    std::chrono::milliseconds patience = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs `body` in a forked child and gives its exit status (-1: killed or
// still running after 30 seconds; 3: the body returned). A path of the guard
// that ends its process ends the child there, not the test binary.
inline int inChildProcess(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(3);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline MacChildCredentials testCredentials()
{
    return {"device-1", "device-token-7f3a", "Ala", std::nullopt, std::nullopt, std::nullopt};
}

// A policy document as the service sends it; `extra` members are merged in.
inline Json policyDocument(std::int64_t version, const Json& extra = Json::object())
{
    Json policy = {
        {"schemaVersion", 1},
        {"version", version},
        {"updatedAt", "2026-03-01T10:00:00Z"},
        {"groups", Json::array()},
        {"schedules", Json::array()},
        {"web", {{"filter", "auto"}, {"blockedDomains", Json::array()}, {"allowedDomains", Json::array()}}},
        {"lockNow", {{"active", false}}},
        {"baseline",
            {{"requireAutomaticDateAndTime", false}, {"lockAccounts", false}, {"lockPasscode", false},
                {"denyAppRemoval", false}}},
    };
    policy.update(extra);
    return policy;
}

// A loopback port that nothing used a moment ago for UDP or for TCP: the
// listeners need both, and a port only UDP found free can be a TCP client's.
inline std::uint16_t freeDNSPort()
{
    const auto bound = [](int type, std::uint16_t port) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t size = sizeof address;
        const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        ::close(fd);
        return ok ? ntohs(address.sin_port) : std::uint16_t{0};
    };
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        port = bound(SOCK_DGRAM, 0);
        if (port != 0 && bound(SOCK_STREAM, port) == port)
            break;
    }
    return port;
}

class GuardHarness {
public:
    // `adjust` may change the settings before the guard is built.
    explicit GuardHarness(MacChildCredentials credentials = testCredentials(),
        const std::function<void(MacGuardDaemon::Settings&)>& adjust = {})
    {
        initializeHTTPTransport();
        MacAPIClient::Settings client;
        client.origin = service.origin();
        MacGuardDaemon::Settings settings;
        settings.root = platform::RootPath(root.path());
        settings.api = std::make_shared<const MacAPIClient>(client);
        settings.effectiveUserId = [this] { return euid.load(); };
        settings.now = [this] {
            std::lock_guard guard(mutex);
            return date;
        };
        settings.uptime = [this] {
            std::lock_guard guard(mutex);
            return uptime;
        };
        settings.monotonic = [this] {
            std::lock_guard guard(mutex);
            return mono;
        };
        settings.log = [this](std::string_view line) {
            std::lock_guard guard(mutex);
            logLines.emplace_back(line);
        };
        settings.handleStopSignals = false;
        settings.dnsPort = freeDNSPort();
        settings.systemQueue = &queue;
        settings.pinQueue = &queue;
        if (adjust)
            adjust(settings);
        daemon = MacGuardDaemon::create(std::move(credentials), std::move(settings));
        daemon->flushSystemDNSCache = [this] { ++systemFlushes; };
    }

    ~GuardHarness() { daemon.reset(); }

    std::vector<std::string> log()
    {
        std::lock_guard guard(mutex);
        return logLines;
    }
    void advance(double seconds)
    {
        std::lock_guard guard(mutex);
        uptime += seconds;
        mono += seconds;
        date += std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
    }

    TempDir root;
    FakeService service;
    SerialQueue queue{"pl.velocode.gorvan.test"};
    std::atomic<uid_t> euid{1000};
    std::atomic<int> systemFlushes{0};
    std::mutex mutex;
    Timestamp date = timestampFromUnix(1772359200); // 2026-03-01T10:00:00Z
    double uptime = 1000;
    double mono = 5000;
    std::vector<std::string> logLines;
    std::shared_ptr<MacGuardDaemon> daemon;
};

} // namespace gorvan::testing
