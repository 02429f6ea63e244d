#pragma once

// The circuit breaker in front of the service's DNS-over-HTTPS relay. After
// three failures in a row it stops sending queries to the relay for two
// minutes, so the clean resolver answers alone; when the window has passed,
// one query probes the relay (and re-arms the window for everyone else), and
// a success closes it. One breaker per guard, with a lock of its own.

#include <functional>
#include <mutex>
#include <optional>

#include "filtering/dns-packet.h"
#include "guard-network/doh-result.h"

namespace gorvan {

class MacDoHBreaker {
public:
    // Seconds on the uptime clock (platform::systemUptime).
    using Clock = std::function<double()>;

    static constexpr int failuresToOpen = 3;
    static constexpr double openSeconds = 120;

    explicit MacDoHBreaker(Clock now = {});
    MacDoHBreaker(const MacDoHBreaker&) = delete;
    MacDoHBreaker& operator=(const MacDoHBreaker&) = delete;

    // Whether the relay may be asked now: closed, or the probe after a
    // window (which starts the next window).
    bool allowsRelay();
    // true: the relay worked (closes the breaker); false: it failed.
    void record(bool success);

    // Failures since the last success, and the end of the current window
    // (absent while closed): what the guard's status and tests look at.
    int failures() const;
    std::optional<double> openUntil() const;

private:
    mutable std::mutex m_lock;
    Clock m_now;
    int m_failures = 0;
    std::optional<double> m_openUntil;
};

// What one relay exchange says about the relay's health, given the clean
// resolver's reply to the same query: true (success), false (failure) or no
// verdict. A refusal says nothing about health; a relay that failed is held
// to account only when the clean resolver could answer at that moment.
std::optional<bool> dohVerdict(const MacDoHResult& relay, const std::optional<DNSPacket::Bytes>& cleanReply);

} // namespace gorvan
