/*
 * Keeps the breaker's state under one lock. record counts failures and opens a window, allowsRelay
 * lets one probe through once the window has ended, and dohVerdict decides what record should be
 * told after each relay exchange.
 */
#include "guard-network/doh-breaker.h"

#include "guard-network/dns-message.h"
#include "platform/clock.h"

namespace gorvan {

MacDoHBreaker::MacDoHBreaker(Clock now)
    : m_now(now ? std::move(now) : Clock(platform::systemUptime))
{
}

bool MacDoHBreaker::allowsRelay()
{
    std::lock_guard lock(m_lock);
    if (!m_openUntil)
        return true;
    const double now = m_now();
    if (now < *m_openUntil)
        return false;
    // The caller that finds the window over becomes the probe and pushes the window 120 seconds
    // on. Concurrent callers stay refused until record(true) clears it.
    m_openUntil = now + openSeconds;
    return true;
}

void MacDoHBreaker::record(bool success)
{
    std::lock_guard lock(m_lock);
    if (success) {
        m_failures = 0;
        m_openUntil.reset();
        return;
    }
    ++m_failures;
    // Further failures while open do not extend the window; only the probe in allowsRelay re-arms
    // it.
    if (!m_openUntil && m_failures >= failuresToOpen)
        m_openUntil = m_now() + openSeconds;
}

int MacDoHBreaker::failures() const
{
    std::lock_guard lock(m_lock);
    return m_failures;
}

std::optional<double> MacDoHBreaker::openUntil() const
{
    std::lock_guard lock(m_lock);
    return m_openUntil;
}

std::optional<bool> dohVerdict(const MacDoHResult& relay, const std::optional<DNSPacket::Bytes>& cleanReply)
{
    if (relay.isDeclined())
        return std::nullopt;
    // A relay SERVFAIL is no success; it falls through to the test of the clean reply.
    if (const auto* answer = relay.answerBytes(); answer && dns::responseCode(*answer) != dns::rcodeServFail)
        return true;
    if (cleanReply && isCleanAnswer(*cleanReply))
        return false;
    return std::nullopt;
}

} // namespace gorvan
