#include "guard-network/forwarding.h"

#include <algorithm>
#include <vector>

#include "filtering/unicode-text.h"
#include "guard-network/dns-message.h"

namespace gorvan {

namespace {

std::string_view trimDotsAndSpaces(std::string_view name)
{
    const auto first = name.find_first_not_of(". ");
    if (first == std::string_view::npos)
        return {};
    return name.substr(first, name.find_last_not_of(". ") - first + 1);
}

std::string normalisedName(std::string_view name)
{
    return unicode::toLower(trimDotsAndSpaces(name));
}

std::vector<std::string> buildLocalNameSuffixes()
{
    std::vector<std::string> suffixes;
    for (int octet = 16; octet <= 31; ++octet)
        suffixes.push_back(std::to_string(octet) + ".172.in-addr.arpa");
    for (const char* name : {"lan", "home", "home.arpa", "internal", "intranet", "private", "corp", "test", "localdomain", "local"})
        suffixes.emplace_back(name);
    suffixes.emplace_back(settings::routerLocalDomain);
    for (const char* name : {"10.in-addr.arpa", "168.192.in-addr.arpa", "254.169.in-addr.arpa", "c.f.ip6.arpa", "d.f.ip6.arpa"})
        suffixes.emplace_back(name);
    return suffixes;
}

std::optional<DNSPacket::Bytes> askLocalResolvers(DNSPacket::ByteView query, const ForwardingPaths& paths)
{
    const std::vector<std::string> servers = paths.localResolverReader();
    if (servers.empty())
        return std::nullopt;
    return paths.localQuery(query, servers);
}

std::optional<DNSPacket::Bytes> keep(std::optional<DNSPacket::Bytes> reply, DNSPacket::ByteView query,
                                     const DNSPacket::Query& parsed, const ForwardingPaths& paths)
{
    if (reply)
        paths.answerCache.store(*reply, parsed, query);
    return reply;
}

// The last resort, for the captive-portal probe only: a sign-in page is found
// through the network that serves it.
std::optional<DNSPacket::Bytes> lastResort(DNSPacket::ByteView query, const DNSPacket::Query& parsed,
                                           const ForwardingPaths& paths)
{
    if (normalisedName(parsed.qname) != paths.captivePortalHost)
        return std::nullopt;
    return askLocalResolvers(query, paths);
}

} // namespace

std::span<const std::string> localNameSuffixes()
{
    static const std::vector<std::string> suffixes = buildLocalNameSuffixes();
    return suffixes;
}

bool isLocalName(std::string_view name)
{
    const std::string host = normalisedName(name);
    if (host.empty())
        return false;
    if (host.find('.') == std::string::npos)
        return true;
    const auto suffixes = localNameSuffixes();
    return std::any_of(suffixes.begin(), suffixes.end(), [&host](const std::string& suffix) {
        return host == suffix
            || (host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.');
    });
}

std::optional<DNSPacket::Bytes> resolveUpstream(DNSPacket::ByteView query, const DNSPacket::Query& parsed,
                                                const ForwardingPaths& paths)
{
    if (auto cached = paths.answerCache.lookup(parsed, query))
        return cached;
    return resolvePastCache(query, parsed, paths);
}

std::optional<DNSPacket::Bytes> resolvePastCache(DNSPacket::ByteView query, const DNSPacket::Query& parsed,
                                                 const ForwardingPaths& paths)
{
    // Only the network's own resolvers know its names; while they are known,
    // neither the relay nor the clean resolver hears a local name.
    if (isLocalName(parsed.qname)) {
        const std::vector<std::string> servers = paths.localResolverReader();
        if (!servers.empty())
            return keep(paths.localQuery(query, servers), query, parsed, paths);
    }

    if (query.size() > maxForwardedQueryBytes)
        return formatErrorReply(query, parsed);

    if (!paths.dohBreaker.allowsRelay()) {
        if (auto reply = paths.fallbackQuery(query))
            return keep(std::move(reply), query, parsed, paths);
        return lastResort(query, parsed, paths);
    }

    MacDoHResult relay = paths.dohQuery(paths.deviceToken, query);
    DNSPacket::Bytes* relayAnswer = relay.answerBytes();
    // A DoH service may answer with an id of its own (RFC 8484 sends 0); the
    // client only takes a reply that carries the id it asked with.
    if (relayAnswer && relayAnswer->size() >= 2) {
        (*relayAnswer)[0] = query[0];
        (*relayAnswer)[1] = query[1];
    }
    // An answer to another question, or one cut short, is no answer: the
    // client must not get it, and the breaker counts it against the relay.
    if (relayAnswer && !replyAnswersQuery(*relayAnswer, query, parsed)) {
        relay = MacDoHResult::unavailable();
        relayAnswer = nullptr;
    }
    const bool relayServfail = relayAnswer && dns::responseCode(*relayAnswer) == dns::rcodeServFail;
    if (relayAnswer && !relayServfail) {
        paths.dohBreaker.record(true);
        // Returned even when the cache refuses it (REFUSED, NXDOMAIN, ...).
        paths.answerCache.store(*relayAnswer, parsed, query);
        return std::get<MacDoHResult::Answer>(std::move(relay.value)).bytes;
    }

    auto clean = paths.fallbackQuery(query);
    if (const auto verdict = dohVerdict(relay, clean))
        paths.dohBreaker.record(*verdict);
    if (clean)
        return keep(std::move(clean), query, parsed, paths);
    if (relayServfail)
        return *relayAnswer;
    return lastResort(query, parsed, paths);
}

} // namespace gorvan
