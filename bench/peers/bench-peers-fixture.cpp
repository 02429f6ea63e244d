// The guard's surroundings for the DNS benchmark against its peers: a family
// service whose policy blocks every name of a list, a guard sandbox root with
// credentials and stand-in system tools, and one upstream resolver that
// answers every name (the guard and the peers all forward to it).
//
// The service's DNS relay is down (it answers 503): after its first three
// misses the guard's breaker keeps the relay off, and the guard forwards to
// the same upstream over UDP as the peers do. A working relay would put an
// HTTP exchange with a test service on every miss, which no peer has.
//
// The upstream answers every query at once (NOERROR, one A record, TTL 300)
// and keeps nothing: a benchmark sends it millions of queries.
//
//   gorvan-bench-peers-fixture --blocked-names FILE
//
// Prints "root DIR", "service ORIGIN" and "upstream ADDRESS PORT", then serves
// until SIGINT or SIGTERM, and removes the sandbox root on the way out.

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GorvanMac/guard/guard-harness.h"
#include "support/dns-messages.h"
#include "support/network-setup-stand-in.h"
#include "support/stand-in-tools.h"

using namespace gorvan;
using namespace gorvan::testing;

namespace {

// An upstream resolver on a free loopback port, UDP only, that answers in
// batches so that it never is what a server's forwarding waits on.
class BenchUpstream {
public:
    BenchUpstream()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("bench upstream: cannot bind a loopback UDP socket");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BenchUpstream()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    BenchUpstream(const BenchUpstream&) = delete;
    BenchUpstream& operator=(const BenchUpstream&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    static constexpr int batch = 64;
    static constexpr std::size_t bufferBytes = 4096;

    void serve()
    {
        std::array<std::array<std::uint8_t, bufferBytes>, batch> buffers{};
        std::array<iovec, batch> in{};
        std::array<sockaddr_storage, batch> senders{};
        std::array<mmsghdr, batch> received{};
        std::array<Bytes, batch> replies;
        std::array<iovec, batch> out{};
        std::array<mmsghdr, batch> sending{};
        for (int i = 0; i < batch; ++i)
            in[i] = {.iov_base = buffers[i].data(), .iov_len = bufferBytes};
        for (;;) {
            for (int i = 0; i < batch; ++i) {
                received[i].msg_hdr = {};
                received[i].msg_hdr.msg_iov = &in[i];
                received[i].msg_hdr.msg_iovlen = 1;
                received[i].msg_hdr.msg_name = &senders[i];
                received[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            }
            const int n = ::recvmmsg(m_fd, received.data(), batch, MSG_WAITFORONE, nullptr);
            // A shut-down socket gives empty datagrams at once, without end.
            if (m_stopping)
                return;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 1)
                return;
            int answered = 0;
            for (int i = 0; i < n; ++i) {
                const ByteView query(buffers[i].data(), received[i].msg_len);
                // Not a query with one whole question: no reply, as a resolver would drop it.
                if (query.size() < 12 || (query[2] & 0x80) != 0 || !DNSPacket::parseQuery(query))
                    continue;
                replies[answered] = makeReply(query);
                out[answered] = {.iov_base = replies[answered].data(), .iov_len = replies[answered].size()};
                sending[answered].msg_hdr = {};
                sending[answered].msg_hdr.msg_name = &senders[i];
                sending[answered].msg_hdr.msg_namelen = received[i].msg_hdr.msg_namelen;
                sending[answered].msg_hdr.msg_iov = &out[answered];
                sending[answered].msg_hdr.msg_iovlen = 1;
                ++answered;
            }
            for (int sent = 0; sent < answered;) {
                const int k = ::sendmmsg(m_fd, sending.data() + sent, static_cast<unsigned>(answered - sent), 0);
                if (k < 0 && errno == EINTR)
                    continue;
                sent += k > 0 ? k : 1;
            }
        }
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace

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
    service.on("POST", "/api/v1/device/dns-query", FakeReply::error(503, "unavailable"));

    BenchUpstream upstream;

    std::printf("root %s\nservice %s\nupstream 127.0.0.1 %u\n", root.path().c_str(), service.origin().c_str(),
        static_cast<unsigned>(upstream.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
