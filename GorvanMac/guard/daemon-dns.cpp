// The guard's DNS service: its listeners, started once on the guard's port
// and answering for the life of the process, and its answer to one query
// (the canary name, the service's own hosts, the rule engine's verdict on the
// prepared policy and rule set, and the activity events queued for the
// parent's report), with its thin members over the forwarding paths.

#include "guard/guard-daemon.h"

#include <algorithm>
#include <variant>

#include "filtering/domain-tables.h"
#include "filtering/unicode-text.h"
#include "guard-network/dns-message.h"
#include "guard-network/dns-query.h"
#include "guard-network/forwarding.h"

namespace gorvan {

namespace {

// The guard must reach its service whatever the policy, the relay (which is
// that service) or the cache say.
std::optional<MacGuardDaemon::Bytes> ownServiceHostAnswer(MacGuardDaemon& daemon, DNSPacket::ByteView query)
{
    if (auto answer = daemon.fallbackQuery(query))
        return answer;
    const std::vector<std::string> servers = daemon.localResolverReader();
    if (servers.empty())
        return std::nullopt;
    return daemon.localQuery(query, servers);
}

// The reply to a name that the verdict (an allow or an upstream) forwards,
// with its events; `resolve` finds the answer.
template <class Resolve>
std::optional<MacGuardDaemon::Bytes> forwardedAnswer(MacGuardDaemon& daemon, const DNSPacket::Query& parsed,
    const DNSDecision& decision, Resolve&& resolve)
{
    if (const auto* allow = std::get_if<DNSDecision::Allow>(&decision.value)) {
        if (allow->log)
            daemon.recordDNSEvent(parsed.qname, allow->category, "allowed", allow->serviceId);
        return resolve();
    }
    const auto& upstream = std::get<DNSDecision::Upstream>(decision.value);
    auto answer = resolve();
    if (!answer)
        return std::nullopt;
    if (DNSPacket::isUpstreamFiltered(*answer))
        daemon.recordDNSEvent(parsed.qname, "adult", "blocked", upstream.serviceId);
    else if (upstream.logAllowed)
        daemon.recordDNSEvent(parsed.qname, "web", "allowed", upstream.serviceId);
    return answer;
}

// The guard's own paths, borrowed for one forwarding.
ForwardingPaths forwardingPaths(MacGuardDaemon& daemon)
{
    return {*daemon.answerCache, *daemon.dohBreaker, daemon.creds.deviceToken, daemon.dohQuery,
        daemon.fallbackQuery, daemon.localResolverReader, daemon.localQuery, daemon.settings().captivePortalHost};
}

} // namespace

bool MacGuardDaemon::startDNSListeners()
{
    MacDNSListeners::Config config;
    config.port = m_settings.dnsPort;
    // The guard stops its listeners before anything of it goes.
    config.handleQuery = [this](ByteView query) { return handleQuery(query); };
    config.answerAtOnce = [this](ByteView query) { return answerQueryAtOnce(query); };
    config.streamFallbackQuery = [this](ByteView query) { return streamFallbackQuery(query); };
    config.tcpMessageTimeout = Seconds(tcpMessageTimeout);
    config.tcpConnectionTimeout = Seconds(tcpConnectionTimeout);
    config.log = [this](std::string_view line) { log(line); };

    auto listeners = MacDNSListeners::start(std::move(config));
    if (!listeners) {
        // Nothing answers on 127.0.0.1: the system must not point at it.
        onSystemQueue([this] { withdrawNetworkEnforcement(); });
        return false;
    }
    const bool includeIPv6 = listeners->servesIPv6();
    {
        std::lock_guard guard(lock);
        tcpListening = listeners->tcpListening();
        m_dnsListeners = std::move(listeners);
        dnsListening = true;
        dnsIncludeIPv6 = includeIPv6;
    }
    onSystemQueue([this, includeIPv6] { applySystemEnforcement(includeIPv6); });
    return true;
}

int MacGuardDaemon::inFlightQueries()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->inFlightQueries() : 0;
}

int MacGuardDaemon::tcpConnections()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->tcpConnections() : 0;
}

