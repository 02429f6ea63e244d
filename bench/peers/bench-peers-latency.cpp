// The low-load client of the DNS benchmark against its peers: asks a server
// on loopback one query at a time, each sent only once the one before was
// answered (or given up after two seconds), and times each answer.
//
//   gorvan-bench-peers-latency --port N --names FILE --count N
//
// FILE holds one name per line (anything after a space is ignored); the names
// are asked in order, from the top again when there are fewer than N. Prints
// "answered N", "lost N", one "rcode NAME N" line per response code seen, and
// the latencies of the answered queries as "p50 US" and "p99 US" (in
// microseconds).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/dns-messages.h"

using namespace gorvan::testing;

namespace {

const char* rcodeName(int rcode)
{
    static const char* const names[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED"};
    return rcode >= 0 && rcode < 6 ? names[rcode] : "OTHER";
}

int usage()
{
    std::fputs("usage: gorvan-bench-peers-latency --port N --names FILE --count N\n", stderr);
    return 2;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (argc != 7 || !options.contains("--port") || !options.contains("--names") || !options.contains("--count"))
        return usage();
    const int port = std::atoi(options["--port"].c_str());
    const long count = std::atol(options["--count"].c_str());
    if (port < 1 || port > 65535 || count < 1)
        return usage();

    std::vector<std::string> names;
    std::ifstream file(options["--names"]);
    for (std::string line; std::getline(file, line);) {
        line = line.substr(0, line.find(' '));
        if (!line.empty())
            names.push_back(line);
    }
    if (names.empty()) {
        std::fprintf(stderr, "gorvan-bench-peers-latency: no names in %s\n", options["--names"].c_str());
        return 1;
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        std::perror("gorvan-bench-peers-latency: socket");
        return 1;
    }

    std::mt19937 ids(std::random_device{}());
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(count));
    std::map<std::string, long> rcodes;
    long lost = 0;
    std::vector<std::uint8_t> buffer(65535);
    for (long i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint16_t>(ids());
        const Bytes query = makeQuery(names[static_cast<std::size_t>(i) % names.size()], {.id = id});
        const auto sent = std::chrono::steady_clock::now();
        const auto deadline = sent + std::chrono::seconds(2);
        if (::send(fd, query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) {
            ++lost;
            continue;
        }
        bool answered = false;
        while (!answered) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            if (left.count() < 1 || ::poll(&p, 1, static_cast<int>(left.count())) < 1)
                break;
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            const auto at = std::chrono::steady_clock::now();
            // A late answer to an earlier query is not this one's.
            if (n < 12 || idOf(ByteView(buffer.data(), static_cast<std::size_t>(n))) != id)
                continue;
            answered = true;
            latencies.push_back(std::chrono::duration<double, std::micro>(at - sent).count());
            ++rcodes[rcodeName(buffer[3] & 0x0F)];
        }
        if (!answered)
            ++lost;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("answered %zu\nlost %ld\n", latencies.size(), lost);
    for (const auto& [name, seen] : rcodes)
        std::printf("rcode %s %ld\n", name.c_str(), seen);
    std::printf("p50 %.1f\np99 %.1f\n", percentile(latencies, 50), percentile(latencies, 99));
    ::close(fd);
    return 0;
}
