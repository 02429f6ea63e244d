#pragma once

// PENDING (the network enforcement is being built on its own): the smallest
// form of the types the guard core holds for it, so that the guard runs until
// the real ones land. Each goes when its own header arrives: include that
// header from guard/guard-daemon.h instead and delete the part here.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filtering/dns-packet.h"
#include "platform/root-path.h"

namespace gorvan {

// The DNS answer cache (guard-network/answer-cache.h). This stand-in keeps
// replies without looking at their time to live.
class MacDNSAnswerCache {
public:
    explicit MacDNSAnswerCache(std::function<double()> now)
        : now(std::move(now))
    {
    }

    std::optional<DNSPacket::Bytes> lookup(const DNSPacket::Query& question, DNSPacket::ByteView query);
    void store(DNSPacket::ByteView reply, const DNSPacket::Query& question, DNSPacket::ByteView query);
    void removeAll();

private:
    std::mutex lock;
    std::function<double()> now;
    std::map<std::string, DNSPacket::Bytes> entries;
};

// The relay's circuit breaker (guard-network/doh-breaker.h). This stand-in
// never opens.
class MacDoHBreaker {
public:
    explicit MacDoHBreaker(std::function<double()> now)
        : now(std::move(now))
    {
    }

    bool allowsRelay() { return true; }
    void record(bool) {}

private:
    std::mutex lock;
    std::function<double()> now;
    int failures = 0;
    std::optional<double> openUntil;
};

namespace MacSystemHardening {

// The packet-filter state last decided (guard-network/packet-filter.h).
enum class PacketFilterResult { applied, noAnchor, disabledByOther, failed };

} // namespace MacSystemHardening

// The network's own resolvers; empty until the real reader lands.
std::vector<std::string> systemResolvers(const platform::RootPath& root);

// The system's effective DNS servers; absent until the real reader lands.
std::optional<std::vector<std::string>> globalDNSServers(const platform::RootPath& root);

} // namespace gorvan