std::uint16_t MacGuardDaemon::dnsListenerPort()
{
    std::lock_guard guard(lock);
    return m_dnsListeners ? m_dnsListeners->port() : 0;
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::handleQuery(ByteView query)
{
    return answerQuery(query, true).reply;
}

ImmediateAnswer MacGuardDaemon::answerQueryAtOnce(ByteView query)
{
    return answerQuery(query, false);
}

ImmediateAnswer MacGuardDaemon::answerQuery(ByteView query, bool mayWait)
{
    // Without mayWait, every path that would ask another server gives up
    // before it leaves any trace, and hands what it worked out to the worker
    // that goes on from there: an event recorded now would be recorded again.
    const auto answered = [](std::optional<Bytes> reply) { return ImmediateAnswer{.deferred = false, .reply = std::move(reply)}; };
    const auto deferred = [](ImmediateAnswer::Finish finish) {
        return ImmediateAnswer{.deferred = true, .reply = std::nullopt, .finish = std::move(finish)};
    };

    auto parsed = DNSPacket::parseQuery(query);
    if (!parsed)
        return answered(std::nullopt);
    // Such a name exists nowhere and every resolver refuses it, while judging
    // a 64 KB name would keep a core busy for a tenth of a second.
    if (wireNameBytes(*parsed) > maxWireNameBytes)
        return answered(formatErrorReply(query, *parsed));
    // Only the first question would be judged while the whole query goes
    // upstream: a second one would be answered without any rule asked.
    if (dns::questionCount(query) > 1)
        return answered(formatErrorReply(query, *parsed));

    switch (classifyQueryName(parsed->qname, m_settings.dohCanaryDomain, m_ownServiceHosts)) {
    case QueryNameClass::canary:
        return answered(DNSPacket::buildEmptyReply(query, *parsed, true));
    case QueryNameClass::ownServiceHost:
        if (!mayWait)
            return deferred([this](ByteView same) { return ownServiceHostAnswer(*this, same); });
        return answered(ownServiceHostAnswer(*this, query));
    case QueryNameClass::other:
        break;
    }

    const DecisionSnapshot snapshot = decisionSnapshot();
    DNSDecision decision = DNSRuleEngine::decide(parsed->qname, snapshot.policy.get(), snapshot.rules.get(),
        false, false, now(), queryCalendar());

    if (const auto* block = std::get_if<DNSDecision::Block>(&decision.value)) {
        bool logged = block->category != "bypass";
        if (logged && snapshot.lockForced) {
            // Only a block that stands without the limit's lock is the child's
            // doing; the reply is NXDOMAIN either way.
            const DNSDecision unforced = DNSRuleEngine::decide(parsed->qname, snapshot.storedPolicy.get(),
                snapshot.rules.get(), false, false, now(), queryCalendar());
            logged = std::holds_alternative<DNSDecision::Block>(unforced.value);
        }
        if (logged)
            recordDNSEvent(parsed->qname, block->category, "blocked", block->serviceId);
        return answered(DNSPacket::buildEmptyReply(query, *parsed, true));
    }
    if (const auto* rewrite = std::get_if<DNSDecision::Rewrite>(&decision.value)) {
        recordDNSEvent(parsed->qname, rewrite->category, "safesearch", rewrite->serviceId);
        return answered(DNSPacket::buildAddressReply(query, *parsed, rewrite->ipv4,
            rewrite->ipv6 ? ByteView(*rewrite->ipv6) : ByteView()));
    }

    if (mayWait)
        return answered(forwardedAnswer(*this, *parsed, decision, [&] { return resolveUpstream(query, *parsed); }));
    // The cache is resolveUpstream's first step; looked at here, a hit is
    // answered at once and only a miss has to wait. The worker takes the
    // question and the verdict as they are and starts past the cache.
    if (auto cached = answerCache->lookup(*parsed, query))
        return answered(forwardedAnswer(*this, *parsed, decision, [&] { return std::move(cached); }));
    return deferred([this, parsed = *std::move(parsed), decision = std::move(decision)](ByteView same) {
        return forwardedAnswer(*this, parsed, decision, [&] { return resolvePastCache(same, parsed); });
    });
}

void MacGuardDaemon::recordDNSEvent(const std::string& name, const std::string& category, const std::string& action,
    const std::optional<std::string>& serviceId)
{
    {
        // Between two uploads a busy machine fills the queue quickly: a full
        // one costs a logged query nothing more than this look.
        std::lock_guard guard(lock);
        if (pendingEvents.size() >= maxPendingEvents)
            return;
    }
    std::string domain = DNSRuleEngine::rootDisplayDomain(name);
    if (domain.empty())
        return;
    Json event = {
        {"domain", std::move(domain)},
        {"category", category},
        {"action", action},
        {"count", 1},
        {"at", formatTimestamp(now())},
    };
    if (serviceId)
        event["serviceId"] = *serviceId;
    std::lock_guard guard(lock);
    if (pendingEvents.size() < maxPendingEvents)
        pendingEvents.push_back(std::move(event));
}

const Calendar& MacGuardDaemon::queryCalendar()
{
    // Every answering thread keeps the reading it last used: loading the
    // shared one (a lock inside the atomic) and copying its calendar (a
    // shared reference count) on every query made the threads queue on one
    // cache line. A thread looks at the shared reading once its own is a
    // second old, which is also when a new one is built.
    struct ThreadReading {
        const MacGuardDaemon* daemon = nullptr;
        std::uint64_t generation = 0;
        std::shared_ptr<const CalendarReading> reading;
    };
    thread_local ThreadReading mine;
    const auto at = std::chrono::steady_clock::now();
    if (mine.daemon == this && mine.generation == m_generation && mine.reading
        && at - mine.reading->readAt < std::chrono::seconds(1))
        return mine.reading->calendar;
    auto reading = m_queryCalendar.load(std::memory_order_acquire);
    if (!reading || at - reading->readAt >= std::chrono::seconds(1)) {
        reading = std::make_shared<const CalendarReading>(CalendarReading{m_settings.calendar(), at});
        m_queryCalendar.store(reading, std::memory_order_release);
    }
    mine = {this, m_generation, std::move(reading)};
    return mine.reading->calendar;
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::resolveUpstream(ByteView query, const DNSPacket::Query& parsed)
{
    return gorvan::resolveUpstream(query, parsed, forwardingPaths(*this));
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::resolvePastCache(ByteView query, const DNSPacket::Query& parsed)
{
    return gorvan::resolvePastCache(query, parsed, forwardingPaths(*this));
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardCleanDNS(ByteView query) const
{
    return gorvan::forwardCleanDNS(query, m_settings.upstream);
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardCleanDNSOverTCP(ByteView query) const
{
    return gorvan::forwardCleanDNSOverTCP(query, m_settings.upstream);
}

std::optional<MacGuardDaemon::Bytes> MacGuardDaemon::forwardLocalDNS(ByteView query,
    const std::vector<std::string>& servers) const
{
    return gorvan::forwardLocalDNS(query, servers, m_settings.upstream);
}

} // namespace gorvan
