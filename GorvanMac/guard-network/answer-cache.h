#pragma once

// The guard's cache of good upstream replies. It keeps whole wire replies for
// at most two minutes and hands them out re-addressed to each new query (the
// client's id and letter case), so a hit costs one hash lookup and one copy.
// One cache per guard, shared by every query; it has its own lock, held only
// for the map access.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "filtering/dns-packet.h"

namespace gorvan {

// The query's name with ASCII letters lower-cased, "|", the type and "|", the
// class in decimal: "example.com|1|1" for an A query of class IN.
std::string answerCacheKey(const DNSPacket::Query& question);

class MacDNSAnswerCache {
public:
    // Seconds on the uptime clock (platform::systemUptime), so that a change
    // of the wall clock neither keeps nor drops entries.
    using Clock = std::function<double()>;

    static constexpr std::size_t maxEntries = 1000;
    static constexpr double maxLifetimeSeconds = 120;

    explicit MacDNSAnswerCache(Clock now = {});
    MacDNSAnswerCache(const MacDNSAnswerCache&) = delete;
    MacDNSAnswerCache& operator=(const MacDNSAnswerCache&) = delete;

    // The stored reply re-addressed to this query, or absent (no entry, an
    // expired one, or one whose question does not match this query's).
    std::optional<DNSPacket::Bytes> lookup(const DNSPacket::Query& question, DNSPacket::ByteView query) const;

    // Keeps a reply that answers the forwarded query, has RCODE NOERROR, is not
    // truncated and has answer records with a smallest TTL above 0; for that
    // TTL, at most 120 seconds. A full cache first drops its expired entries
    // and, when all are still live, everything.
    void store(DNSPacket::ByteView reply, const DNSPacket::Query& question, DNSPacket::ByteView query);

    void removeAll();
    std::size_t count() const;

private:
    struct Entry {
        DNSPacket::Bytes reply; // as received
        double expiresAt;
    };

    Clock m_now;
    mutable std::mutex m_lock;
    // Entries are immutable once stored: a hit copies the pointer under the
    // lock and reads the bytes after releasing it.
    std::unordered_map<std::string, std::shared_ptr<const Entry>> m_entries;
};

} // namespace gorvan
